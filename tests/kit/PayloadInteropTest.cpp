// Independent TLS stacks on a payload connection: OpenSSL's and GnuTLS's
// command-line clients fetch what we offer, and a Python server offers what
// we fetch.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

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
        uint16_t port = sender.offer(certs().b.certificateDER(), openRead(dir / "payload"), 700'000,
                                     nullptr, sent.completion());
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

    // The Python receiver holding certificate b: it fetches `size` bytes
    // from `port`, then does what `then` says (see payload_peer.py's fetch).
    std::unique_ptr<pontil::test::ChildProcess> pythonReceiver(
        uint16_t port, int64_t size, const std::vector<std::string>& then) {
        std::vector<std::string> argv = {"timeout",
                                         "150",
                                         "/usr/bin/python3",
                                         std::string(PONTIL_TEST_SCRIPTS) + "/payload_peer.py",
                                         "fetch",
                                         b.cert,
                                         b.key,
                                         std::to_string(port),
                                         std::to_string(size)};
        argv.insert(argv.end(), then.begin(), then.end());
        return std::make_unique<pontil::test::ChildProcess>(argv);
    }

    // Whether this process still holds `path` open.
    static bool holdsOpen(const fs::path& path) {
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (fs::read_symlink(entry.path(), ec) == path) return true;
        }
        return false;
    }

    TempDir dir;
    // The command-line clients read until the sender ends: they never end
    // first, so only the sender's own wait for that can settle the offer.
    PayloadTransfer sender{certs().a, someRange(), receiverEndsSoon()};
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
// does neither counts as having them once the offer's wait is up. That wait
// starts only once the receiver's side has taken every byte, so a receiver
// slow to take the last ones still has all of it to answer.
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
        // The bytes wait in the sender's queue for longer than the offer's wait.
        {"takes the bytes late, then resets", {"--late", "6", "reset"}, 4s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PayloadTimeouts timeouts = patient();
        timeouts.receiverEnd = c.receiverEnd;
        PayloadTransfer offering(certs().a, someRange(), timeouts);
        Outcome sent;
        uint16_t port = offering.offer(certs().b.certificateDER(), openRead(dir / "payload"),
                                       700'000, nullptr, sent.completion());
        auto receiver = pythonReceiver(port, 700'000, c.then);
        EXPECT_EQ(receiver->readLine(), std::optional<std::string>("fetched 700000"))
            << receiver->transcript();
        std::string outcome = sent.get();
        if (c.delivered)
            EXPECT_EQ(outcome, "");
        else
            EXPECT_EQ(outcome, std::strerror(ECONNRESET));
    }
}

// Only a receiver that took every byte lets the upload count as sent. One
// that ends TLS early, in order or by a reset behind its close_notify, did
// not keep the file; one that reads nothing while bytes wait for it fails
// once it has been quiet for the idle bound. The offer's wait for the
// receiver's end is longer than Outcome waits, so it never settles these.
TEST_F(PayloadInterop, OfferIsSentOnlyWhenTheReceiverTookEveryByte) {
    writeRandomFile(dir / "large", 1 << 20, 11);
    struct Case {
        const char* name;
        int64_t size, taken;
        std::vector<std::string> receiver;  // the Python receiver's arguments
        const char* sent;                   // "" for success, else how it starts; null: any failure
        bool receiverEnded;
    };
    const std::vector<Case> cases = {
        {"takes every byte and ends", 1 << 20, 1 << 20, {"end-await", "20"}, "", false},
        {"takes a part and ends in order",
         1 << 20,
         65536,
         {"--late", "0", "end-half", "60"},
         "the receiver ended after ",
         true},
        // Its kernel has taken every byte by then: only the reset tells.
        {"takes a part, then resets behind its close_notify",
         150'000,
         16384,
         {"--roomy", "end-reset", "1"},
         nullptr,
         true},
        {"stops reading",
         1 << 20,
         0,
         {"--late", "0", "wait", "120"},
         "the receiver stopped taking the file",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PayloadTimeouts timeouts = patient();
        timeouts.receiverEnd = 120s;
        timeouts.idle = 2s;
        PayloadTransfer offering(certs().a, someRange(), timeouts);
        Outcome sent;
        uint16_t port = offering.offer(certs().b.certificateDER(), openRead(dir / "large"), c.size,
                                       nullptr, sent.completion());
        auto receiver = pythonReceiver(port, c.taken, c.receiver);
        std::string outcome = sent.get();
        if (!c.sent) {
            EXPECT_NE(outcome, "");
        } else if (*c.sent == 0) {
            EXPECT_EQ(outcome, "");
        } else {
            EXPECT_EQ(outcome.rfind(c.sent, 0), 0u) << outcome;
        }
        EXPECT_EQ(sent.receiverEnded, c.receiverEnded);
        receiver.reset();
    }
}

// Every ordinary end of a receiver that read every byte counts as sent,
// whatever the timing of its close against the sender's answer to its
// close_notify; the receiver whose folder filled (close_notify, then a close
// with bytes unread, which its kernel turns into a reset) still fails. The
// offer's wait for the receiver's end is longer than Outcome waits, so only
// the receiver's end settles these. The faults were races between the
// receiver's close and the sender's answer: a row whose close can race that
// answer runs many times; one that waits for the answer, or ends without a
// close_notify to answer, has a fixed order and runs a few times.
TEST_F(PayloadInterop, EveryOrdinaryEndOfAReceiverThatTookEveryByteIsSent) {
    writeRandomFile(dir / "small", 4096, 17);
    writeRandomFile(dir / "large", 3 << 20, 13);
    auto writeDer = [&](const DeviceCertificate& c, const std::string& name) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.certificateDER().data()),
                   static_cast<std::streamsize>(c.certificateDER().size()));
        return (dir / name).string();
    };
    const std::string bDer = writeDer(certs().b, "b.der"), aDer = writeDer(certs().a, "a.der");
    struct Case {
        const char* name;
        const char* file;
        int64_t size, taken;
        // The Python receiver's arguments, or empty for the kit's own receiver
        // in a process that exits at its fetch's end.
        std::vector<std::string> receiver;
        const char* said;  // what the receiver says after "fetched", if anything
        bool delivered;
        int runs;
    };
    constexpr int kRaced = 20, kOrdered = 3;
    const std::vector<Case> cases = {
        {"close_notify, then a close at once",
         "small",
         4096,
         4096,
         {"end-close", "0"},
         "",
         true,
         kRaced},
        {"close_notify, then a close 0.2 ms later",
         "small",
         4096,
         4096,
         {"end-close", "0.0002"},
         "",
         true,
         kRaced},
        {"close_notify, then a close 2 ms later",
         "small",
         4096,
         4096,
         {"end-close", "0.002"},
         "",
         true,
         kRaced},
        {"close_notify, reads the sender's answer, then a close",
         "small",
         4096,
         4096,
         {"end-await", "20"},
         "sender ended",
         true,
         kOrdered},
        {"a close without close_notify", "small", 4096, 4096, {"close"}, "closed", true, kOrdered},
        // Well within the sender's own wait for the receiver's end: the
        // sender ends its side well before this receiver would give up.
        {"close_notify, then waits for the sender's end",
         "small",
         4096,
         4096,
         {"end-wait", "4"},
         "sender ended",
         true,
         kOrdered},
        {"the kit's receiver, exiting at its end",
         "large",
         3 << 20,
         3 << 20,
         {},
         "fetched",
         true,
         kRaced},
        {"close_notify, then a close with bytes unread",
         "large",
         3 << 20,
         1 << 20,
         {"--roomy", "end-reset"},
         "",
         false,
         kRaced},
    };
    for (const auto& c : cases) {
        for (int run = 0; run < c.runs; ++run) {
            SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(run));
            PayloadTimeouts timeouts = patient();
            timeouts.receiverEnd = 120s;
            PayloadTransfer offering(certs().a, someRange(), timeouts);
            Outcome sent;
            uint16_t port = offering.offer(certs().b.certificateDER(), openRead(dir / c.file),
                                           c.size, nullptr, sent.completion());
            std::unique_ptr<pontil::test::ChildProcess> receiver;
            if (c.receiver.empty()) {
                receiver = std::make_unique<pontil::test::ChildProcess>(
                    std::vector<std::string>{"timeout", "150", PONTIL_PAYLOAD_FETCHER, bDer, b.key,
                                             aDer, std::to_string(port), std::to_string(c.size)});
            } else {
                receiver = pythonReceiver(port, c.taken, c.receiver);
                EXPECT_EQ(receiver->readLine(), "fetched " + std::to_string(c.taken))
                    << receiver->transcript();
            }
            if (*c.said) {
                EXPECT_EQ(receiver->readLine(), std::optional<std::string>(c.said))
                    << receiver->transcript();
            }
            std::string outcome = sent.get();
            if (c.delivered) {
                EXPECT_EQ(outcome, "");
            } else {
                EXPECT_NE(outcome, "");
                EXPECT_TRUE(sent.receiverEnded) << outcome;
            }
            receiver.reset();
            if (::testing::Test::HasFailure()) break;
        }
    }
}

