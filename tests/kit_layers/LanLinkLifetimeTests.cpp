#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "PontilKit/link/InMemoryTrustStore.h"
#include "PontilKit/link/LanLink.h"
#include "tests/kit/LinkTestSupport.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;

const std::string kA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

std::shared_ptr<const DeviceCertificate> certificateFor(const std::string& id) {
    static const auto a = std::make_shared<const DeviceCertificate>(
        DeviceCertificate::generate(kA, std::chrono::sys_seconds(1'700'000'000s)));
    static const auto b = std::make_shared<const DeviceCertificate>(
        DeviceCertificate::generate(kB, std::chrono::sys_seconds(1'700'000'000s)));
    return id == kA ? a : b;
}

DeviceIdentity identityOf(const std::string& id) {
    DeviceIdentity i;
    i.deviceId = id;
    i.deviceName = "Node " + id.substr(0, 4);
    i.deviceType = DeviceType::laptop;
    i.protocolVersion = 8;
    i.incomingCapabilities = {"kdeconnect.ping"};
    i.outgoingCapabilities = {"kdeconnect.ping"};
    return i;
}

// One side of a loopback link; its LanLink handed over every link it made.
struct Side {
    explicit Side(const std::string& id) {
        LanLinkOptions options;
        options.udpPort = 0;
        options.tcpPorts = {0, 0};
        lan = LanLink::create(
            [id] { return identityOf(id); }, certificateFor(id),
            std::make_shared<InMemoryTrustStore>(), nullptr,
            [links = links](std::shared_ptr<DeviceLink> link) { links->put(std::move(link)); },
            options);
    }
    std::shared_ptr<test::Mailbox<std::shared_ptr<DeviceLink>>> links =
        std::make_shared<test::Mailbox<std::shared_ptr<DeviceLink>>>();
    std::shared_ptr<LanLink> lan;
};

template <typename Condition>
bool eventually(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// A feature sending from a worker thread holds the link's connection for the
// length of each send, so the last reference to it may go there, after the
// LanLink and its loops have stopped (as the program shuts down). The
// connection's socket and timers must still have their loop then; the
// sanitizer build shows it.
TEST(LanLinkLifetime, AConnectionLetGoOnAWorkerAfterItsLoopsStopped) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Side a(kA), b(kB);
        b.lan->start();
        ASSERT_TRUE(
            test::startConnect(*a.lan, b.lan->ownIdentity(), "127.0.0.1").get().has_value());
        ASSERT_TRUE(a.links->waitForCount(1));
        auto link = a.links->items()[0];

        std::atomic<int> sent{0};
        std::atomic<bool> done{false};
        std::thread worker([&] {
            NetworkPacket ping("kdeconnect.ping", {{"message", JSONValue("still here")}});
            while (!done) {
                link->send(ping);
                ++sent;
            }
        });
        ASSERT_TRUE(eventually([&] { return sent > 10; }));
        a.lan.reset();  // its loops stop under the worker's sends
        int before = sent;
        EXPECT_TRUE(eventually([&] { return sent > before + 10; }));
        done = true;
        worker.join();
    }
}

}  // namespace
}  // namespace pontil
