#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "PayloadTestSupport.h"
#include "PontilKit/link/DeviceTlsContext.h"
#include "PontilKit/link/PayloadConnection.h"

namespace payload_connection_test {

using namespace pontil;
using namespace pontil::kit_test;

namespace {

// Two connections over loopback on a loop nobody runs on its own: the test
// turns it by hand and then lets it end with work still pending, as the
// process's exit does.
struct LoopEndRig {
    std::optional<asio::io_context> loop{std::in_place};
    std::unique_ptr<asio::ssl::context> serverTls =
        makeDeviceTlsContext(asio::ssl::context::tls_server, certs().a);
    std::unique_ptr<asio::ssl::context> clientTls =
        makeDeviceTlsContext(asio::ssl::context::tls_client, certs().b);
    std::shared_ptr<PayloadConnection> server =
        std::make_shared<PayloadConnection>(*loop, *serverTls);
    std::shared_ptr<PayloadConnection> client =
        std::make_shared<PayloadConnection>(*loop, *clientTls);

    LoopEndRig() {
        asio::ip::tcp::acceptor acceptor(*loop, {asio::ip::address_v4::loopback(), 0});
        client->socket().connect(acceptor.local_endpoint());
        acceptor.accept(server->socket());
    }

    bool handshake() {
        int finished = 0;
        bool failed = false;
        auto done = [&](const asio::error_code& ec) {
            ++finished;
            failed = failed || bool(ec);
        };
        server->handshake(true, done);
        client->handshake(false, done);
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (finished < 2 && std::chrono::steady_clock::now() < deadline)
            loop->run_one_for(100ms);
        return finished == 2 && !failed;
    }

    // Lets both connections go here and ends the loop; says whether anything
    // kept either alive.
    bool anyOutlivesTheLoop() {
        std::weak_ptr<PayloadConnection> s = server, c = client;
        server.reset();
        client.reset();
        loop.reset();
        return !s.expired() || !c.expired();
    }
};

struct PendingCase {
    const char* name;
    // Leaves a handler that holds its own connection waiting on the loop.
    std::function<void(LoopEndRig&)> leavePending;
};

void PrintTo(const PendingCase& c, std::ostream* out) {
    *out << c.name;
}

class PayloadConnectionLoopEnd : public ::testing::TestWithParam<PendingCase> {};

// A handler that holds its own connection (as a stream's watch does) must
// not keep it alive once the loop it waits on has ended.
TEST_P(PayloadConnectionLoopEnd, LetsGoOfHandlersHoldingTheConnection) {
    LoopEndRig rig;
    GetParam().leavePending(rig);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(rig.anyOutlivesTheLoop());
}

const PendingCase kPendingCases[] = {
    {"handshakeWithASilentPeer",
     [](LoopEndRig& rig) {
         auto& server = rig.server;
         server->handshake(true, [server](const asio::error_code&) {});
         rig.loop->poll();
     }},
    {"readWithNothingToRead",
     [](LoopEndRig& rig) {
         ASSERT_TRUE(rig.handshake());
         auto buffer = std::make_shared<std::vector<uint8_t>>(4096);
         auto& server = rig.server;
         bool called = false;
         server->readSome(*buffer, [server, buffer, &called](const asio::error_code&, size_t) {
             called = true;
         });
         rig.loop->poll();
         ASSERT_FALSE(called);
     }},
    {"writeToAPeerThatDoesNotRead",
     [](LoopEndRig& rig) {
         ASSERT_TRUE(rig.handshake());
         // Far more than loopback's socket buffers hold.
         auto data = std::make_shared<std::vector<uint8_t>>(32 * 1024 * 1024, uint8_t{7});
         auto& client = rig.client;
         bool called = false;
         client->writeAll(*data,
                          [client, data, &called](const asio::error_code&) { called = true; });
         rig.loop->poll();
         ASSERT_FALSE(called);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, PayloadConnectionLoopEnd, ::testing::ValuesIn(kPendingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The loop may end between any two steps of a handshake, including after
// the last one has posted its result and before that runs; every such stop
// must let go of handlers that hold their own connection.
TEST(PayloadConnectionLoopEndMidHandshake, LetsGoAfterEveryStep) {
    bool finishedWithin = false;
    for (int steps = 0; steps < 200 && !finishedWithin; ++steps) {
        SCOPED_TRACE(steps);
        LoopEndRig rig;
        int finished = 0;
        auto& server = rig.server;
        auto& client = rig.client;
        server->handshake(true, [server, &finished](const asio::error_code&) { ++finished; });
        client->handshake(false, [client, &finished](const asio::error_code&) { ++finished; });
        for (int i = 0; i < steps; ++i)
            if (rig.loop->run_one_for(20s) == 0) break;
        finishedWithin = finished == 2;
        EXPECT_FALSE(rig.anyOutlivesTheLoop());
    }
    EXPECT_TRUE(finishedWithin);
}

}  // namespace

}  // namespace payload_connection_test