// An upload that failed because its receiver stopped taking bytes drops
// the connection with a reset: an orderly close would have the kernel go on
// delivering what it holds of the file to a receiver that reads again.
TEST_F(PayloadInterop, AStalledUploadEndsWithAReset) {
    writeRandomFile(dir / "large", 16 << 20, 19);
    PayloadTimeouts timeouts = patient();
    timeouts.receiverEnd = 120s;
    timeouts.idle = 2s;
    PayloadTransfer offering(certs().a, someRange(), timeouts);
    Outcome sent;
    uint16_t port = offering.offer(certs().b.certificateDER(), openRead(dir / "large"), 16 << 20,
                                   nullptr, sent.completion());
    // Reads nothing for long past the idle bound, then everything it can.
    auto receiver = pythonReceiver(port, 16 << 20, {"--late", "8", "close"});
    EXPECT_EQ(sent.get(), "the receiver stopped taking the file");
    auto fetched = receiver->readLine();
    ASSERT_TRUE(fetched && fetched->starts_with("fetched ")) << receiver->transcript();
    // At most what its own small buffer held when the reset came; an
    // orderly end would have let the sender's queue through as well.
    EXPECT_LT(std::stoll(fetched->substr(8)), 64 * 1024) << *fetched;
}

// A receiver whose folder fills part way ends TLS and closes with bytes
// still unread, which its kernel turns into a reset right behind the
// close_notify. However the two arrive, the upload fails.
TEST_F(PayloadInterop, OfferFailsWhenTheReceiverResetsBehindItsCloseNotify) {
    writeRandomFile(dir / "large", 3 << 20, 13);
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        PayloadTimeouts timeouts = patient();
        timeouts.receiverEnd = 120s;
        PayloadTransfer offering(certs().a, someRange(), timeouts);
        Outcome sent;
        uint16_t port = offering.offer(certs().b.certificateDER(), openRead(dir / "large"), 3 << 20,
                                       nullptr, sent.completion());
        auto receiver = pythonReceiver(port, 1 << 20, {"end-reset"});
        EXPECT_EQ(receiver->readLine(), std::optional<std::string>("fetched 1048576"))
            << receiver->transcript();
        EXPECT_NE(sent.get(), "");
        EXPECT_TRUE(sent.receiverEnded);
    }
}

