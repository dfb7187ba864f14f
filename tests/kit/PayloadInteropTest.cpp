// Independent TLS stacks on a payload connection: OpenSSL's and GnuTLS's
// command-line clients fetch what we offer, and a Python server offers what
// we fetch.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "PayloadTestSupport.h"
#include "PontilKit/link/PayloadTransfer.h"
#include "tests/kit/LinkTestSupport.h"

using namespace pontil;
using namespace pontil::kit_test;

namespace {

class PayloadInterop : public ::testing::Test {
  protected:
    void SetUp() override {
        writeRandomFile(dir / "payload", 700'000, 5);
        b = writePem(certs().b, "b");
        stranger = writePem(certs().stranger, "stranger");
        a = writePem(certs().a, "a");
    }

    struct Pem {
        std::string cert, key;
    };
    Pem writePem(const DeviceCertificate& c, const std::string& name) {
        Pem pem{dir / (name + ".crt"), dir / (name + ".key")};
        FILE* p = popen(("openssl x509 -inform DER -out " + pem.cert).c_str(), "w");
        fwrite(c.certificateDER().data(), 1, c.certificateDER().size(), p);
        EXPECT_EQ(pclose(p), 0);
        std::ofstream(pem.key) << c.privateKeyPEM();
        return pem;
    }

    // Offers the payload to the holder of certificate b and runs `client`
    // (a command with PORT in it) to fetch it into "fetched".
    std::string offerTo(const std::string& client) {
        Outcome sent;
        uint16_t port = sender.offer(certs().b.certificateDER(), openRead(dir / "payload"), nullptr,
                                     sent.completion());
        std::string command = client;
        command.replace(command.find("PORT"), 4, std::to_string(port));
        // Bounded, so a client that never ends cannot hold the test.
        int status = std::system(
            ("timeout 60 " + command + " > " + (dir / "fetched").string() + " 2>/dev/null")
                .c_str());
        (void)status;
        return sent.get();
    }

    // Fetches the payload from a Python server that waits `pause` seconds before
    // and after the handshake; the error text, "" for success.
    std::string fetchFromPython(PayloadTimeouts timeouts, double pause = 0) {
        // The Python side holds certificate a and accepts only b.
        std::string command = std::string("timeout 60 /usr/bin/python3 ") + PONTIL_TEST_SCRIPTS +
                              "/payload_peer.py serve " + a.cert + " " + a.key + " " +
                              (dir / "payload").string() + " " + b.cert + " " +
                              std::to_string(pause);
        FILE* server = popen(command.c_str(), "r");
        if (!server) return "<no server>";
        char line[32] = {0};
        if (!fgets(line, sizeof line, server)) {
            pclose(server);
            return "<no port>";
        }
        uint16_t port = static_cast<uint16_t>(std::stoi(line));
        PayloadTransfer receiver(certs().b, someRange(), timeouts);
        Outcome fetched;
        int out = openWrite(dir / "fetched");
        receiver.receive("127.0.0.1", port, 700'000, certs().a.certificateDER(), out, nullptr,
                         fetched.completion());
        std::string outcome = fetched.get();
        ::close(out);
        pclose(server);
        return outcome;
    }

    TempDir dir;
    PayloadTransfer sender{certs().a, someRange(), patient()};
    Pem a, b, stranger;
};

TEST_F(PayloadInterop, OpenSslClientFetches) {
    auto command = [](const Pem& p) {
        return "openssl s_client -connect 127.0.0.1:PORT -quiet -cert " + p.cert + " -key " +
               p.key + " < /dev/null";
    };
    EXPECT_EQ(offerTo(command(b)), "");
    EXPECT_EQ(sha256Of(dir / "fetched"), sha256Of(dir / "payload"));
    EXPECT_EQ(offerTo(command(stranger)), "payload peer is not the paired device");
    EXPECT_EQ(fs::file_size(dir / "fetched"), 0u);
}

TEST_F(PayloadInterop, GnuTlsClientFetches) {
    auto command = [](const Pem& p) {
        return "sleep 3 | timeout 60 gnutls-cli --insecure --logfile=/dev/null --x509certfile " +
               p.cert + " --x509keyfile " + p.key + " -p PORT 127.0.0.1";
    };
    EXPECT_EQ(offerTo(command(b)), "");
    EXPECT_EQ(sha256Of(dir / "fetched"), sha256Of(dir / "payload"));
    EXPECT_EQ(offerTo(command(stranger)), "payload peer is not the paired device");
    EXPECT_EQ(fs::file_size(dir / "fetched"), 0u);
}

// After the last byte the offer reports only once the receiver has ended
// the connection: an orderly end, even one that left at once without ending
// TLS, is success; a reset says the bytes were not kept; a receiver that
// does neither counts as having them once the offer's wait is up.
TEST_F(PayloadInterop, OfferReportsHowThePythonReceiverLetGo) {
    struct Case {
        const char* name;
        std::vector<std::string> then;
        std::chrono::milliseconds receiverEnd;
        bool delivered;
    };
    const std::vector<Case> cases = {
        // Longer than Outcome waits: only the receiver's end can settle these.
        {"closes at once", {"close"}, 120s, true},
        {"resets", {"reset"}, 120s, false},
        {"stays silent", {"wait", "120"}, 1s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PayloadTimeouts timeouts = patient();
        timeouts.receiverEnd = c.receiverEnd;
        PayloadTransfer offering(certs().a, someRange(), timeouts);
        Outcome sent;
        uint16_t port = offering.offer(certs().b.certificateDER(), openRead(dir / "payload"),
                                       nullptr, sent.completion());
        std::vector<std::string> argv = {"timeout",
                                         "150",
                                         "/usr/bin/python3",
                                         std::string(PONTIL_TEST_SCRIPTS) + "/payload_peer.py",
                                         "fetch",
                                         b.cert,
                                         b.key,
                                         std::to_string(port),
                                         "700000"};
        argv.insert(argv.end(), c.then.begin(), c.then.end());
        pontil::test::ChildProcess receiver(argv);
        EXPECT_EQ(receiver.readLine(), std::optional<std::string>("fetched 700000"))
            << receiver.transcript();
        std::string outcome = sent.get();
        if (c.delivered)
            EXPECT_EQ(outcome, "");
        else
            EXPECT_EQ(outcome, std::strerror(ECONNRESET));
    }
}

TEST_F(PayloadInterop, PythonServerOffers) {
    EXPECT_EQ(fetchFromPython(patient()), "");
    EXPECT_EQ(sha256Of(dir / "fetched"), sha256Of(dir / "payload"));
}

// The idle limit is for a payload that stalls: a slow start of the handshake
// and a pause before the first byte each fit in it, though together they do not.
TEST_F(PayloadInterop, IdleLimitCountsFromTheHandshakesEnd) {
    PayloadTimeouts timeouts = patient();
    timeouts.idle = 4s;
    EXPECT_EQ(fetchFromPython(timeouts, 2.5), "");
    EXPECT_EQ(sha256Of(dir / "fetched"), sha256Of(dir / "payload"));
}

}  // namespace
