#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "PayloadTestSupport.h"
#include "PontilKit/base/EventLoopGroup.h"
#include "PontilKit/link/PayloadTransfer.h"
#include "tests/kit/LinkTestSupport.h"
#include "tests/support/Needs.h"

using namespace pontil;
using namespace pontil::kit_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Pair {
    explicit Pair(PayloadTimeouts timeouts = patient())
        : sender(certs().a, someRange(), timeouts), receiver(certs().b, someRange(), timeouts) {}
    PayloadTransfer sender;
    PayloadTransfer receiver;
};

// Offers `source` from `offset` and fetches `size` bytes of it into `target`;
// the offer announces `announced` bytes, by default the size.
struct Moved {
    std::string sent, received;
    std::optional<int> sentFileError;
    std::vector<int64_t> sentSteps, receivedSteps;
};
Moved move(Pair& pair, const fs::path& source, const fs::path& target, int64_t offset, int64_t size,
           std::optional<int64_t> announced = std::nullopt) {
    Moved m;
    Outcome sent, received;
    std::mutex lock;
    int in = openRead(source);
    ::lseek(in, offset, SEEK_SET);
    uint16_t port = pair.sender.offer(
        certs().b.certificateDER(), in, announced.value_or(size),
        [&](int64_t n) {
            std::lock_guard g(lock);
            m.sentSteps.push_back(n);
        },
        sent.completion());
    int out = openWrite(target);
    pair.receiver.receive(
        "127.0.0.1", port, size, certs().a.certificateDER(), out,
        [&](int64_t n) {
            std::lock_guard g(lock);
            m.receivedSteps.push_back(n);
        },
        received.completion());
    m.received = received.get();
    m.sent = sent.get();
    m.sentFileError = sent.fileError;
    ::close(out);
    return m;
}

TEST(PayloadTransfer, FilesArriveWhole) {
    TempDir dir;
    Pair pair;
    // 786432: exactly one turn of the file lanes (three chunks).
    const int64_t sizes[] = {1, 262144, 600000, 786432, 5'000'001, 256LL << 20};
    for (int64_t size : sizes) {
        writeRandomFile(dir / "src", size, static_cast<unsigned>(size));
        auto m = move(pair, dir / "src", dir / "dst", 0, size);
        EXPECT_EQ(m.sent, "") << size;
        EXPECT_EQ(m.received, "") << size;
        EXPECT_EQ(fs::file_size(dir / "dst"), static_cast<uintmax_t>(size));
        EXPECT_EQ(sha256Of(dir / "src"), sha256Of(dir / "dst")) << size;
    }
}

TEST(PayloadTransfer, ReportsOneStepPerChunk) {
    TempDir dir;
    Pair pair;
    writeRandomFile(dir / "src", 600000, 7);
    auto m = move(pair, dir / "src", dir / "dst", 0, 600000);
    ASSERT_EQ(m.sent, "");
    EXPECT_EQ(m.sentSteps, (std::vector<int64_t>{262144, 262144, 75712}));
    EXPECT_EQ(std::accumulate(m.receivedSteps.begin(), m.receivedSteps.end(), int64_t(0)), 600000);
}