// A receiver that read half of the file, let the rest arrive, ended TLS and
// closes only a second later, the rest still unread, did not keep the file,
// however late its reset comes. Twenty at once, so the case stays short.
TEST_F(PayloadInterop, AReceiverThatResetsLongAfterItsCloseNotifyFails) {
    writeRandomFile(dir / "half", 1 << 20, 14);
    struct Run {
        Outcome sent;
        std::unique_ptr<pontil::test::ChildProcess> receiver;
    };
    std::vector<std::unique_ptr<PayloadTransfer>> senders;
    std::vector<Run> runs(20);
    for (size_t i = 0; i < runs.size(); ++i) {
        if (i % 10 == 0) {
            PayloadTimeouts timeouts = patient();
            timeouts.receiverEnd = 120s;
            senders.push_back(std::make_unique<PayloadTransfer>(certs().a, someRange(), timeouts));
        }
        uint16_t port = senders.back()->offer(certs().b.certificateDER(), openRead(dir / "half"),
                                              1 << 20, nullptr, runs[i].sent.completion());
        runs[i].receiver = pythonReceiver(port, 512 << 10, {"--roomy", "end-late", "1"});
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].receiver->readLine(), std::optional<std::string>("fetched 524288"))
            << runs[i].receiver->transcript();
        EXPECT_NE(runs[i].sent.get(), "");
        EXPECT_TRUE(runs[i].sent.receiverEnded);
    }
}