TEST(PayloadTransfer, SendsTheRestFromAnOffset) {
    TempDir dir;
    Pair pair;
    writeRandomFile(dir / "src", 1'000'000, 3);
    auto m = move(pair, dir / "src", dir / "dst", 400'000, 600'000);
    ASSERT_EQ(m.received, "");
    std::ifstream a(dir / "src", std::ios::binary), b(dir / "dst", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(a)), {}),
        tail((std::istreambuf_iterator<char>(b)), {});
    EXPECT_EQ(tail, all.substr(400'000));
}

// A file sink that takes nothing (a pipe nobody reads yet) holds its own
// fetch, not the payload threads: another transfer started meanwhile
// completes whole, and the stuck one completes whole once its reader comes.
TEST(PayloadTransfer, AStuckFileSinkHoldsUpNoOtherTransfer) {
    TempDir dir;
    writeRandomFile(dir / "stuck-src", 3'000'000, 31);
    writeRandomFile(dir / "src", 20'000'000, 32);
    PayloadTimeouts timeouts = patient();
    timeouts.idle = 120s;  // the stuck fetch hears nothing while it waits
    PayloadTransfer stuckSender(certs().a, someRange(), timeouts);
    PayloadTransfer stuckReceiver(certs().b, someRange(), timeouts);

    int sink[2];
    ASSERT_EQ(::pipe2(sink, O_CLOEXEC), 0);
    Outcome stuckSent, stuckReceived;
    uint16_t port = stuckSender.offer(certs().b.certificateDER(), openRead(dir / "stuck-src"),
                                      3'000'000, nullptr, stuckSent.completion());
    stuckReceiver.receive("127.0.0.1", port, 3'000'000, certs().a.certificateDER(), sink[1],
                          nullptr, stuckReceived.completion());
    // Once bytes sit in the pipe, a write larger than the pipe is stuck in it.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    int pending = 0;
    while (pending == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        ASSERT_EQ(::ioctl(sink[0], FIONREAD, &pending), 0);
    }
    ASSERT_GT(pending, 0) << "the stuck fetch never wrote";

    Pair other;
    auto m = move(other, dir / "src", dir / "dst", 0, 20'000'000);
    EXPECT_EQ(m.received, "");
    EXPECT_EQ(m.sent, "");
    EXPECT_EQ(sha256Of(dir / "src"), sha256Of(dir / "dst"));
    EXPECT_EQ(stuckReceived.future.wait_for(0s), std::future_status::timeout);

    // The reader comes: the stuck fetch goes on and ends whole.
    std::string drained;
    std::thread reader([&] {
        char buffer[65536];
        for (ssize_t n; (n = ::read(sink[0], buffer, sizeof buffer)) > 0;)
            drained.append(buffer, n);
    });
    EXPECT_EQ(stuckReceived.get(), "");
    EXPECT_EQ(stuckSent.get(), "");
    ::close(sink[1]);
    reader.join();
    ::close(sink[0]);
    std::ifstream in(dir / "stuck-src", std::ios::binary);
    std::string expected((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(drained == expected) << drained.size() << " bytes";
}

// Whether every page of `path` in [from, to) is out of memory.
bool outOfMemory(const fs::path& path, int64_t from, int64_t to) {
    int fd = openRead(path);
    auto size = static_cast<size_t>(fs::file_size(path));
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return false;
    auto page = static_cast<int64_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((size + page - 1) / page);
    bool out = ::mincore(map, size, resident.data()) == 0;
    for (int64_t p = from / page; out && p < (to + page - 1) / page; ++p)
        out = (resident[static_cast<size_t>(p)] & 1) == 0;
    ::munmap(map, size);
    return out;
}

// The page cache may hold all, part or none of a file when its upload starts:
// what memory holds is read at once, the rest from the disk, and the bytes
// arrive whole and in order either way. Memory is let go of in whole folios
// (up to 2 MiB), so the parts dropped lie on such bounds; an offset puts
// those bounds inside chunks.
TEST(PayloadTransfer, FilesArriveWholeWhateverMemoryHoldsOfThem) {
    constexpr int64_t kMiB = 1 << 20;
    constexpr int64_t kSize = 7 * kMiB + 12'345;
    struct Case {
        const char* memoryHolds;
        int64_t offset;  // where the offer starts
        std::vector<std::pair<int64_t, int64_t>> dropped;
    };
    const Case cases[] = {
        {"nothing", 0, {{0, kSize}}},
        {"the start", 0, {{2 * kMiB, kSize}}},
        {"the start, from an offset", 100'000, {{2 * kMiB, kSize}}},
        {"holes, from an offset", 100'000, {{2 * kMiB, 4 * kMiB}, {6 * kMiB, kSize}}},
    };
    TempDir dir;
    Pair pair;
    for (const auto& c : cases) {
        writeRandomFile(dir / "src", kSize, 41);
        int fd = openRead(dir / "src");
        ASSERT_EQ(::fdatasync(fd), 0);
        // Up to the end: the folio that holds the end reaches past it.
        for (auto [from, to] : c.dropped)
            ::posix_fadvise(fd, from, to == kSize ? 0 : to - from, POSIX_FADV_DONTNEED);
        ::close(fd);
        for (auto [from, to] : c.dropped) {
            if (!outOfMemory(dir / "src", from, to))
                PONTIL_SKIP() << "the file system under " << dir.path() << " keeps files in memory";
        }
        auto m = move(pair, dir / "src", dir / "dst", c.offset, kSize - c.offset);
        EXPECT_EQ(m.sent, "") << c.memoryHolds;
        EXPECT_EQ(m.received, "") << c.memoryHolds;
        EXPECT_EQ(std::accumulate(m.sentSteps.begin(), m.sentSteps.end(), int64_t(0)),
                  kSize - c.offset)
            << c.memoryHolds;
        std::ifstream a(dir / "src", std::ios::binary), b(dir / "dst", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(a)), {}),
            arrived((std::istreambuf_iterator<char>(b)), {});
        EXPECT_TRUE(arrived == all.substr(static_cast<size_t>(c.offset))) << c.memoryHolds;
    }
}

// A source that gives nothing for now (a pipe nobody writes to yet) holds
// its own upload, not the payload threads: another transfer started
// meanwhile completes whole, and the stuck one completes whole once its
// bytes come.
TEST(PayloadTransfer, AStuckSourceHoldsUpNoOtherTransfer) {
    TempDir dir;
    writeRandomFile(dir / "src", 20'000'000, 42);
    std::string first(100'000, 'a'), rest(3'000'000, 'b');
    PayloadTimeouts timeouts = patient();
    timeouts.idle = 120s;  // the stuck fetch hears nothing while it waits
    PayloadTransfer stuckSender(certs().a, someRange(), timeouts);
    PayloadTransfer stuckReceiver(certs().b, someRange(), timeouts);

    int source[2];
    ASSERT_EQ(::pipe2(source, O_CLOEXEC), 0);
    ASSERT_GE(::fcntl(source[1], F_SETPIPE_SZ, 1 << 20), int(first.size()));
    ASSERT_EQ(::write(source[1], first.data(), first.size()), ssize_t(first.size()));
    Outcome stuckSent, stuckReceived;
    std::atomic<int64_t> stuckSentBytes{0};
    uint16_t port = stuckSender.offer(
        certs().b.certificateDER(), source[0], int64_t(first.size() + rest.size()),
        [&](int64_t n) { stuckSentBytes += n; }, stuckSent.completion());
    int out = openWrite(dir / "stuck-dst");
    stuckReceiver.receive("127.0.0.1", port, int64_t(first.size() + rest.size()),
                          certs().a.certificateDER(), out, nullptr, stuckReceived.completion());
    // Once the first bytes went, the upload waits for more.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (stuckSentBytes < int64_t(first.size()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(stuckSentBytes, int64_t(first.size())) << "the stuck upload never sent";

    // Its two ends take the next two payload loops: one of them is the stuck one's.
    Pair other;
    auto m = move(other, dir / "src", dir / "dst", 0, 20'000'000);
    EXPECT_EQ(m.received, "");
    EXPECT_EQ(m.sent, "");
    EXPECT_EQ(sha256Of(dir / "src"), sha256Of(dir / "dst"));
    EXPECT_EQ(stuckSent.future.wait_for(0s), std::future_status::timeout);

    // The bytes come: the stuck upload goes on and ends whole.
    ASSERT_EQ(::write(source[1], rest.data(), rest.size()), ssize_t(rest.size()));
    ::close(source[1]);
    EXPECT_EQ(stuckSent.get(), "");
    EXPECT_EQ(stuckReceived.get(), "");
    ::close(out);
    std::ifstream in(dir / "stuck-dst", std::ios::binary);
    std::string arrived((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(arrived == first + rest) << arrived.size() << " bytes";
}

// The fetch keeps exactly the size it asked for, whatever the sender sends;
// a file shorter than its offer announced fails on both sides at once, on
// the sender as its own file's error.
TEST(PayloadTransfer, EmptyFileAndSizeLimits) {
    TempDir dir;
    Pair pair;
    struct Case {
        int64_t fileSize, announced, asked;
        std::string received;
        uintmax_t kept;
        std::optional<std::string> sent;  // not looked at when absent
    };
    const Case cases[] = {
        {0, 0, 0, "", 0, ""},
        // More than the size: exactly the size is kept.
        {500, 500, 250, "", 250, std::nullopt},
        // The file shrank after it was offered: the sender closes early.
        {100, 250, 250, "payload ended after 100 of 250 bytes", 100,
         "the file ended after 100 of 250 bytes"},
        // Closed early with full chunks still waiting for a lane turn: they are kept.
        {1'049'576, 2'097'152, 2'097'152, "payload ended after 1049576 of 2097152 bytes", 1'049'576,
         "the file ended after 1049576 of 2097152 bytes"},
    };
    for (const auto& c : cases) {
        writeRandomFile(dir / "src", c.fileSize, 11);
        auto m = move(pair, dir / "src", dir / "dst", 0, c.asked, c.announced);
        EXPECT_EQ(m.received, c.received) << c.fileSize << "/" << c.asked;
        EXPECT_EQ(fs::file_size(dir / "dst"), c.kept);
        if (c.sent) {
            EXPECT_EQ(m.sent, *c.sent) << c.fileSize << "/" << c.asked;
            EXPECT_EQ(m.sentFileError.has_value(), !c.sent->empty())
                << c.fileSize << "/" << c.asked;
        }
    }
}

// A source the sender cannot read fails the upload as its own file's
// error, which the fetching side never reports as its own.
TEST(PayloadTransfer, AnUnreadableSourceIsTheSendersOwnFileError) {
    TempDir dir;
    Pair pair;
    fs::create_directories(dir / "folder");
    Outcome sent, received;
    uint16_t port = pair.sender.offer(certs().b.certificateDER(), openRead(dir / "folder"), 10,
                                      nullptr, sent.completion());
    int out = openWrite(dir / "dst");
    pair.receiver.receive("127.0.0.1", port, 10, certs().a.certificateDER(), out, nullptr,
                          received.completion());
    EXPECT_EQ(sent.get(), std::strerror(EISDIR));
    EXPECT_EQ(sent.fileError, EISDIR);
    EXPECT_NE(received.get(), "");
    EXPECT_EQ(received.fileError, std::nullopt);
    ::close(out);
}

TEST(PayloadTransfer, RefusesANegativeSize) {
    Pair pair;
    Outcome received;
    pair.receiver.receive("127.0.0.1", 1, -1, certs().a.certificateDER(), -1, nullptr,
                          received.completion());
    EXPECT_EQ(received.get(), "payload has no valid size");
}

TEST(PayloadTransfer, PeerThatNeverFetches) {
    TempDir dir;
    Pair pair(quick());
    writeRandomFile(dir / "src", 10, 1);
    Outcome sent;
    uint16_t port = pair.sender.offer(certs().b.certificateDER(), openRead(dir / "src"), 10,
                                      nullptr, sent.completion());
    EXPECT_EQ(sent.get(), "the peer never downloaded the payload");
    // The listener is gone.
    Outcome late;
    int out = openWrite(dir / "dst");
    pair.receiver.receive("127.0.0.1", port, 10, certs().a.certificateDER(), out, nullptr,
                          late.completion());
    EXPECT_EQ(late.get(), "Connection refused");
    ::close(out);
}

// On the wire an offer is known by its port alone. Once an offer ran out
// before its peer came, the next offers to that peer take other ports, and
// none when that was the last one free, also on the peer's next
// connection, so its late fetch is refused instead of served another
// payload. Another device's transfer may take the port: its offer turns
// this peer away.
TEST(PayloadTransfer, AnUnfetchedOffersPortServesItsPeerNothingElse) {
    TempDir dir;
    writeRandomFile(dir / "first", 1000, 51);
    writeRandomFile(dir / "second", 2000, 52);
    const PortRange range = someRange();
    PayloadTransfer sender(certs().a, PortRange{range.lower, uint16_t(range.lower + 1)}, quick());
    PayloadTransfer receiver(certs().b, someRange(), patient());
    auto lateFetch = [&](uint16_t port) {
        Outcome got;
        int out = openWrite(dir / "got");
        receiver.receive("127.0.0.1", port, 1000, certs().a.certificateDER(), out, nullptr,
                         got.completion());
        std::string outcome = got.get();
        ::close(out);
        return outcome;
    };
    Outcome firstSent, secondSent;
    uint16_t first = sender.offer(certs().b.certificateDER(), openRead(dir / "first"), 1000,
                                  nullptr, firstSent.completion());
    EXPECT_EQ(firstSent.get(), "the peer never downloaded the payload");
    uint16_t second = sender.offer(certs().b.certificateDER(), openRead(dir / "second"), 2000,
                                   nullptr, secondSent.completion());
    EXPECT_NE(second, first);
    auto offersNothingOnIt = [&](PayloadTransfer& transfer) {
        int fd = openRead(dir / "first");
        try {
            transfer.offer(certs().b.certificateDER(), fd, 1000, nullptr, [](Result<void>) {});
            ADD_FAILURE() << "offered on the port of the offer that ran out";
        } catch (const ProtocolError& e) {
            EXPECT_TRUE(e.portsTaken()) << e.description();
        }
        ::close(fd);
    };
    offersNothingOnIt(sender);
    // The device back on a new connection offers through a transfer of
    // its own: the port stays out of its offers to this peer too.
    PayloadTransfer nextConnection(certs().a, PortRange{first, first}, quick());
    offersNothingOnIt(nextConnection);
    EXPECT_EQ(lateFetch(first), "Connection refused");

    PayloadTransfer otherDevice(certs().a, PortRange{first, first}, quick());
    Outcome otherSent;
    ASSERT_EQ(otherDevice.offer(certs().stranger.certificateDER(), openRead(dir / "second"), 2000,
                                nullptr, otherSent.completion()),
              first);
    EXPECT_NE(lateFetch(first), "");
    EXPECT_NE(sha256Of(dir / "got"), sha256Of(dir / "second"));
}

// An offer made just as another runs out: the port it let go is held back
// all the same, also when the new offer checked it the moment before. Four
// threads keep offering while every port of the range listens; each run-out
// offer's port must stay free of them.
TEST(PayloadTransfer, AnOfferMadeAsAnotherRunsOutNeverTakesItsPort) {
    TempDir dir;
    writeRandomFile(dir / "file", 100, 53);
    const PortRange range = someRange();
    constexpr int kPorts = 10;
    PayloadTransfer sender(certs().a, PortRange{range.lower, uint16_t(range.lower + kPorts - 1)},
                           quick());
    std::vector<Outcome> ranOut(kPorts);
    for (auto& outcome : ranOut)
        sender.offer(certs().b.certificateDER(), openRead(dir / "file"), 100, nullptr,
                     outcome.completion());
    std::atomic<bool> over{false};
    std::atomic<int> tries{0};
    std::mutex lock;
    std::vector<uint16_t> taken;
    auto keepOffering = [&] {
        while (!over) {
            int fd = openRead(dir / "file");
            try {
                uint16_t port =
                    sender.offer(certs().b.certificateDER(), fd, 100, nullptr, [](Result<void>) {});
                std::lock_guard guard(lock);
                taken.push_back(port);
            } catch (const ProtocolError&) {
                ::close(fd);
            }
            ++tries;
        }
    };
    std::vector<std::thread> offering;
    for (int i = 0; i < 4; ++i) offering.emplace_back(keepOffering);
    for (auto& outcome : ranOut) EXPECT_EQ(outcome.get(), "the peer never downloaded the payload");
    over = true;
    for (auto& thread : offering) thread.join();
    EXPECT_GT(tries.load(), 0);
    EXPECT_TRUE(taken.empty()) << "offered on a run-out offer's port " << taken.front();
}

// A withdrawal names the offer itself, never its port. An offer already
// fetched is left alone, and so is the offer that took its port since:
// withdrawing the first leaves the second to be fetched whole.
TEST(PayloadTransfer, AWithdrawalLeavesTheOfferThatTookAFetchedOffersPort) {
    TempDir dir;
    writeRandomFile(dir / "first", 1000, 41);
    writeRandomFile(dir / "second", 2000, 42);
    const PortRange range = someRange();
    PayloadTransfer sender(certs().a, PortRange{range.lower, range.lower}, patient());
    PayloadTransfer receiver(certs().b, someRange(), patient());
    auto fetch = [&](uint16_t port, int64_t size, const fs::path& into) {
        Outcome got;
        int out = openWrite(into);
        receiver.receive("127.0.0.1", port, size, certs().a.certificateDER(), out, nullptr,
                         got.completion());
        std::string outcome = got.get();
        ::close(out);
        return outcome;
    };
    Outcome firstSent, secondSent;
    PayloadOffer first;
    uint16_t port = sender.offer(certs().b.certificateDER(), openRead(dir / "first"), 1000, nullptr,
                                 firstSent.completion(), &first);
    EXPECT_EQ(first.port(), port);
    EXPECT_EQ(fetch(port, 1000, dir / "got-first"), "");
    EXPECT_EQ(firstSent.get(), "");
    ASSERT_EQ(sender.offer(certs().b.certificateDER(), openRead(dir / "second"), 2000, nullptr,
                           secondSent.completion()),
              port);
    sender.withdraw(first, WithdrawnPort::free);
    EXPECT_EQ(fetch(port, 2000, dir / "got-second"), "");
    EXPECT_EQ(secondSent.get(), "");
    EXPECT_EQ(sha256Of(dir / "got-second"), sha256Of(dir / "second"));
}

// A withdrawn offer stops listening before the call returns, even while
// the payload loops are busy, so a caller that holds a few offers never
// holds more ports than that; its completion says it was withdrawn.
TEST(PayloadTransfer, AWithdrawnOfferFreesItsPortAtOnce) {
    TempDir dir;
    writeRandomFile(dir / "src", 1000, 43);
    const PortRange range = someRange();
    PayloadTransfer sender(certs().a, PortRange{range.lower, range.lower}, patient());
    Outcome withdrawn, next;
    uint16_t port = 0;
    {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        struct Release {
            std::promise<void>& promise;
            ~Release() { promise.set_value(); }
        } busy{release};
        auto& loops = PayloadTransfer::group();
        for (size_t i = 0; i < loops.size(); ++i)
            asio::post(loops.loop(i), [released] { released.wait(); });

        PayloadOffer offer;
        port = sender.offer(certs().b.certificateDER(), openRead(dir / "src"), 1000, nullptr,
                            withdrawn.completion(), &offer);
        sender.withdraw(offer, WithdrawnPort::free);
        // Bound while the loops are still busy: the port was free.
        EXPECT_EQ(sender.offer(certs().b.certificateDER(), openRead(dir / "src"), 1000, nullptr,
                               next.completion()),
                  port);
    }
    EXPECT_EQ(withdrawn.get(), "the offer was withdrawn");
    PayloadTransfer receiver(certs().b, someRange(), patient());
    Outcome got;
    int out = openWrite(dir / "dst");
    receiver.receive("127.0.0.1", port, 1000, certs().a.certificateDER(), out, nullptr,
                     got.completion());
    EXPECT_EQ(got.get(), "");
    ::close(out);
    EXPECT_EQ(next.get(), "");
}

// A withdrawal the peer did not ask for holds the port for that peer as a
// run-out does, as the peer may still fetch the packet; one made because
// the peer asked for the same payload again frees it at once. Either way
// the offer stops listening, also once the transfer that made it is gone
// (its device's connection ended), and the port serves other peers.
TEST(PayloadTransfer, AWithdrawnOffersPortIsHeldForItsPeerUnlessItAskedAgain) {
    TempDir dir;
    writeRandomFile(dir / "src", 1000, 44);
    for (auto how : {WithdrawnPort::held, WithdrawnPort::free}) {
        const bool held = how == WithdrawnPort::held;
        SCOPED_TRACE(held ? "held" : "free");
        const PortRange range = someRange();
        const PortRange one{range.lower, range.lower};
        PayloadOffer offer;
        Outcome withdrawn;
        {
            PayloadTransfer sender(certs().a, one, patient());
            sender.offer(certs().b.certificateDER(), openRead(dir / "src"), 1000, nullptr,
                         withdrawn.completion(), &offer);
        }
        PayloadTransfer::withdraw(offer, how);
        EXPECT_EQ(withdrawn.get(), "the offer was withdrawn");
        PayloadTransfer receiver(certs().b, someRange(), patient());
        Outcome late;
        int out = openWrite(dir / "dst");
        receiver.receive("127.0.0.1", one.lower, 1000, certs().a.certificateDER(), out, nullptr,
                         late.completion());
        EXPECT_EQ(late.get(), "Connection refused");
        ::close(out);

        PayloadTransfer next(certs().a, one, patient());
        int fd = openRead(dir / "src");
        try {
            EXPECT_EQ(
                next.offer(certs().b.certificateDER(), fd, 1000, nullptr, [](Result<void>) {}),
                one.lower);
            EXPECT_FALSE(held) << "the held port served its peer another offer";
        } catch (const ProtocolError& e) {
            ::close(fd);
            EXPECT_TRUE(held) << e.description();
            EXPECT_TRUE(e.portsTaken());
            ASSERT_TRUE(e.portFreeIn());
            EXPECT_GT(*e.portFreeIn(), patient().held - 60s);
            EXPECT_LE(*e.portFreeIn(), patient().held);
            EXPECT_EQ(next.offer(certs().stranger.certificateDER(), openRead(dir / "src"), 1000,
                                 nullptr, [](Result<void>) {}),
                      one.lower)
                << "held for another peer";
        }
    }
}

// A port comes back to the same peer as late as the range allows: each
// offer to it looks first at the port after the last one it was offered,
// and a peer not offered to yet (as after a restart, which forgets the
// holds) starts at a random port, not always at the same one.
TEST(PayloadTransfer, APortComesBackToItsPeerAsLateAsTheRangeAllows) {
    TempDir dir;
    writeRandomFile(dir / "src", 100, 45);
    const PortRange range = someRange();
    const uint32_t count = uint32_t(range.upper) - range.lower + 1;
    PayloadTransfer sender(certs().a, range, patient());
    // Each offer is taken back (asked again) before the next, so every port
    // of the range is free for each.
    auto offerTo = [&](const DeviceCertificate& peer) {
        PayloadOffer made;
        uint16_t port = sender.offer(
            peer.certificateDER(), openRead(dir / "src"), 100, nullptr, [](Result<void>) {}, &made);
        PayloadTransfer::withdraw(made, WithdrawnPort::free);
        return port;
    };
    uint16_t last = offerTo(certs().b);
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t port = offerTo(certs().b);
        EXPECT_EQ(port, range.lower + (last - range.lower + 1) % count) << "after " << last;
        // Another peer's offers keep their own turn.
        offerTo(certs().stranger);
        last = port;
    }
    std::set<uint16_t> firsts;
    for (int i = 0; i < 8; ++i)
        firsts.insert(offerTo(DeviceCertificate::generate(
            "dddddddddddddddddddddddddddddd" + std::to_string(10 + i), kMadeAt)));
    EXPECT_GT(firsts.size(), 1u) << "every new peer starts at " << *firsts.begin();
}

TEST(PayloadTransfer, WrongCertificatesAreRefused) {
    TempDir dir;
    writeRandomFile(dir / "src", 1000, 1);
    {
        // A stranger fetches: the offer refuses it, and its time-out reports why.
        PayloadTransfer sender(certs().a, someRange(), offerEndsSoon());
        PayloadTransfer stranger(certs().stranger, someRange(), patient());
        Outcome sent, fetched;
        uint16_t port = sender.offer(certs().b.certificateDER(), openRead(dir / "src"), 1000,
                                     nullptr, sent.completion());
        int out = openWrite(dir / "dst");
        stranger.receive("127.0.0.1", port, 1000, certs().a.certificateDER(), out, nullptr,
                         fetched.completion());
        EXPECT_EQ(sent.get(), "payload peer is not the paired device");
        EXPECT_NE(fetched.get(), "");
        // Nobody else came: the offer ended at its time-out and stopped listening.
        PayloadTransfer real(certs().b, someRange(), patient());
        Outcome again;
        real.receive("127.0.0.1", port, 1000, certs().a.certificateDER(), out, nullptr,
                     again.completion());
        EXPECT_EQ(again.get(), "Connection refused");
        ::close(out);
    }
    {
        // The offering side is not who the fetcher paired with.
        PayloadTransfer impostor(certs().stranger, someRange(), patient());
        PayloadTransfer receiver(certs().b, someRange(), patient());
        Outcome sent, fetched;
        uint16_t port = impostor.offer(certs().b.certificateDER(), openRead(dir / "src"), 1000,
                                       nullptr, sent.completion());
        int out = openWrite(dir / "dst");
        receiver.receive("127.0.0.1", port, 1000, certs().a.certificateDER(), out, nullptr,
                         fetched.completion());
        EXPECT_EQ(fetched.get(), "payload peer is not the paired device");
        ::close(out);
        EXPECT_EQ(fs::file_size(dir / "dst"), 0u);
    }
}

TEST(PayloadTransfer, BusyPortsMoveOnAndAFullRangeFails) {
    TempDir dir;
    writeRandomFile(dir / "src", 10, 1);
    // Three ports of which the test holds the lower two; another range
    // when a parallel test holds one of them.
    PortRange range{};
    int busyLow = -1, busyNext = -1;
    for (int attempt = 0; attempt < 50 && busyNext < 0; ++attempt) {
        if (busyLow >= 0) ::close(busyLow);
        range = someRange();
        range.upper = static_cast<uint16_t>(range.lower + 2);
        busyLow = holdPort(range.lower);
        busyNext = busyLow >= 0 ? holdPort(static_cast<uint16_t>(range.lower + 1)) : -1;
    }
    ASSERT_GE(busyNext, 0);
    PayloadTransfer sender(certs().a, range, quick());
    Outcome first;
    bool secondCalled = false;
    uint16_t port = sender.offer(certs().b.certificateDER(), openRead(dir / "src"), 10, nullptr,
                                 first.completion());
    EXPECT_EQ(port, range.upper);
    int fd = openRead(dir / "src");
    try {
        sender.offer(certs().b.certificateDER(), fd, 10, nullptr,
                     [&](Result<void>) { secondCalled = true; });
        ADD_FAILURE() << "offer should fail";
    } catch (const ProtocolError& e) {
        EXPECT_EQ(e.description(), "Address already in use");
        EXPECT_TRUE(e.portsTaken());
    }
    ::close(fd);
    ::close(busyLow);
    ::close(busyNext);
    // The first offer ends by its time-out; the failed one never reports.
    EXPECT_EQ(first.get(), "the peer never downloaded the payload");
    EXPECT_FALSE(secondCalled);
}

// Test programs run side by side: a range one program holds is never drawn
// by another, or a test holding all of its ports would break the other's.
TEST(PayloadTransfer, TestProgramsNeverDrawTheSameRange) {
    constexpr int kDraws = 300;  // by chance alone, some forty would meet
    std::set<uint16_t> ours;
    for (int i = 0; i < kDraws; ++i) ours.insert(someRange().lower);
    EXPECT_EQ(ours.size(), size_t(kDraws)) << "one program drew a range twice";
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        for (int i = 0; i < kDraws; ++i) {
            uint16_t lower = someRange().lower;
            if (::write(pipeFds[1], &lower, sizeof lower) != sizeof lower) ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::vector<uint16_t> theirs;
    uint16_t lower = 0;
    while (::read(pipeFds[0], &lower, sizeof lower) == sizeof lower) theirs.push_back(lower);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(theirs.size(), size_t(kDraws));
    for (uint16_t drawn : theirs) EXPECT_FALSE(ours.contains(drawn)) << drawn;
}

TEST(PayloadTransfer, FetchWithNobodyListening) {
    PayloadTransfer receiver(certs().b, someRange(), quick());
    Outcome fetched;
    receiver.stream(
        "127.0.0.1", 1, certs().a.certificateDER(), [](auto) { return std::nullopt; },
        fetched.completion());
    EXPECT_EQ(fetched.get(), "Connection refused");
}

TEST(PayloadTransfer, FetchGivesUpOnASilentSender) {
    // A stream offer nobody writes into: the fetch hears nothing.
    PayloadTransfer sender(certs().a, someRange(), patient());
    PayloadTransfer receiver(certs().b, someRange(), quick());
    auto stream = std::make_shared<PayloadStream>();
    uint16_t port = sender.offer(certs().b.certificateDER(), stream);
    TempDir dir;
    int out = openWrite(dir / "dst");
    Outcome fetched;
    receiver.receive("127.0.0.1", port, 100, certs().a.certificateDER(), out, nullptr,
                     fetched.completion());
    EXPECT_EQ(fetched.get(), "the peer stopped sending the payload");
    ::close(out);
}

// Whoever reaches an offer's port first must not spoil it for the paired
// peer: each stranger is closed (a silent one within the handshake bound, long
// before the offer's own time-out), and the paired peer's fetch that follows
// gets the whole file.
TEST(PayloadTransfer, StrangersDoNotEndTheOffer) {
    TempDir dir;
    writeRandomFile(dir / "src", 300'000, 21);
    std::string strangerCert = dir / "stranger.crt", strangerKey = dir / "stranger.key";
    {
        FILE* p = popen(("openssl x509 -inform DER -out " + strangerCert).c_str(), "w");
        fwrite(certs().stranger.certificateDER().data(), 1,
               certs().stranger.certificateDER().size(), p);
        ASSERT_EQ(pclose(p), 0);
        std::ofstream(strangerKey) << certs().stranger.privateKeyPEM();
    }
    PayloadTimeouts timeouts = patient();
    timeouts.offer = 90s;     // never what closes a stranger here
    timeouts.handshake = 3s;  // what closes the silent one
    const std::vector<std::vector<std::string>> strangers = {
        {"plain"},
        {"nocert"},
        {"cert", strangerCert, strangerKey},
        {"silent"},
    };
    for (const auto& stranger : strangers) {
        SCOPED_TRACE(stranger[0]);
        PayloadTransfer sender(certs().a, someRange(), timeouts);
        PayloadTransfer receiver(certs().b, someRange(), timeouts);
        Outcome sent, received;
        uint16_t port = sender.offer(certs().b.certificateDER(), openRead(dir / "src"), 300'000,
                                     nullptr, sent.completion());

        std::vector<std::string> argv = {
            "timeout",           "60",
            "/usr/bin/python3",  std::string(PONTIL_TEST_SCRIPTS) + "/payload_peer.py",
            "stranger",          stranger[0],
            std::to_string(port)};
        argv.insert(argv.end(), stranger.begin() + 1, stranger.end());
        pontil::test::ChildProcess peer(argv);
        EXPECT_EQ(peer.readLine(), std::optional<std::string>("closed")) << peer.transcript();

        int out = openWrite(dir / "dst");
        receiver.receive("127.0.0.1", port, 300'000, certs().a.certificateDER(), out, nullptr,
                         received.completion());
        EXPECT_EQ(received.get(), "");
        EXPECT_EQ(sent.get(), "");
        ::close(out);
        EXPECT_EQ(sha256Of(dir / "dst"), sha256Of(dir / "src"));
    }
}

// Takes every descriptor the process may open until it goes: the soft limit
// comes down to just above the highest descriptor in use, and the free ones
// below it are filled.
class NoFreeDescriptors {
  public:
    NoFreeDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        rlimit lowered = saved_;
        lowered.rlim_cur = rlim_t(highest) + 1;
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return;
        held_.reserve(size_t(highest) + 1);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
        full_ = errno == EMFILE;
    }
    ~NoFreeDescriptors() { release(); }
    void release() {
        for (int fd : std::exchange(held_, {})) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool full() const { return full_; }

  private:
    rlimit saved_{};
    std::vector<int> held_;
    bool full_ = false;
};

// The process's own listening socket on `port`, or -1.
int listeningSocketOn(uint16_t port) {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int listening = 0;
        socklen_t flagLength = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagLength) == 0 && listening)
            return fd;
    }
    return -1;
}

// Every payload loop has run what was ready before: a few rounds through
// each loop's queue, which takes in the socket events between rounds.
void turnPayloadLoops() {
    EventLoopGroup& group = PayloadTransfer::group();
    for (size_t i = 0; i < group.size(); ++i) {
        for (int round = 0; round < 3; ++round) {
            std::promise<void> turned;
            asio::post(group.loop(i), [&turned] { turned.set_value(); });
            turned.get_future().wait();
        }
    }
}

// A moment without a free descriptor fails the offer's accept; the offer
// accepts again once there are some, and its peer still gets the file.
TEST(PayloadTransfer, AnOfferOutlivesAMomentWithoutDescriptors) {
    TempDir dir;
    writeRandomFile(dir / "src", 300'000, 41);
    Pair pair;
    // One whole transfer and a turn of the loops first: the sanitizers check
    // a type's first use through a pipe, which the moment without
    // descriptors would refuse.
    ASSERT_EQ(move(pair, dir / "src", dir / "dst", 0, 300'000).received, "");
    turnPayloadLoops();
    Outcome sent, received;
    uint16_t port = pair.sender.offer(certs().b.certificateDER(), openRead(dir / "src"), 300'000,
                                      nullptr, sent.completion());
    int listener = listeningSocketOn(port);
    ASSERT_GE(listener, 0);
    int out = openWrite(dir / "dst");
    // Made first: it reaches the offer while nothing is free.
    int early = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(early, 0);
    sockaddr_in offerAddress{};
    offerAddress.sin_family = AF_INET;
    offerAddress.sin_port = htons(port);
    offerAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    {
        NoFreeDescriptors none;
        ASSERT_TRUE(none.full());
        ASSERT_EQ(::connect(early, reinterpret_cast<sockaddr*>(&offerAddress), sizeof offerAddress),
                  0);
        // Waiting to be accepted, and the offer's loop has tried to.
        pollfd waiting{listener, POLLIN, 0};
        ASSERT_EQ(::poll(&waiting, 1, 30'000), 1);
        turnPayloadLoops();
    }
    ::close(early);
    pair.receiver.receive("127.0.0.1", port, 300'000, certs().a.certificateDER(), out, nullptr,
                          received.completion());
    EXPECT_EQ(received.get(), "");
    EXPECT_EQ(sent.get(), "");
    ::close(out);
    EXPECT_EQ(sha256Of(dir / "dst"), sha256Of(dir / "src"));
}

}  // namespace