// An upload sends what it offered and no more, and ends as soon as that is
// out: nothing to send ends at once (an empty file, or a resume from the
// file's end), both for a receiver that waits for the sender's end and for
// one that closes right after the handshake; a file that grew after it was
// offered leaves nothing unread at a receiver that closes at the size. The
// offer's own wait is longer than Outcome waits, so none of these may need it.
TEST_F(PayloadInterop, OfferEndsAtTheAnnouncedSize) {
    struct Case {
        const char* name;
        int64_t fileSize, offset, announced;
        std::vector<std::string> then;
        std::vector<std::string> after;  // what the receiver says after "fetched"
    };
    const std::vector<Case> cases = {
        {"an empty file, awaited", 0, 0, 0, {"await", "20"}, {"sender ended", "no ticket"}},
        {"an empty file, closed at once", 0, 0, 0, {"close"}, {"closed"}},
        {"from the end of the file",
         700'000,
         700'000,
         0,
         {"await", "20"},
         {"sender ended", "no ticket"}},
        {"a file that grew", 1'000'000, 0, 700'000, {"close"}, {"closed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRandomFile(dir / "offered", c.fileSize, 9);
        PayloadTimeouts timeouts = patient();
        timeouts.receiverEnd = 120s;
        PayloadTransfer offering(certs().a, someRange(), timeouts);
        Outcome sent;
        std::atomic<int64_t> progress{0};
        int fd = openRead(dir / "offered");
        ::lseek(fd, c.offset, SEEK_SET);
        uint16_t port = offering.offer(
            certs().b.certificateDER(), fd, c.announced, [&](int64_t n) { progress += n; },
            sent.completion());
        auto receiver = pythonReceiver(port, c.announced, c.then);
        EXPECT_EQ(receiver->readLine(), "fetched " + std::to_string(c.announced))
            << receiver->transcript();
        for (const auto& line : c.after)
            EXPECT_EQ(receiver->readLine(), std::optional<std::string>(line))
                << receiver->transcript();
        EXPECT_EQ(sent.get(), "");
        EXPECT_EQ(progress, c.announced);
    }
}

// An upload that has sent its last byte lets go of its file at once, though
// its connection waits for the receiver's end.
TEST_F(PayloadInterop, AWaitingUploadHoldsNoFile) {
    PayloadTimeouts timeouts = patient();
    timeouts.receiverEnd = 120s;
    PayloadTransfer offering(certs().a, someRange(), timeouts);
    Outcome sent;
    uint16_t port = offering.offer(certs().b.certificateDER(), openRead(dir / "payload"), 700'000,
                                   nullptr, sent.completion());
    ASSERT_TRUE(holdsOpen(dir / "payload"));
    auto receiver = pythonReceiver(port, 700'000, {"wait", "120"});
    ASSERT_EQ(receiver->readLine(), std::optional<std::string>("fetched 700000"))
        << receiver->transcript();
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (holdsOpen(dir / "payload") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(holdsOpen(dir / "payload"));
    EXPECT_EQ(sent.future.wait_for(0s), std::future_status::timeout);
    // The receiver goes: its end settles the upload.
    receiver.reset();
    EXPECT_EQ(sent.get(), "");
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
