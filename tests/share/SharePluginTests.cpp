// The share plugin between two running instances over loopback TLS: real
// links, real payload connections, real files in each side's Downloads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>

#include <algorithm>
#include <future>

#include "Pontil/share/RecentRow.h"
#include "Pontil/share/SharePlugin.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/share/ShareTestSupport.h"
#include "tests/support/Needs.h"

namespace pontil {
namespace share_plugin_tests {
namespace {

using namespace std::chrono_literals;
using namespace pontil::test;
namespace pt = pontil::kit_test;
using Kind = Activity::Kind;

const std::string kNameOfA = "Instance 0f1e";
const std::string kNameOfB = "Instance a1b2";

// ---------------------------------------------------------------- receiving

class SharePluginReceiving : public SharePair {};

TEST_F(SharePluginReceiving, AFileArrivesWholeAndNeverExecutable) {
    pt::writeRandomFile(folder / "source.bin", 600'017, 1);
    offerFromA(folder / "source.bin", "photo.jpg", 600'017, "t1");
    auto done = b->waitForKind(Kind::received);
    ASSERT_TRUE(done);
    auto landed = b->downloads / "photo.jpg";
    EXPECT_EQ(pt::sha256Of(landed), pt::sha256Of(folder / "source.bin"));
    EXPECT_EQ(done->title, "photo.jpg");
    EXPECT_EQ(done->detail, "Received · 600.0 kB");
    EXPECT_EQ(done->url, "file://" + landed.string());
    EXPECT_FALSE(done->progress);
    EXPECT_FALSE(b->partial("t1")) << "the record goes with the finished file";
    EXPECT_FALSE(b->hasEntry("t1"));
    EXPECT_FALSE(executable(landed));
    ASSERT_TRUE(b->files->waitForCount(1));
    EXPECT_EQ(b->files->items()[0], landed);
    auto first = b->reports->items().front();
    EXPECT_EQ(first.id, done->id) << "one row per transfer";
    EXPECT_EQ(first.detail, "Receiving from " + kNameOfA);
}

TEST_F(SharePluginReceiving, OnlyWebLinksOpenEverythingElseIsCopied) {
    struct Case {
        NetworkPacket packet;
        std::optional<std::string> opened;  // else copied as it came
        std::string title;
    } cases[] = {
        {Share::linkPacket("HTTPS://Example.com/a?b=1"), "https://Example.com/a?b=1",
         "Example.com"},
        {Share::linkPacket("http://192.168.1.2:8080/"), "http://192.168.1.2:8080/", "192.168.1.2"},
        {Share::linkPacket("mailto:someone@example.com"), std::nullopt,
         "\u201cmailto:someone@example.com\u201d"},
        {Share::linkPacket("ftp://example.com/file"), std::nullopt,
         "\u201cftp://example.com/file\u201d"},
        {Share::linkPacket("pontil-custom:thing"), std::nullopt, "\u201cpontil-custom:thing\u201d"},
        {Share::linkPacket("not a url at all"), std::nullopt, "\u201cnot a url at all\u201d"},
        {Share::textPacket("\n\nHello\nWorld"), std::nullopt, "\u201cHello\u201d"},
        {Share::textPacket("\r\n\u2028 first\u2029second"), std::nullopt, "\u201c first\u201d"},
        {Share::textPacket(""), std::nullopt, "\u201c\u201d"},
        {Share::textPacket("\n\n"), std::nullopt, "\u201c\n\n\u201d"},
    };
    size_t opened = 0, copied = 0;
    for (const auto& c : cases) {
        size_t before = b->reports->items().size();
        ASSERT_TRUE(onA->send(c.packet));
        ASSERT_TRUE(b->reports->waitForCount(before + 1));
        auto entry = b->reports->items()[before];
        std::string sent = c.packet.body.count("url") ? *c.packet.body.at("url").stringValue()
                                                      : *c.packet.body.at("text").stringValue();
        EXPECT_EQ(entry.title, c.title) << sent;
        if (c.opened) {
            EXPECT_EQ(entry.kind, Kind::link) << sent;
            EXPECT_EQ(entry.detail, "Opened from " + kNameOfA);
            EXPECT_EQ(b->workspace->opened().at(opened++), *c.opened);
        } else {
            EXPECT_EQ(entry.kind, Kind::text) << sent;
            EXPECT_EQ(entry.detail, "Copied from " + kNameOfA);
            EXPECT_EQ(b->pasteboard->strings().at(copied++), sent);
        }
    }
    EXPECT_EQ(b->workspace->opened().size(), opened);
    EXPECT_EQ(b->pasteboard->strings().size(), copied);
}

TEST_F(SharePluginReceiving, ACutFileStaysWithItsIdAndGoesWithout) {
    pt::writeRandomFile(folder / "half.bin", 500'000, 2);
    for (bool withId : {true, false}) {
        std::string name = withId ? "kept.bin" : "dropped.bin";
        std::optional<std::string> id;
        if (withId) id = "cut-1";
        offerFromA(folder / "half.bin", name, 1'000'000, id);
        auto entry = b->waitForEntry(
            [&](const Activity& a) { return a.kind == Kind::failed && a.title == name; });
        ASSERT_TRUE(entry) << name;
        auto landed = b->downloads / name;
        if (withId) {
            // Nothing asks for the rest by itself here (the plugin has no
            // queue for timers): the row leaves it to the user.
            EXPECT_EQ(entry->detail, "Paused · resumes when you try again");
            EXPECT_EQ(sizeOf(landed), 500'000);
            auto record = b->partial("cut-1");
            ASSERT_TRUE(record);
            EXPECT_EQ(record->path, landed.string());
            EXPECT_EQ(record->deviceId, kDeviceAId);
            EXPECT_EQ(record->deviceName, kNameOfA);
            EXPECT_EQ(record->total, 1'000'000);
            EXPECT_TRUE(b->hasEntry("cut-1"));
            EXPECT_TRUE(entry->canTryAgain) << "its sender is still connected";
        } else {
            EXPECT_EQ(entry->detail, "Transfer from " + kNameOfA + " stopped");
            EXPECT_FALSE(entry->canTryAgain);
            EXPECT_FALSE(std::filesystem::exists(landed));
            std::lock_guard guard(b->plugin()->lock);
            EXPECT_EQ(b->plugin()->activities.size(), 1u) << "only the paused one stays";
        }
    }
}

// Names that are taken, unsafe or links, and packets that must be refused:
// each case starts from the same Downloads and store.
TEST_F(SharePluginReceiving, NamesAreMadeSafeAndUnstorableFilesRefused) {
    auto outside = folder / "outside";
    std::filesystem::create_directories(outside);
    test::writeFile(outside / "target.txt", "outside");
    const auto& dl = b->downloads;
    test::writeFile(dl / "report.pdf", "1");
    test::writeFile(dl / "report (2).pdf", "2");
    std::filesystem::create_symlink(folder / "nowhere.txt", dl / "dangling.txt");
    std::filesystem::create_symlink(outside / "target.txt", dl / "outward.txt");
    // A paused file that holds less than the sender believes.
    pt::writeRandomFile(dl / "held.bin", 999'000, 3);
    b->store->setPartial(
        "held", TransferStore::Partial{(dl / "held.bin").string(), kDeviceAId, kNameOfA, 2'000'000,
                                       TransferStore::Clock::now() + 1h});
    b->store->setPartial(
        "foreign", TransferStore::Partial{(dl / "held.bin").string(), "someone", "Other", 1'000'500,
                                          TransferStore::Clock::now() + 1h});
    pt::writeRandomFile(folder / "src", 1000, 4);
    struct Case {
        std::string name;
        std::optional<std::string> id;
        int64_t offset;
        std::optional<std::string> landsAs;  // nothing: refused
    } cases[] = {
        {"report.pdf", std::nullopt, 0, "report (3).pdf"},
        {"..hidden", std::nullopt, 0, "hidden"},
        {"...", std::nullopt, 0, "file"},
        {"a/b\\c.txt", std::nullopt, 0, "c.txt"},
        {"dangling.txt", std::nullopt, 0, "dangling (2).txt"},
        {"outward.txt", std::nullopt, 0, "outward (2).txt"},
        {"held.bin", "held", 1'000'000, std::nullopt},
        {"foreign.bin", "foreign", 1'000'000, std::nullopt},
        {"fresh.bin", "fresh", 500, std::nullopt},
        {"huge.bin", std::nullopt, std::numeric_limits<int64_t>::max() - 10, std::nullopt},
    };
    for (const auto& c : cases) {
        size_t before = b->reports->items().size();
        offerFromA(folder / "src", c.name, 1000, c.id, c.offset);
        ASSERT_TRUE(b->reports->waitForCount(before + 1)) << c.name;
        auto entry = b->reports->items()[before];
        if (!c.landsAs) {
            EXPECT_EQ(entry.kind, Kind::failed) << c.name;
            EXPECT_EQ(entry.title, c.name);
            EXPECT_EQ(entry.detail, "We couldn't save it to Downloads");
            continue;
        }
        auto done = b->waitForEntry([&](const Activity& a) {
            return a.id == entry.id && (a.kind == Kind::received || a.kind == Kind::failed);
        });
        ASSERT_TRUE(done) << c.name;
        EXPECT_EQ(done->kind, Kind::received) << c.name;
        EXPECT_EQ(done->title, *c.landsAs);
        EXPECT_EQ(pt::sha256Of(dl / *c.landsAs), pt::sha256Of(folder / "src")) << c.name;
        EXPECT_FALSE(executable(dl / *c.landsAs));
    }
    EXPECT_EQ(test::readFile(dl / "report.pdf"), "1");
    EXPECT_FALSE(std::filesystem::exists(folder / "nowhere.txt")) << "written through a link";
    EXPECT_EQ(test::readFile(outside / "target.txt"), "outside");
    EXPECT_EQ(sizeOf(dl / "held.bin"), 999'000) << "neither truncated nor extended";
    EXPECT_TRUE(b->partial("held") && b->partial("foreign")) << "refusals keep records";
    EXPECT_FALSE(b->partial("fresh"));
}

// A name at the length limit, received again, still lands: the numbered
// copy's stem is cut (never inside a character) so the number and the
// extension fit.
TEST_F(SharePluginReceiving, ALongNameReceivedAgainIsCutToFitItsNumber) {
    const std::string e = "\u00e9";  // two bytes
    auto times = [](const std::string& piece, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += piece;
        return s;
    };
    // Copies 2 to 9 of a long name are already there.
    std::vector<std::string> nineTaken;
    for (int n = 2; n <= 9; ++n)
        nineTaken.push_back(times("b", 247) + " (" + std::to_string(n) + ").txt");
    struct Case {
        std::string name;
        std::vector<std::string> taken;
        std::string first;
        std::string next;
    } cases[] = {
        {times("a", 300) + ".txt", {}, times("a", 251) + ".txt", times("a", 247) + " (2).txt"},
        {times("b", 300) + ".txt", nineTaken, times("b", 251) + ".txt",
         times("b", 246) + " (10).txt"},
        {times(e, 150) + ".txt", {}, times(e, 125) + ".txt", times(e, 123) + " (2).txt"},
        {times("c", 300), {}, times("c", 255), times("c", 251) + " (2)"},
        // An extension that leaves no room for the number goes with the stem.
        {"d." + times("x", 300), {}, "d." + times("x", 253), "d." + times("x", 249) + " (2)"},
    };
    pt::writeRandomFile(folder / "src", 1000, 6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next.substr(c.next.size() - 9));
        ASSERT_LE(c.first.size(), 255u);
        ASSERT_LE(c.next.size(), 255u);
        for (const auto& name : c.taken) test::writeFile(b->downloads / name, "taken");
        for (const auto& landsAs : {c.first, c.next}) {
            size_t before = b->reports->items().size();
            offerFromA(folder / "src", c.name, 1000, std::nullopt);
            ASSERT_TRUE(b->reports->waitForCount(before + 1));
            auto id = b->reports->items()[before].id;
            auto done = b->waitForEntry([&](const Activity& a) {
                return a.id == id && (a.kind == Kind::received || a.kind == Kind::failed);
            });
            ASSERT_TRUE(done);
            EXPECT_EQ(done->kind, Kind::received) << done->detail;
            EXPECT_EQ(done->title, landsAs);
            EXPECT_EQ(pt::sha256Of(b->downloads / landsAs), pt::sha256Of(folder / "src"));
        }
    }
}

// A fresh home may have no Downloads yet: it is made owner-only on the first
// file; one the user has keeps its mode, and one that cannot be a folder
// refuses the file.
TEST_F(SharePluginReceiving, AMissingDownloadsFolderIsMadeForTheFirstFile) {
    enum class Start { missing, existingOpen, blockedByFile };
    struct Case {
        Start start;
        bool lands;
        std::filesystem::perms mode;
    } cases[] = {
        {Start::missing, true, std::filesystem::perms::owner_all},
        {Start::existingOpen, true, std::filesystem::perms(0755)},
        {Start::blockedByFile, false, std::filesystem::perms::none},
    };
    pt::writeRandomFile(folder / "src", 70'000, 5);
    const auto& dl = b->downloads;
    for (const auto& c : cases) {
        std::filesystem::remove_all(dl);
        if (c.start == Start::existingOpen) {
            std::filesystem::create_directory(dl);
            std::filesystem::permissions(dl, c.mode);
        } else if (c.start == Start::blockedByFile) {
            test::writeFile(dl, "not a folder");
        }
        const int number = int(c.start);
        size_t before = b->reports->items().size();
        offerFromA(folder / "src", "first.bin", 70'000, "first-" + std::to_string(number));
        ASSERT_TRUE(b->reports->waitForCount(before + 1)) << number;
        auto entry = b->reports->items()[before];
        if (!c.lands) {
            EXPECT_EQ(entry.kind, Kind::failed) << number;
            EXPECT_EQ(entry.detail, "We couldn't save it to Downloads");
            EXPECT_EQ(test::readFile(dl), "not a folder");
            continue;
        }
        auto done = b->waitForEntry([&](const Activity& a) {
            return a.id == entry.id && (a.kind == Kind::received || a.kind == Kind::failed);
        });
        ASSERT_TRUE(done) << number;
        EXPECT_EQ(done->kind, Kind::received) << number;
        EXPECT_EQ(pt::sha256Of(dl / "first.bin"), pt::sha256Of(folder / "src")) << number;
        EXPECT_EQ(std::filesystem::status(dl).permissions(), c.mode) << number;
    }
}

// A silent listener: a fetch from it stays running until its idle time-out.
class SilentPort {
  public:
    SilentPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(fd_, 8);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentPort() { ::close(fd_); }
    uint16_t port = 0;

  private:
    int fd_ = -1;
};

NetworkPacket announced(const std::string& name, int64_t size, std::optional<std::string> id,
                        uint16_t port) {
    auto packet = Share::filePacket(name, size, std::nullopt, std::move(id));
    packet.payloadSize = size;
    packet.payloadTransferInfo = JSONObject{{"port", int64_t(port)}};
    return packet;
}

TEST_F(SharePluginReceiving, ASecondWriterOfAnIdAndAGuestsIdAreNotUsed) {
    SilentPort silent;
    b->plugin()->onPacket(announced("first.bin", 10, "dup", silent.port), onB);
    auto running = b->waitForEntry([](const Activity& a) { return a.kind == Kind::receiving; });
    ASSERT_TRUE(running);
    size_t before = b->reports->items().size();
    b->plugin()->onPacket(announced("second.bin", 10, "dup", silent.port), onB);
    ASSERT_TRUE(b->reports->waitForCount(before + 1));
    auto refused = b->reports->items()[before];
    EXPECT_EQ(refused.detail, "We couldn't save it to Downloads");
    EXPECT_FALSE(std::filesystem::exists(b->downloads / "second.bin"));
    auto record = b->partial("dup");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->path, (b->downloads / "first.bin").string());

    // An unpaired sender: its transfer id is ignored, so nothing resumes.
    const std::string guestId = "9f8e7d6c5b4a39281716a5b4c3d2e1f0";
    auto guestCertificate = std::make_shared<const DeviceCertificate>(
        DeviceCertificate::generate(guestId, pt::kMadeAt));
    auto guest = make(guestId.c_str(), guestCertificate, "guest", pt::patient());
    ASSERT_NO_THROW(connectOrThrow(*guest->lan, b->announced(), kLoopback));
    ASSERT_TRUE(guest->device(0));
    auto fromGuest = b->device(1);
    ASSERT_TRUE(fromGuest && !fromGuest->isPaired());
    SilentPort other;
    b->plugin()->onPacket(announced("guest.bin", 10, "guest-id", other.port), fromGuest);
    auto entry = b->waitForEntry([](const Activity& a) { return a.title == "guest.bin"; });
    ASSERT_TRUE(entry);
    EXPECT_FALSE(b->partial("guest-id"));
    EXPECT_FALSE(b->hasEntry("guest-id"));
}

// The user moves a file of their own over a file while it is received:
// the bytes go into the file it replaced, so nothing says the file was
// received (no "Received" row, no alert). The row says the partial file is
// gone, the user's file stays as it was, and no record is left to continue
// into it.
TEST_F(SharePluginReceiving, AFileMovedOverAReceiveIsNotReceived) {
    pt::writeRandomFile(folder / "source.bin", 2'000'000, 4);
    const std::string mine(5'000, 'm');
    struct Case {
        std::string name;
        std::optional<std::string> id;
        int64_t announced;  // more than the source holds: cut short
    } cases[] = {
        {"whole-with-id.bin", "moved-1", 2'000'000},
        {"whole-without-id.bin", std::nullopt, 2'000'000},
        {"cut-with-id.bin", "moved-2", 3'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto landed = b->downloads / c.name;
        const auto mineAside = folder / "mine.tmp";
        auto moved = std::make_shared<std::atomic<bool>>(false);
        // Right after the name is taken, before any byte is written.
        b->onReport([=](const Activity& a) {
            if (a.title != c.name || a.kind != Kind::receiving || moved->exchange(true)) return;
            test::writeFile(mineAside, mine);
            std::filesystem::rename(mineAside, landed);
        });
        offerFromA(folder / "source.bin", c.name, c.announced, c.id);
        auto ended = b->waitForEntry([&](const Activity& e) {
            return e.title == c.name && (e.kind == Kind::received || e.kind == Kind::failed);
        });
        b->onReport(nullptr);
        ASSERT_TRUE(ended);
        EXPECT_TRUE(*moved);
        EXPECT_EQ(ended->kind, Kind::failed);
        EXPECT_EQ(ended->detail, "Stopped \u00B7 the partial file is gone");
        EXPECT_TRUE(ended->url.empty());
        EXPECT_TRUE(test::readFile(landed) == mine) << "the user's file as it was";
        if (c.id) {
            EXPECT_FALSE(b->partial(*c.id));
            EXPECT_FALSE(b->hasEntry(*c.id));
        }
    }
    EXPECT_TRUE(b->files->items().empty()) << "announced as saved";
}

// A transfer offered again from its first byte (its sender never saw the
// first offer taken, or its source changed) over the partial its first
// receive left lands under the name that receive took, not beside it. A
// file of the user's that took the name meanwhile stays, and the transfer
// lands beside it.
TEST_F(SharePluginReceiving, AReofferedReceiveLandsUnderItsOwnName) {
    pt::writeRandomFile(folder / "whole.bin", 300'000, 31);
    const auto whole = test::readFile(folder / "whole.bin");
    struct Case {
        std::string id;
        bool usersFile;  // at the partial's name now
        std::string lands;
    } cases[] = {
        {"again-1", false, "again-1.bin"},
        {"again-2", true, "again-2 (2).bin"},
    };
    size_t received = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto partial = b->downloads / (c.id + ".bin");
        test::writeFile(partial, whole.substr(0, 100'000));
        b->store->setPartial(
            c.id, identified(TransferStore::Partial{partial.string(), kDeviceAId, kNameOfA, 300'000,
                                                    TransferStore::Clock::now() + 1h}));
        if (c.usersFile) {
            test::writeFile(folder / "mine.tmp", "mine");
            std::filesystem::rename(folder / "mine.tmp", partial);
        }
        offerFromA(folder / "whole.bin", c.id + ".bin", 300'000, c.id);
        ASSERT_TRUE(b->files->waitForCount(++received));
        EXPECT_EQ(b->files->items().back(), b->downloads / c.lands);
        EXPECT_EQ(pt::sha256Of(b->downloads / c.lands), pt::sha256Of(folder / "whole.bin"));
        if (c.usersFile) {
            EXPECT_EQ(test::readFile(partial), "mine");
        } else {
            EXPECT_FALSE(std::filesystem::exists(b->downloads / (c.id + " (2).bin")));
        }
        EXPECT_FALSE(b->partial(c.id));
    }
}

// ---------------------------------------------------------------- sending and resuming

class SharePluginSending : public SharePair {};

TEST_F(SharePluginSending, APlainSendArrivesAndBothSidesSaySo) {
    pt::writeRandomFile(folder / "movie.mov", 1'234'567, 5);
    a->plugin()->send(folder / "movie.mov", onA);
    auto sent = a->waitForKind(Kind::sent);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->detail, "Sent to " + kNameOfB);
    EXPECT_EQ(a->reports->items().front().detail, "Sending to " + kNameOfB);
    EXPECT_TRUE(a->store->offered().empty());
    auto received = b->waitForKind(Kind::received);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->detail, "Received · 1.2 MB");
    EXPECT_EQ(pt::sha256Of(b->downloads / "movie.mov"), pt::sha256Of(folder / "movie.mov"));
    EXPECT_TRUE(b->store->partial().empty());
}

// The user moves a file of their own over a file while A sends it: B keeps
// none of A's bytes, so A must not count it sent. A's row says B did not
// keep it and offers to send it again, which brings it whole beside the
// user's file.
TEST_F(SharePluginSending, AFileMovedOverARunningReceiveIsNotCountedSent) {
    pt::writeRandomFile(folder / "movie.bin", 3'000'000, 30);
    const std::string mine(5'000, 'm');
    const auto landed = b->downloads / "movie.bin";
    auto moved = std::make_shared<std::atomic<bool>>(false);
    // Right after B took the name, before any byte is written.
    b->onReport([=, aside = folder / "mine.tmp"](const Activity& e) {
        if (e.title != "movie.bin" || e.kind != Kind::receiving || moved->exchange(true)) return;
        test::writeFile(aside, mine);
        std::filesystem::rename(aside, landed);
    });
    a->plugin()->send(folder / "movie.bin", onA);
    auto gone = b->waitForEntry(
        [](const Activity& e) { return e.title == "movie.bin" && e.kind == Kind::failed; });
    auto ended = a->waitForEntry(
        [](const Activity& e) { return e.kind == Kind::failed || e.kind == Kind::sent; });
    b->onReport(nullptr);
    ASSERT_TRUE(gone && ended);
    EXPECT_EQ(gone->detail, "Stopped \u00B7 the partial file is gone");
    EXPECT_EQ(ended->kind, Kind::failed) << ended->detail;
    EXPECT_EQ(ended->detail, "Stopped \u00B7 " + kNameOfB + " didn't keep it");
    EXPECT_EQ(RecentRow::trailing(*ended), RecentRow::Trailing::sendAgain);
    EXPECT_EQ(a->store->offered().size(), 1u) << "still A's to send";

    a->plugin()->tryAgain(ended->id);
    auto sent = a->waitForKind(Kind::sent);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->id, ended->id) << "the same row";
    ASSERT_TRUE(b->files->waitForCount(1));
    EXPECT_EQ(b->files->items()[0], b->downloads / "movie (2).bin");
    EXPECT_EQ(pt::sha256Of(b->files->items()[0]), pt::sha256Of(folder / "movie.bin"));
    EXPECT_TRUE(test::readFile(landed) == mine) << "the user's file as it was";
}

// A plain send drops the records whose time is up, and nothing else: the
// partial file of an expired receive stays until the next start.
TEST_F(SharePluginSending, ASendDropsExpiredRecordsButLeavesTheirFiles) {
    const auto now = TransferStore::Clock::now();
    test::writeFile(a->downloads / "old.bin", "part");
    test::writeFile(a->downloads / "recent.bin", "part");
    a->store->setPartial("old", TransferStore::Partial{(a->downloads / "old.bin").string(),
                                                       kDeviceBId, kNameOfB, 10, now - 1s});
    a->store->setPartial("recent", TransferStore::Partial{(a->downloads / "recent.bin").string(),
                                                          kDeviceBId, kNameOfB, 10, now + 1h});
    a->store->setOffered("gone", TransferStore::Offered{(folder / "gone.bin").string(), kDeviceBId,
                                                        kNameOfB, now - 1s});
    pt::writeRandomFile(folder / "note.txt", 1000, 7);
    a->plugin()->send(folder / "note.txt", onA);
    ASSERT_TRUE(a->waitForKind(Kind::sent));
    EXPECT_TRUE(std::filesystem::exists(a->downloads / "old.bin"));
    EXPECT_TRUE(std::filesystem::exists(a->downloads / "recent.bin"));
    auto partial = a->store->partial();
    EXPECT_FALSE(partial.contains("old"));
    EXPECT_TRUE(partial.contains("recent"));
    EXPECT_TRUE(a->store->offered().empty());
}

// B holds the first part of a file from A, both sides on record, as after a
// cut; pairing again continues it.
// More files at once than A has payload ports: the sends beyond wait for a
// port, say so, and each is offered as one frees; every file arrives.
TEST_F(SharePluginSending, SendsBeyondTheFreePortsWaitForOne) {
    b->takesShares = false;  // B's side is the test's: it fetches each offer
    const auto ports = *a->payloadPorts;
    const size_t count = size_t(ports.upper - ports.lower + 1) + 3;
    for (size_t i = 0; i < count; ++i) {
        const auto file = folder / ("f" + std::to_string(i) + ".bin");
        pt::writeRandomFile(file, 1000, 30 + i);
        a->plugin()->send(file, onA);
    }
    size_t waiting = 0;
    for (const auto& e : a->reports->items())
        if (e.detail == "Waiting to send to " + kNameOfB) ++waiting;
    EXPECT_GE(waiting, 3u);
    for (size_t fetched = 0; fetched < count; ++fetched) {
        ASSERT_TRUE(b->received.waitUntil([&](const std::vector<NetworkPacket>& all) {
            return Instance::countOf(all, PacketType::shareRequest) > fetched;
        })) << fetched
            << " of " << count << " offered";
        std::vector<NetworkPacket> shares;
        for (const auto& p : b->received.items())
            if (p.type == PacketType::shareRequest) shares.push_back(p);
        pt::Outcome outcome;
        int out = pt::openWrite(folder / "fetched.bin");
        onB->receivePayload(shares[fetched], out, nullptr, outcome.completion());
        EXPECT_EQ(outcome.get(), "");
        ::close(out);
    }
    EXPECT_TRUE(a->reports->waitUntil([&](const std::vector<Activity>& all) {
        return size_t(std::count_if(all.begin(), all.end(), [](const Activity& e) {
                   return e.kind == Kind::sent;
               })) == count;
    }));
    for (const auto& e : a->reports->items())
        EXPECT_NE(e.kind, Kind::failed) << e.title << ": " << e.detail;
}

class SharePluginResume : public SharePair {
  protected:
    // The record of `source` offered to B, as a send leaves it: its size
    // and time as they stand now.
    TransferStore::Offered offeredSource() const {
        struct stat info {};
        ::stat(source.c_str(), &info);
        TransferStore::Offered offer{source.string(), kDeviceBId, kNameOfB,
                                     TransferStore::Clock::now() + 1h};
        offer.size = info.st_size;
        offer.modifiedNanos = int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        return offer;
    }
    void recordCut(const std::string& id, int64_t have, bool sameSource = true) {
        pt::writeRandomFile(source, 1'000'000, 6);
        const auto offer = offeredSource();
        a->store->setOffered(id, offer);
        std::string bytes = test::readFile(source).substr(0, size_t(have));
        test::writeFile(b->downloads / "doc.bin", bytes);
        b->store->setPartial(id, identified(TransferStore::Partial{
                                     (b->downloads / "doc.bin").string(), kDeviceAId, kNameOfA,
                                     1'000'000, TransferStore::Clock::now() + 1h}));
        if (sameSource) return;
        // Edited later: the same size, new bytes, a newer time.
        pt::writeRandomFile(source, 1'000'000, 7);
        struct timespec times[2] = {{0, UTIME_OMIT},
                                    {time_t(*offer.modifiedNanos / 1'000'000'000 + 60),
                                     long(*offer.modifiedNanos % 1'000'000'000)}};
        ::utimensat(AT_FDCWD, source.c_str(), times, 0);
    }
    // The share packets B got, in order.
    std::vector<NetworkPacket> sharesOnB() {
        std::vector<NetworkPacket> out;
        for (const auto& p : b->received.items())
            if (p.type == PacketType::shareRequest) out.push_back(p);
        return out;
    }
    std::filesystem::path source = folder / "doc.bin";
};

// Pairing again asks for the rest from the partial's size; a partial that
// is gone asks from 0 and the file is received anew under the same name.
TEST_F(SharePluginResume, PairingAgainContinuesFromThePartialsSize) {
    struct Case {
        std::string id;
        bool partialGone;
        int64_t asked;
    } cases[] = {{"r1", false, 400'000}, {"r1b", true, 0}};
    for (const auto& c : cases) {
        size_t before = sharesOnB().size();
        recordCut(c.id, 400'000);
        if (c.partialGone) std::filesystem::remove(b->downloads / "doc.bin");
        b->plugin()->onPaired(onB);
        ASSERT_TRUE(b->files->waitForCount(before + 1)) << c.id;
        auto received = b->reports->items().back();
        EXPECT_EQ(received.kind, Kind::received) << c.id;
        EXPECT_EQ(received.detail, "Received · 1.0 MB") << "the whole file, not the last part";
        EXPECT_EQ(b->files->items().back(), b->downloads / "doc.bin");
        EXPECT_EQ(pt::sha256Of(b->downloads / "doc.bin"), pt::sha256Of(source)) << c.id;
        auto shares = sharesOnB();
        ASSERT_EQ(shares.size(), before + 1);
        EXPECT_EQ(shares.back().body.count("pontil.offset"), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(shares.back().body.at("pontil.offset"), JSONValue(c.asked));
        }
        EXPECT_EQ(shares.back().payloadSize, 1'000'000 - c.asked);
        ASSERT_TRUE(a->waitForEntry([&](const Activity& e) {
            return e.kind == Kind::sent && !a->hasEntry(c.id) && a->store->offered().empty();
        })) << c.id;
        EXPECT_TRUE(b->store->partial().empty());
    }
    EXPECT_EQ(a->reports->items().front().detail, "Resuming to " + kNameOfB);
}

TEST_F(SharePluginResume, AChangedSourceArrivesWhole) {
    recordCut("r2", 400'000, false);
    b->plugin()->onPaired(onB);
    auto received = b->waitForKind(Kind::received);
    ASSERT_TRUE(received);
    EXPECT_EQ(sharesOnB().at(0).body.count("pontil.offset"), 0u) << "sent again from 0";
    ASSERT_TRUE(b->files->waitForCount(1));
    auto landed = b->files->items()[0];
    EXPECT_EQ(landed, b->downloads / "doc.bin") << "under the name its first receive took";
    EXPECT_EQ(received->url, "file://" + (b->downloads / "doc.bin").string());
    EXPECT_EQ(pt::sha256Of(landed), pt::sha256Of(source));
    EXPECT_FALSE(std::filesystem::exists(b->downloads / "doc (2).bin"));
    EXPECT_TRUE(b->store->partial().empty());
}

// A restart B never fetched (its packet lost with the link, or a second
// request from B's old partial already on its way) leaves B holding the old
// bytes: asking again from them starts over again rather than continuing
// them with the new ones. Once B fetches the restart, its new partial
// continues.
TEST_F(SharePluginResume, OnlyAFetchedRestartLetsTheNewBytesContinue) {
    b->takesShares = false;  // B's side is the test's: it asks and fetches
    recordCut("r4", 400'000);
    // Edited since: larger than loopback buffers hold, so that a fetch cut
    // early stops the send.
    constexpr int64_t kEdited = 64 << 20;
    pt::writeRandomFile(source, kEdited, 7);
    auto ask = [&](int64_t offset) -> std::optional<NetworkPacket> {
        size_t before = sharesOnB().size();
        if (!onB->send(Share::resumePacket("r4", offset))) return std::nullopt;
        if (!b->received.waitUntil([&](const std::vector<NetworkPacket>& all) {
                return Instance::countOf(all, PacketType::shareRequest) > before;
            }))
            return std::nullopt;
        return sharesOnB().back();
    };
    for (int time = 1; time <= 2; ++time) {
        auto packet = ask(400'000);
        ASSERT_TRUE(packet) << time;
        EXPECT_EQ(packet->body.count("pontil.offset"), 0u) << "asked time " << time;
        EXPECT_EQ(packet->payloadSize, kEdited) << "asked time " << time;
    }
    // B fetches the latest restart and is cut after its first bytes: its
    // disk is full, and it stays connected.
    pt::Outcome fetched;
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    onB->receivePayload(sharesOnB().back(), full, nullptr, fetched.completion());
    EXPECT_NE(fetched.get(), "");
    ::close(full);
    ASSERT_TRUE(a->waitForEntry([](const Activity& e) {
        return e.kind == Kind::failed && e.detail == "Stopped · " + kNameOfB + " didn't keep it";
    }));
    auto packet = ask(300'000);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->body.at("pontil.offset"), JSONValue(300'000));
    EXPECT_EQ(packet->payloadSize, kEdited - 300'000);
}

TEST_F(SharePluginResume, RequestsAreAnsweredOnlyForTheirDevicesOwnTransfers) {
    b->takesShares = false;  // B's side is the test's: it asks and watches
    pt::writeRandomFile(source, 1000, 8);
    struct stat info {};
    ::stat(source.c_str(), &info);
    auto record = [&](const std::string& device) {
        TransferStore::Offered offer{source.string(), device, "X",
                                     TransferStore::Clock::now() + 1h};
        offer.size = info.st_size;
        offer.modifiedNanos = int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        return offer;
    };
    a->store->setOffered("mine", record(kDeviceBId));
    a->store->setOffered("theirs", record("someone-else"));
    struct Case {
        std::string id;
        int64_t offset;
        std::optional<int64_t> sentOffset;  // nothing: no packet
        int64_t payload;
    } cases[] = {
        {"theirs", 0, std::nullopt, 0}, {"unknown", 0, std::nullopt, 0}, {"mine", 0, 0, 1000},
        {"mine", 250, 250, 750},        {"mine", 5000, 1000, 0},
    };
    size_t answered = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(onB->send(Share::resumePacket(c.id, c.offset)));
        if (!c.sentOffset) continue;
        ASSERT_TRUE(b->received.waitUntil([&](const std::vector<NetworkPacket>& all) {
            return Instance::countOf(all, PacketType::shareRequest) > answered;
        })) << c.id
            << " " << c.offset;
        auto shares = sharesOnB();
        ASSERT_EQ(shares.size(), answered + 1) << "no answer to a foreign or unknown id";
        auto packet = shares[answered++];
        EXPECT_EQ(packet.body.at("pontil.transferId"), JSONValue("mine"));
        if (*c.sentOffset == 0)
            EXPECT_EQ(packet.body.count("pontil.offset"), 0u);
        else
            EXPECT_EQ(packet.body.at("pontil.offset"), JSONValue(*c.sentOffset));
        EXPECT_EQ(packet.payloadSize, c.payload) << c.offset;
        EXPECT_EQ(packet.body.at("totalPayloadSize"), JSONValue(1000));
    }
    EXPECT_EQ(a->store->offered().size(), 2u);
}

// B asks to resume one stopped send a hundred times a second. Each request
// replaces the offer before it, so the transfer holds one port, and a file
// the user sends meanwhile gets one of its own and arrives whole.
TEST_F(SharePluginResume, RequestsInAFloodHoldOneOfferAndTheUsersSendGoesThrough) {
    b->takesShares = false;  // B's side is the test's: it asks and fetches
    recordCut("r5", 400'000);
    pt::writeRandomFile(folder / "mine.bin", 300'000, 12);
    auto isResumed = [](const NetworkPacket& p) {
        return p.body.at("pontil.transferId") == JSONValue("r5");
    };
    pt::Repeating flood([&] { onB->send(Share::resumePacket("r5", 400'000)); }, 10ms);
    ASSERT_TRUE(b->received.waitUntil(
        [](const auto& all) { return Instance::countOf(all, PacketType::shareRequest) >= 20; }));

    a->plugin()->send(folder / "mine.bin", onA);
    std::optional<NetworkPacket> mine;
    ASSERT_TRUE(b->received.waitUntil([&](const std::vector<NetworkPacket>& all) {
        for (const auto& p : all)
            if (p.type == PacketType::shareRequest && !isResumed(p)) return mine = p, true;
        return false;
    })) << "the user's send was never offered";
    pt::Outcome fetched;
    int out = pt::openWrite(folder / "fetched.bin");
    onB->receivePayload(*mine, out, nullptr, fetched.completion());
    EXPECT_EQ(fetched.get(), "");
    ::close(out);
    EXPECT_EQ(pt::sha256Of(folder / "fetched.bin"), pt::sha256Of(folder / "mine.bin"));
    EXPECT_TRUE(a->waitForEntry(
        [](const Activity& e) { return e.kind == Kind::sent && e.title == "mine.bin"; }));

    // Once the requests stop, the last one's offer is the only one listening.
    flood.stop();
    auto listening = [&] { return pt::portsTaken(*a->payloadPorts); };
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (listening() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(listening(), 1);
}

// A phone fetches a resumed offer, which frees its port, and the user's
// next send takes that port. The phone's next request for the same transfer
// replaces the offer it is fetching: that offer alone is left alone, and the
// user's send listening on its old port is not withdrawn, so the phone
// fetches the user's own file from it.
TEST_F(SharePluginResume, ReplacingAFetchedOfferLeavesTheSendOnItsPort) {
    b->takesShares = false;  // B's side is the test's: it asks and fetches
    recordCut("r7", 0);
    pt::writeRandomFile(folder / "mine.bin", 300'000, 15);
    auto sharesFor = [](const std::vector<NetworkPacket>& all, const std::string& id) {
        std::vector<NetworkPacket> found;
        for (const auto& p : all)
            if (p.type == PacketType::shareRequest && p.body.count("pontil.transferId") &&
                p.body.at("pontil.transferId") == JSONValue(id))
                found.push_back(p);
        return found;
    };
    auto waitForShares = [&](const std::string& id, size_t n) {
        return b->received.waitUntil(
            [&](const std::vector<NetworkPacket>& all) { return sharesFor(all, id).size() >= n; });
    };
    ASSERT_TRUE(onB->send(Share::resumePacket("r7", 0)));
    ASSERT_TRUE(waitForShares("r7", 1));
    const uint16_t resumed = *sharesFor(b->received.items(), "r7")[0].payloadPort();

    // The phone connects and takes the handshake, then reads nothing, so
    // the upload has not moved a byte when the next request comes.
    const auto pem = folder / "b.pem";
    {
        std::ofstream der(folder / "b.der", std::ios::binary);
        const auto& bytes = certificateB()->certificateDER();
        der.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ASSERT_EQ(std::system(("openssl x509 -inform DER -in " + (folder / "b.der").string() +
                           " -out " + pem.string())
                              .c_str()),
              0);
    std::ofstream(folder / "b.key") << certificateB()->privateKeyPEM();
    // Started without this process's descriptors: an inherited copy of the
    // offer's listener would keep its port listening.
    ChildProcess phone({"/usr/bin/python3", "-c",
                        "import os, sys; os.closerange(3, 1 << 16); os.execv(sys.argv[1], "
                        "sys.argv[1:])",
                        "/usr/bin/timeout", "150", "/usr/bin/python3",
                        std::string(PONTIL_TEST_SCRIPTS) + "/payload_peer.py", "hold", pem.string(),
                        (folder / "b.key").string(), std::to_string(resumed), "120"});
    ASSERT_EQ(phone.readLine(), std::optional<std::string>("connected")) << phone.transcript();
    ASSERT_TRUE(pt::portFree(resumed, 30s)) << "the phone's connection left the port listening";

    // The user's send gets that port: the others of the range are taken.
    std::vector<int> taken;
    for (uint32_t port = a->payloadPorts->lower; port <= a->payloadPorts->upper; ++port)
        if (port != resumed) taken.push_back(pt::holdPort(uint16_t(port)));
    a->plugin()->send(folder / "mine.bin", onA);
    std::optional<NetworkPacket> mine;
    ASSERT_TRUE(b->received.waitUntil([&](const std::vector<NetworkPacket>& all) {
        for (const auto& p : all)
            if (p.type == PacketType::shareRequest && p.body.count("filename") &&
                p.body.at("filename") == JSONValue("mine.bin"))
                return mine = p, true;
        return false;
    })) << "the user's send was never offered";
    ASSERT_EQ(mine->payloadPort(), resumed) << "the user's send took another port";
    for (int fd : taken)
        if (fd >= 0) ::close(fd);

    ASSERT_TRUE(onB->send(Share::resumePacket("r7", 0)));
    ASSERT_TRUE(waitForShares("r7", 2));
    pt::Outcome fetched;
    int out = pt::openWrite(folder / "fetched.bin");
    onB->receivePayload(*mine, out, nullptr, fetched.completion());
    EXPECT_EQ(fetched.get(), "");
    ::close(out);
    EXPECT_EQ(pt::sha256Of(folder / "fetched.bin"), pt::sha256Of(folder / "mine.bin"));
    EXPECT_TRUE(a->waitForEntry(
        [](const Activity& e) { return e.kind == Kind::sent && e.title == "mine.bin"; }));
}

// A device has a few resumed offers open at once, however many stopped
// sends it asks for; asking again for one of them still replaces it. The
// requests beyond wait, and each is answered as an offer ends.
TEST_F(SharePluginResume, ADeviceHasAFewResumedOffersAtOnceAndTheRestWait) {
    b->takesShares = false;  // B's side is the test's: it asks and fetches
    pt::writeRandomFile(source, 1000, 18);
    const auto offer = offeredSource();
    const std::vector<std::string> ids = {"c1", "c2", "c3", "c4", "c5", "c6"};
    for (const auto& id : ids) a->store->setOffered(id, offer);
    auto answers = [&](size_t count) {
        return b->received.waitUntil([&](const std::vector<NetworkPacket>& all) {
            return Instance::countOf(all, PacketType::shareRequest) >= count;
        });
    };
    auto askAndWait = [&](const std::vector<std::string>& asked, size_t count) {
        for (const auto& id : asked) EXPECT_TRUE(onB->send(Share::resumePacket(id, 0)));
        return answers(count);
    };
    auto answered = [&] {
        std::vector<std::string> out;
        for (const auto& p : sharesOnB())
            out.push_back(*p.body.at("pontil.transferId").stringValue());
        return out;
    };
    ASSERT_TRUE(askAndWait({"c1", "c2", "c3", "c4"}, 4));
    // Requests are taken in order: once c1's second answer is here, the two
    // before it were decided.
    ASSERT_TRUE(askAndWait({"c5", "c6", "c1"}, 5));
    auto first = answered();
    // Answers go out as each offer is made, in any order.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"c1", "c1", "c2", "c3", "c4"}));

    // B fetches c2's offer, then c3's: each that ends lets one waiting
    // request through, oldest first.
    for (const auto& [fetched, next] : {std::pair{"c2", "c5"}, std::pair{"c3", "c6"}}) {
        SCOPED_TRACE(fetched);
        const size_t before = sharesOnB().size();
        std::optional<NetworkPacket> packet;
        for (const auto& p : sharesOnB())
            if (p.body.at("pontil.transferId") == JSONValue(fetched)) packet = p;
        ASSERT_TRUE(packet);
        pt::Outcome outcome;
        int out = pt::openWrite(folder / "fetched.bin");
        onB->receivePayload(*packet, out, nullptr, outcome.completion());
        EXPECT_EQ(outcome.get(), "");
        ::close(out);
        ASSERT_TRUE(answers(before + 1)) << "the waiting request was never answered";
        EXPECT_EQ(answered().back(), next);
    }
}

// A paused receive whose partial file the user replaced by a file of their
// own under the same name: neither a reconnect nor "Try again" adds to it.
// The record goes, the file stays as the user made it, the row says the
// partial is gone, and nothing is asked of the sender.
TEST_F(SharePluginResume, AReplacedPartialIsNeverContinued) {
    struct Case {
        std::string id;
        bool clicked;  // "Try again", else a reconnect
    } cases[] = {{"g1", false}, {"g2", true}};
    const std::string mine(20'000, 'u');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        recordCut(c.id, 400'000);
        std::filesystem::remove(b->downloads / "doc.bin");
        test::writeFile(b->downloads / "doc.bin", mine);
        const size_t from = b->reports->items().size();
        if (c.clicked) {
            Activity paused;
            paused.kind = Kind::failed;
            paused.title = "doc.bin";
            paused.canTryAgain = true;
            {
                auto plugin = b->plugin();
                std::lock_guard guard(plugin->lock);
                plugin->activities[c.id] = paused;
            }
            b->plugin()->tryAgain(paused.id);
        } else {
            b->plugin()->onPaired(onB);
        }
        std::optional<Activity> ended;
        ASSERT_TRUE(b->reports->waitUntil([&](const std::vector<Activity>& all) {
            for (size_t i = from; i < all.size(); ++i)
                if (all[i].kind == Kind::received || all[i].detail.starts_with("Stopped"))
                    return ended = all[i], true;
            return false;
        }));
        EXPECT_EQ(ended->detail, "Stopped \u00B7 the partial file is gone");
        EXPECT_EQ(sizeOf(b->downloads / "doc.bin"), 20'000);
        EXPECT_TRUE(test::readFile(b->downloads / "doc.bin") == mine)
            << "the user's file as it was";
        EXPECT_FALSE(b->partial(c.id));
        EXPECT_FALSE(b->hasEntry(c.id));
        ASSERT_TRUE(bSentAllBefore());
        for (const auto& p : a->received.items())
            EXPECT_FALSE(p.type == PacketType::shareResume &&
                         p.body.at("transferId") == JSONValue(c.id))
                << "asked the sender for the rest";
    }
}

// A resume sends only the file that was offered. Once the path holds
// another file (through a link, renamed over it, or made anew after the
// offered one was deleted, on the inode number it freed) the request is
// refused and the record goes; the unchanged file is answered from the
// offset asked, and the same file edited since starts over.
TEST_F(SharePluginResume, AResumeSendsOnlyTheFileThatWasOffered) {
    b->takesShares = false;  // B's side is the test's: it asks and watches
    pt::writeRandomFile(folder / "other.bin", 50'000, 14);
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&, const std::string& id)> change;
        std::optional<int64_t> answeredFrom;  // nothing: refused
        int64_t payload;
    } cases[] = {
        {"unchanged.bin", [](const std::filesystem::path&, const std::string&) {}, 1000, 19'000},
        {"edited.bin",
         [](const std::filesystem::path& file, const std::string&) {
             pt::writeRandomFile(file, 30'000, 19);
         },
         0, 30'000},
        {"linked.bin",
         [&](const std::filesystem::path& file, const std::string&) {
             std::filesystem::remove(file);
             std::filesystem::create_symlink(folder / "other.bin", file);
         },
         std::nullopt, 0},
        {"replaced.bin",
         [&](const std::filesystem::path& file, const std::string&) {
             pt::writeRandomFile(folder / "new.bin", 20'000, 15);
             std::filesystem::rename(folder / "new.bin", file);
         },
         std::nullopt, 0},
        // The file system hands the freed inode number to the next file
        // (ext4 mostly does at once); where it gave another, the record is
        // pointed at the new file's number, as if it had.
        {"reborn.bin",
         [&](const std::filesystem::path& file, const std::string& id) {
             auto inodeOf = [](const std::filesystem::path& f) {
                 struct stat info {};
                 ::stat(f.c_str(), &info);
                 return std::pair{int64_t(info.st_dev), int64_t(info.st_ino)};
             };
             const auto offered = inodeOf(file);
             for (int tries = 0; tries < 50; ++tries) {
                 std::filesystem::remove(file);
                 pt::writeRandomFile(file, 20'000, 23);
                 if (inodeOf(file) == offered) break;
             }
             auto record = a->store->offered().at(id);
             std::tie(*record.device, *record.inode) = inodeOf(file);
             a->store->setOffered(id, record);
         },
         std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / c.name;
        pt::writeRandomFile(file, 20'000, 16);
        size_t before = sharesOnB().size();
        a->plugin()->send(file, onA);
        ASSERT_TRUE(b->received.waitUntil([&](const std::vector<NetworkPacket>& all) {
            return Instance::countOf(all, PacketType::shareRequest) > before;
        }));
        const auto id = *sharesOnB().back().body.at("pontil.transferId").stringValue();
        c.change(file, id);
        ASSERT_TRUE(onB->send(Share::resumePacket(id, 1000)));
        if (c.answeredFrom) {
            ASSERT_TRUE(b->received.waitUntil([&](const std::vector<NetworkPacket>& all) {
                return Instance::countOf(all, PacketType::shareRequest) > before + 1;
            }));
            const auto answer = sharesOnB().back();
            if (*c.answeredFrom == 0) {
                EXPECT_EQ(answer.body.count("pontil.offset"), 0u);
            } else {
                EXPECT_EQ(answer.body.at("pontil.offset"), JSONValue(*c.answeredFrom));
            }
            EXPECT_EQ(answer.payloadSize, c.payload);
            continue;
        }
        auto refused = a->waitForEntry([&](const Activity& e) {
            return e.title == c.name && e.kind == Kind::failed && !a->store->offered().contains(id);
        });
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->detail, "Couldn't finish sending to " + kNameOfB);
        EXPECT_EQ(sharesOnB().size(), before + 1) << "nothing of the file now at the path";
    }
}

// A's resumed offers run on a pool of one thread, which the test can hold
// with a gate: an answer stays "starting" (queued, not yet offered) as long
// as the test likes. The pool is a base so it outlives both instances, whose
// plugins point at it.
struct HeldWorkers {
    HeldWorkers() {
        pool.submit([open = opened.get_future().share()] { open.wait(); });
    }
    ~HeldWorkers() { release(); }
    void release() {
        if (!released.exchange(true)) opened.set_value();
    }
    // Whatever was queued before this has run.
    bool drain() {
        auto done = std::make_shared<std::promise<void>>();
        auto ran = done->get_future();
        pool.submit([done] { done->set_value(); });
        return ran.wait_for(60s) == std::future_status::ready;
    }
    std::promise<void> opened;
    std::atomic<bool> released{false};
    WorkerPool pool{1};
};

// Both computers reconnect at once: B asks to resume on the first link, the
// second link takes its place and B asks again on it. The answer that counts
// is the one on the link that stays.
class SharePluginResumeRace : public HeldWorkers, public SharePluginResume {
  protected:
    void beforeStart(ShareInstance& instance) override {
        if (instance.id == kDeviceAId) instance.plugin()->surroundings.workers = &pool;
    }
    // Waits until A's plugin has taken `count` resume requests.
    bool aGotRequests(size_t count) {
        return a->received.waitUntil([&](const std::vector<NetworkPacket>& all) {
            return Instance::countOf(all, PacketType::shareResume) >= count;
        });
    }
};

// The order the user gave waiting sends in: A's offers of waiting sends
// run on the held pool, so a port can come free while they still wait.
class SharePluginSendOrder : public HeldWorkers, public SharePair {
  protected:
    void beforeStart(ShareInstance& instance) override {
        if (instance.id == kDeviceAId) instance.plugin()->surroundings.workers = &pool;
    }
    // The names of the files offered to B, in the order their packets came.
    std::vector<std::string> offeredToB() {
        std::vector<std::string> names;
        for (const auto& p : b->received.items())
            if (p.type == PacketType::shareRequest)
                names.push_back(p.body.at("filename").stringValue().value_or(""));
        return names;
    }
};

// Sends beyond the free ports wait, and leave in the order the user gave
// them: a port that frees goes to the first of them, never to a send the
// user made later; every file arrives.
TEST_F(SharePluginSendOrder, WaitingSendsLeaveInTheUsersOrder) {
    b->takesShares = false;  // B's side is the test's: it fetches each offer
    const auto ports = *a->payloadPorts;
    const size_t free = size_t(ports.upper - ports.lower + 1);
    std::vector<std::string> order;
    auto sendNamed = [&](const std::string& name) {
        pt::writeRandomFile(folder / name, 1000, 40 + int(order.size()));
        order.push_back(name);
        a->plugin()->send(folder / name, onA);
    };
    for (size_t i = 0; i < free + 3; ++i) sendNamed("f" + std::to_string(i) + ".bin");
    auto fetch = [&](size_t at) {
        EXPECT_TRUE(b->received.waitUntil([&](const std::vector<NetworkPacket>& all) {
            return Instance::countOf(all, PacketType::shareRequest) > at;
        })) << at
            << " offered";
        std::vector<NetworkPacket> shares;
        for (const auto& p : b->received.items())
            if (p.type == PacketType::shareRequest) shares.push_back(p);
        if (shares.size() <= at) return;
        pt::Outcome outcome;
        int out = pt::openWrite(folder / "fetched.bin");
        onB->receivePayload(shares[at], out, nullptr, outcome.completion());
        EXPECT_EQ(outcome.get(), "");
        ::close(out);
    };
    // B takes the first: its port is free while the waiting sends are held.
    fetch(0);
    sendNamed("later.bin");
    release();
    for (size_t at = 1; at < order.size(); ++at) fetch(at);
    EXPECT_EQ(offeredToB(), order);
    EXPECT_TRUE(a->reports->waitUntil([&](const std::vector<Activity>& all) {
        return size_t(std::count_if(all.begin(), all.end(), [](const Activity& e) {
                   return e.kind == Kind::sent;
               })) == order.size();
    }));
}

struct RaceCase {
    std::string name;
    bool answerOfferedFirst;  // the first answer went out before the second request
    bool aCloses;             // A drops link 1 (it kept the other), else B (replaced)
    // B asks on link 2 while link 1 is still up, before A has taken link 2.
    bool askedBeforeTheCut = false;
};
const RaceCase kRaceCases[] = {
    {"StartingAnswerBReplacedLink1", false, false},
    {"StartingAnswerAKeptLink2", false, true},
    {"UnfetchedOfferOnLink1", true, false},
    {"SecondRequestBeforeLink2WasKept", false, true, true},
};
class SharePluginResumeRaceCases : public SharePluginResumeRace,
                                   public ::testing::WithParamInterface<RaceCase> {};

// B asks on link 1; link 2 comes up, link 1 closes, both sides take link 2
// and B asks again on it (or already did, before A took link 2). B's file
// arrives whole on link 2.
TEST_P(SharePluginResumeRaceCases, TheRequestOnTheKeptLinkIsAnswered) {
    const auto& c = GetParam();
    recordCut("r9", 400'000);
    b->plugin()->onPaired(onB);
    ASSERT_TRUE(aGotRequests(1));

    connect(*b, *a, 1);
    auto onA2 = a->device(1), onB2 = b->device(1);
    ASSERT_TRUE(onA2 && onB2);
    if (c.askedBeforeTheCut) {
        b->plugin()->onPaired(onB2);
        ASSERT_TRUE(aGotRequests(2));
    }
    (c.aCloses ? onA : onB)->link()->close("link 2 took its place");
    ASSERT_TRUE(a->disconnected.waitForCount(1));
    if (c.answerOfferedFirst) {
        release();
        ASSERT_TRUE(drain());
    }
    a->plugin()->onPaired(onA2);
    if (!c.askedBeforeTheCut) {
        b->plugin()->onPaired(onB2);
        ASSERT_TRUE(aGotRequests(2));
    }
    release();

    ASSERT_TRUE(b->files->waitForCount(1)) << "the file never arrived";
    EXPECT_EQ(b->files->items()[0], b->downloads / "doc.bin");
    EXPECT_EQ(pt::sha256Of(b->downloads / "doc.bin"), pt::sha256Of(source));
    EXPECT_TRUE(b->store->partial().empty());
    EXPECT_TRUE(a->waitForEntry([&](const Activity& e) {
        return e.kind == Kind::sent && !a->hasEntry("r9") && a->store->offered().empty();
    }));
}

INSTANTIATE_TEST_SUITE_P(Cuts, SharePluginResumeRaceCases, ::testing::ValuesIn(kRaceCases),
                         [](const auto& info) { return info.param.name; });

// The mirror order: A already answered B's request on link 2 when a late
// request from B's old link 1 comes in. That link is not the one A keeps,
// so the late request is left unanswered and B fetches the good offer.
TEST_F(SharePluginResumeRace, ALateRequestOnTheOldLinkLeavesTheGoodOffer) {
    b->takesShares = false;  // B's side is the test's: it asks and fetches
    release();
    recordCut("r9", 400'000);
    connect(*b, *a, 1);
    auto onA2 = a->device(1), onB2 = b->device(1);
    ASSERT_TRUE(onA2 && onB2);
    a->plugin()->onPaired(onA2);
    ASSERT_TRUE(onB2->send(Share::resumePacket("r9", 400'000)));
    ASSERT_TRUE(b->received.waitUntil([](const std::vector<NetworkPacket>& all) {
        return Instance::countOf(all, PacketType::shareRequest) >= 1;
    }));
    const auto good = sharesOnB().at(0);

    ASSERT_TRUE(onB->send(Share::resumePacket("r9", 400'000)));
    ASSERT_TRUE(bSentAllBefore());
    ASSERT_TRUE(drain()) << "whatever A started for the late request has run";
    // Whatever A sent on link 1 by now has reached B once this marker has.
    ASSERT_TRUE(onA->send(NetworkPacket(PacketType::ping, {{"message", "late"}})));
    ASSERT_TRUE(b->received.waitUntil([](const std::vector<NetworkPacket>& all) {
        return std::any_of(all.begin(), all.end(), [](const NetworkPacket& p) {
            return p.type == PacketType::ping && p.body.at("message") == JSONValue("late");
        });
    }));
    onB->link()->close("link 2 took its place");
    ASSERT_TRUE(a->disconnected.waitForCount(1));

    pt::Outcome fetched;
    int out = pt::openWrite(folder / "fetched.bin");
    onB2->receivePayload(good, out, nullptr, fetched.completion());
    EXPECT_EQ(fetched.get(), "");
    ::close(out);
    EXPECT_EQ(test::readFile(folder / "fetched.bin"), test::readFile(source).substr(400'000));
    EXPECT_TRUE(a->waitForEntry([](const Activity& e) { return e.kind == Kind::sent; }));
    EXPECT_EQ(sharesOnB().size(), 1u) << "the late request was answered too";
}

class SharePluginAttempts : public SharePair {
  protected:
    void SetUp() override {
        auto t = pt::patient();
        t.offer = 3s;
        start(t);
    }
};

TEST_F(SharePluginAttempts, AnOldAttemptThatEndsLateChangesNothing) {
    b->takesShares = false;  // nobody fetches the first attempt
    pt::writeRandomFile(folder / "f.bin", 100'000, 9);
    a->plugin()->send(folder / "f.bin", onA);
    ASSERT_TRUE(b->received.waitUntil(
        [](const auto& all) { return Instance::countOf(all, PacketType::shareRequest) == 1; }));
    auto first = b->received.items().back();
    auto id = *first.body.at("pontil.transferId").stringValue();
    // The receiver asks again while the first offer still waits; the second
    // attempt is fetched and completes.
    ASSERT_TRUE(onB->send(Share::resumePacket(id, 0)));
    ASSERT_TRUE(b->received.waitUntil(
        [](const auto& all) { return Instance::countOf(all, PacketType::shareRequest) == 2; }));
    auto second = b->received.items().back();
    pt::Outcome fetched;
    int out = pt::openWrite(folder / "fetched.bin");
    onB->receivePayload(second, out, nullptr, fetched.completion());
    EXPECT_EQ(fetched.get(), "");
    ::close(out);
    auto sent = a->waitForKind(Kind::sent);
    ASSERT_TRUE(sent);
    size_t reportsAfterSent = a->reports->items().size();
    // The first offer times out and ends; it must not bring the entry or
    // the record back.
    ASSERT_TRUE(pt::portFree(*first.payloadPort(), 20s));
    std::this_thread::sleep_for(200ms);  // its completion runs right after the port closes
    EXPECT_EQ(a->reports->items().size(), reportsAfterSent);
    EXPECT_EQ(a->reports->items().back().kind, Kind::sent);
    EXPECT_FALSE(a->hasEntry(id));
    EXPECT_TRUE(a->store->offered().empty());
}

// Only a receiver that ended the payload connection without the whole
// file did not save it; an offer nobody fetched (a firewall between, say)
// waits for the device like any other stopped send.
TEST_F(SharePluginAttempts, OnlyAReceiverThatEndedEarlyCouldNotSaveIt) {
    b->takesShares = false;  // B's side is the test's: it fetches or not
    struct Case {
        std::string name;
        bool fetchIntoFullDisk;
        std::string detail;
    } cases[] = {
        {"unfetched.bin", false, "Stopped · resumes when " + kNameOfB + " reconnects"},
        {"full.bin", true, "Stopped · " + kNameOfB + " didn't keep it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pt::writeRandomFile(folder / c.name, 8 << 20, 17);
        size_t before = Instance::countOf(b->received.items(), PacketType::shareRequest);
        a->plugin()->send(folder / c.name, onA);
        ASSERT_TRUE(b->received.waitUntil([&](const std::vector<NetworkPacket>& all) {
            return Instance::countOf(all, PacketType::shareRequest) > before;
        }));
        if (c.fetchIntoFullDisk) {
            pt::Outcome fetched;
            int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
            ASSERT_GE(full, 0);
            onB->receivePayload(b->received.items().back(), full, nullptr, fetched.completion());
            EXPECT_NE(fetched.get(), "");
            ::close(full);
        }
        auto stopped = a->waitForEntry(
            [&](const Activity& e) { return e.title == c.name && e.kind == Kind::failed; });
        ASSERT_TRUE(stopped);
        EXPECT_EQ(stopped->detail, c.detail);
    }
}

// A send B never fetched says it resumes when B reconnects, and it does:
// B has nothing to ask for, so A offers it again, whole, when B is back.
TEST_F(SharePluginAttempts, ASendNeverTakenIsOfferedAgainWhenTheReceiverIsBack) {
    b->takesShares = false;  // nobody fetches the first offer
    pt::writeRandomFile(folder / "f.bin", 50'000, 24);
    a->plugin()->send(folder / "f.bin", onA);
    auto shares = [&](size_t count) {
        return b->received.waitUntil([&](const std::vector<NetworkPacket>& all) {
            return Instance::countOf(all, PacketType::shareRequest) >= count;
        });
    };
    ASSERT_TRUE(shares(1));
    const auto first = b->received.items().back();
    auto stopped = a->waitForEntry([](const Activity& e) { return e.kind == Kind::failed; });
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->detail, "Stopped · resumes when " + kNameOfB + " reconnects");

    a->plugin()->onDisconnected(kDeviceBId);
    a->plugin()->onPaired(onA);
    ASSERT_TRUE(shares(2)) << "never offered again";
    const auto again = b->received.items().back();
    EXPECT_EQ(again.body.at("pontil.transferId"), first.body.at("pontil.transferId"));
    EXPECT_EQ(again.body.count("pontil.offset"), 0u);
    EXPECT_EQ(again.payloadSize, 50'000);
    pt::Outcome fetched;
    int out = pt::openWrite(folder / "fetched.bin");
    onB->receivePayload(again, out, nullptr, fetched.completion());
    EXPECT_EQ(fetched.get(), "");
    ::close(out);
    EXPECT_EQ(pt::sha256Of(folder / "fetched.bin"), pt::sha256Of(folder / "f.bin"));
    auto sent = a->waitForKind(Kind::sent);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->id, stopped->id);
}

TEST_F(SharePluginAttempts, ARefusedPayloadSendEndsOnceAsBroken) {
    pt::writeRandomFile(folder / "f.bin", 10, 10);
    onA->unpair();
    ASSERT_TRUE(a->hasState(PairState::notPaired));
    struct Case {
        std::optional<std::string> pontDrop;
        std::string detail;
        bool recordStays;
    } cases[] = {
        {std::nullopt, "Stopped · resumes when " + kNameOfB + " reconnects", true},
        {"offer-1", "Couldn't finish sending to " + kNameOfB, false},
    };
    for (const auto& c : cases) {
        auto dones = std::make_shared<Mailbox<std::optional<std::string>>>();
        a->plugin()->send(folder / "f.bin", onA, c.pontDrop, nullptr,
                          [dones](std::optional<std::string> e) { dones->put(e); });
        ASSERT_TRUE(dones->waitForCount(1));
        EXPECT_TRUE(dones->items()[0].has_value());
        auto last = a->reports->items().back();
        EXPECT_EQ(last.kind, Kind::failed);
        EXPECT_EQ(last.detail, c.detail);
        EXPECT_EQ(a->store->offered().size(), c.recordStays ? 1u : 0u) << c.detail;
        EXPECT_FALSE(dones->waitForCount(2, 300ms)) << "onDone runs once";
        a->store->setOffered(last.id, std::nullopt);
    }
}

// The link to B drops while A sends: A's row says stopped, with no rate or
// time left, however many bytes still leave into the socket; once B is back
// and bytes move again, the row shows the send running and it ends sent.
TEST_F(SharePluginAttempts, ALinkDropHoldsTheSendersRowUntilBytesMoveAgain) {
    pt::writeRandomFile(folder / "big.bin", 24'000'000, 11);
    // The payload's progress stops at its first and second report until the
    // test opens the gate, so the drop lands while the send runs. A gate
    // opens when it goes, so a failed check never leaves the payload stuck.
    struct Gate {
        std::promise<void> reached, opened;
        std::shared_future<void> open = opened.get_future().share();
        std::atomic<bool> released{false};
        void release() {
            if (!released.exchange(true)) opened.set_value();
        }
        ~Gate() { release(); }
    } gates[2];
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto onBytes = [&gates, calls](int64_t) {
        const int n = ++*calls;
        if (n > 2) return;
        gates[n - 1].reached.set_value();
        gates[n - 1].open.wait();
    };
    auto reached = [&](int n) {
        return gates[n].reached.get_future().wait_for(30s) == std::future_status::ready;
    };
    a->plugin()->send(folder / "big.bin", onA, std::nullopt, onBytes);
    ASSERT_TRUE(reached(0));

    a->plugin()->onDisconnected(kDeviceBId);
    const auto stopped = a->reports->items().back();
    EXPECT_EQ(stopped.kind, Kind::failed);
    EXPECT_EQ(stopped.detail, "Stopped · resumes when " + kNameOfB + " reconnects");
    EXPECT_FALSE(stopped.progress);
    const size_t reportsAtDrop = a->reports->items().size();
    gates[0].release();
    ASSERT_TRUE(reached(1));
    // The first report's bytes went out after the drop: no rate came back.
    EXPECT_EQ(a->reports->items().size(), reportsAtDrop);

    // B is back; the next bytes bring the running row back.
    a->plugin()->onPaired(onA);
    gates[1].release();
    std::optional<Activity> running;
    a->reports->waitUntil([&](const std::vector<Activity>& all) {
        for (size_t i = reportsAtDrop; i < all.size(); ++i)
            if (all[i].kind == Kind::sending && all[i].progress) return running = all[i], true;
        return false;
    });
    ASSERT_TRUE(running);
    EXPECT_EQ(running->id, stopped.id);
    EXPECT_EQ(running->detail, "Sending to " + kNameOfB);
    auto sent = a->waitForKind(Kind::sent);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->id, stopped.id);
}

// Each side's store already holds as many records as it keeps (of other
// transfers, begun earlier), as after a folder of photos sent at once: a
// transfer cut now cannot resume after a restart, and no row says it will.
class SharePluginStoreFull : public SharePluginAttempts {
  protected:
    // Writes a full store beside `side` and restarts its plugin over it;
    // `held` is one of its records.
    static void fill(
        ShareInstance& side,
        const std::optional<std::pair<std::string, TransferStore::Partial>>& held = std::nullopt) {
        TransferStore::OfferedTable offered;
        TransferStore::PartialTable partial;
        if (held) partial.insert(*held);
        const auto later = TransferStore::Clock::now() + 1h;
        for (size_t i = partial.size(); i < TransferStore::kMaxRecords; ++i)
            offered["earlier-" + std::to_string(i)] =
                TransferStore::Offered{"/home/someone/Pictures/IMG_" + std::to_string(i) + ".jpg",
                                       "someone-else", "Phone", later};
        std::filesystem::create_directories(side.home / "Pontil");
        test::writeFile(side.home / "Pontil" / "transfers.json",
                        TransferStore::encode(offered, partial));
        side.makePlugin();
        ASSERT_EQ(side.store->offered().size() + side.store->partial().size(),
                  TransferStore::kMaxRecords);
    }
};

// A's record of the send is refused and a resume is answered from the
// store alone: whether B never fetched it or dropped it, A's row says the
// send ended, not that it resumes.
TEST_F(SharePluginStoreFull, ACutSendWithoutARecordSaysItEnded) {
    b->takesShares = false;  // B's side is the test's: it fetches or not
    fill(*a);
    struct Case {
        std::string name;
        bool fetchIntoFullDisk;
    } cases[] = {{"unfetched.bin", false}, {"full.bin", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pt::writeRandomFile(folder / c.name, 8 << 20, 17);
        size_t before = Instance::countOf(b->received.items(), PacketType::shareRequest);
        a->plugin()->send(folder / c.name, onA);
        ASSERT_TRUE(b->received.waitUntil([&](const std::vector<NetworkPacket>& all) {
            return Instance::countOf(all, PacketType::shareRequest) > before;
        }));
        const auto share = b->received.items().back();
        if (c.fetchIntoFullDisk) {
            pt::Outcome fetched;
            int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
            ASSERT_GE(full, 0);
            onB->receivePayload(share, full, nullptr, fetched.completion());
            EXPECT_NE(fetched.get(), "");
            ::close(full);
        }
        auto ended = a->waitForEntry(
            [&](const Activity& e) { return e.title == c.name && e.kind == Kind::failed; });
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->detail, "Couldn't finish sending to " + kNameOfB);
        const auto id = *share.body.at("pontil.transferId").stringValue();
        EXPECT_FALSE(a->store->offered().contains(id));
        EXPECT_FALSE(a->hasEntry(id)) << "nothing left to resume or clear";
    }
}

// B's record of the partial is refused: the partial file goes with it (no
// record would ever clear it) and the row says the transfer stopped. A
// transfer whose record the full store already held still pauses.
TEST_F(SharePluginStoreFull, ACutReceiveWithoutARecordLeavesNoPartial) {
    const auto heldFile = b->downloads / "held.bin";
    fill(*b,
         std::pair{"held-1", TransferStore::Partial{heldFile.string(), kDeviceAId, kNameOfA,
                                                    1'000'000, TransferStore::Clock::now() + 1h}});
    pt::writeRandomFile(folder / "half.bin", 500'000, 2);
    struct Case {
        std::string id;
        std::string name;
        std::string detail;
        bool kept;
    } cases[] = {
        {"cut-1", "refused.bin", "Transfer from " + kNameOfA + " stopped", false},
        {"held-1", "held.bin", "Paused · resumes when you try again", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        offerFromA(folder / "half.bin", c.name, 1'000'000, c.id);
        auto entry = b->waitForEntry(
            [&](const Activity& e) { return e.kind == Kind::failed && e.title == c.name; });
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->detail, c.detail);
        EXPECT_EQ(entry->canTryAgain, c.kept);
        EXPECT_EQ(std::filesystem::exists(b->downloads / c.name), c.kept);
        EXPECT_EQ(b->partial(c.id).has_value(), c.kept);
        EXPECT_EQ(b->hasEntry(c.id), c.kept);
    }
}

// A paired device sends B file after file whose payload port refuses:
// B keeps records of no more than that device's share, and no file of the
// flood stays in Downloads (none got a byte). With the store already all
// but full of that device's records, the user's own send still keeps its
// record, so it can resume.
TEST_F(SharePluginStoreFull, OneDevicesFloodLeavesTheUsersSendResumableAndNoEmptyFile) {
    a->takesShares = false;  // A's side is the test's: it fetches nothing
    // Bound and never listening: each fetch is refused at once.
    const int portFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(portFd, reinterpret_cast<sockaddr*>(&address), length), 0);
    ::getsockname(portFd, reinterpret_cast<sockaddr*>(&address), &length);
    const uint16_t refusing = ntohs(address.sin_port);
    int sent = 0;
    auto flood = [&](int count) {
        for (int end = sent + count; sent < end; ++sent) {
            const auto id = "flood-" + std::to_string(sent);
            b->plugin()->onPacket(announced(id + ".bin", 1000, id, refusing), onB);
        }
        return b->reports->waitUntil([&](const std::vector<Activity>& all) {
            return std::count_if(all.begin(), all.end(), [](const Activity& e) {
                       return e.kind == Kind::failed && e.title.starts_with("flood-");
                   }) >= sent;
        });
    };
    auto ofA = [&] {
        auto table = b->store->partial();
        return size_t(std::count_if(table.begin(), table.end(),
                                    [](const auto& e) { return e.second.deviceId == kDeviceAId; }));
    };
    ASSERT_TRUE(flood(int(TransferStore::kMaxPartialsPerDevice) + 10));
    EXPECT_TRUE(std::filesystem::is_empty(b->downloads)) << "empty files left in Downloads";
    EXPECT_LE(ofA(), TransferStore::kMaxPartialsPerDevice);

    // Records of A's from before fill all but five places.
    TransferStore::PartialTable earlier;
    for (size_t i = 0; i + 5 < TransferStore::kMaxRecords; ++i)
        earlier["earlier-" + std::to_string(i)] =
            TransferStore::Partial{(b->downloads / ("earlier-" + std::to_string(i))).string(),
                                   kDeviceAId, kNameOfA, 1000, TransferStore::Clock::now() + 1h};
    test::writeFile(b->home / "Pontil" / "transfers.json", TransferStore::encode({}, earlier));
    b->makePlugin();
    ASSERT_TRUE(flood(10));
    EXPECT_TRUE(std::filesystem::is_empty(b->downloads)) << "empty files left in Downloads";
    pt::writeRandomFile(folder / "mine.bin", 1000, 8);
    b->plugin()->send(folder / "mine.bin", onB);
    auto sending = b->waitForEntry([](const Activity& e) { return e.title == "mine.bin"; });
    ASSERT_TRUE(sending);
    EXPECT_TRUE(b->store->offered().contains(sending->id)) << "the user's send cannot resume";
    ::close(portFd);
}

// A receiver that took part of the file and then stopped reading, its link
// up: A's row says the send resumes when B tries again (B's row offers
// to), and once the link drops, when B reconnects.
class SharePluginStalled : public SharePair {
  protected:
    void SetUp() override {
        auto t = pt::patient();
        t.idle = 2s;
        start(t);
    }
};

TEST_F(SharePluginStalled, AStalledReceiverResumesWhenItTriesAgain) {
    if (::access("/usr/bin/python3", X_OK) != 0) PONTIL_SKIP() << "python3 is not installed";
    b->takesShares = false;  // B's side is an independent receiver that stalls
    const auto cert = folder / "b.crt", key = folder / "b.key";
    {
        FILE* p = ::popen(("openssl x509 -inform DER -out " + cert.string()).c_str(), "w");
        ASSERT_TRUE(p);
        const auto& der = certificateB()->certificateDER();
        std::fwrite(der.data(), 1, der.size(), p);
        ASSERT_EQ(::pclose(p), 0);
        test::writeFile(key, certificateB()->privateKeyPEM());
    }
    pt::writeRandomFile(folder / "big.bin", 16 << 20, 25);
    a->plugin()->send(folder / "big.bin", onA);
    ASSERT_TRUE(b->received.waitUntil(
        [](const auto& all) { return Instance::countOf(all, PacketType::shareRequest) == 1; }));
    const auto port = b->received.items().back().payloadPort();
    ASSERT_TRUE(port);
    test::ChildProcess receiver({"timeout", "150", "/usr/bin/python3",
                                 std::string(PONTIL_TEST_SCRIPTS) + "/payload_peer.py", "fetch",
                                 cert.string(), key.string(), std::to_string(*port),
                                 std::to_string(1 << 20), "wait", "120"});
    auto stopped = a->waitForEntry(
        [](const Activity& e) { return e.kind == Kind::failed && e.title == "big.bin"; });
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->detail, "Stopped · resumes when " + kNameOfB + " tries again");
    a->plugin()->onDisconnected(kDeviceBId);
    EXPECT_EQ(a->reports->items().back().detail,
              "Stopped · resumes when " + kNameOfB + " reconnects");
}

// ---------------------------------------------------------------- what the rows promise

// A row that waits says for what, and it comes; where neither side will act
// by itself, the row offers the action on the side that can take it. Both
// sides have a queue for their timers, which the test advances.
class SharePluginRows : public SharePluginResume {
  protected:
    void beforeStart(ShareInstance& instance) override {
        auto queue = std::make_shared<ManualMainQueue>();
        instance.plugin()->surroundings.main = queue;
        (queueA ? queueB : queueA) = queue;
    }
    // The latest report of the transfer whose row has the id `row`.
    static Activity latest(ShareInstance& side, const std::string& row) {
        auto all = side.reports->items();
        auto found =
            std::find_if(all.rbegin(), all.rend(), [&](const Activity& e) { return e.id == row; });
        return found == all.rend() ? Activity{} : *found;
    }
    size_t resumesOnA(const std::string& id) {
        size_t count = 0;
        for (const auto& p : a->received.items())
            if (p.type == PacketType::shareResume && p.body.at("transferId") == JSONValue(id))
                ++count;
        return count;
    }
    std::shared_ptr<ManualMainQueue> queueA, queueB;
};

// A's stopped send when B is back: B asks for the rest of what it holds;
// what it holds nothing of (its partial gone) it never asks for, and A's row
// then offers to send it again.
TEST_F(SharePluginRows, AStoppedSendWaitsOnlyForAReceiverThatHoldsPartOfIt) {
    struct Case {
        std::string id;
        bool bHoldsPart;
        std::string detail;  // A's row once B had its time to ask
        RecentRow::Trailing action;
    } cases[] = {
        {"kept-part", true, "Sent to " + kNameOfB, RecentRow::Trailing::none},
        {"kept-nothing", false, "Stopped \u00B7 " + kNameOfB + " didn't ask for the rest",
         RecentRow::Trailing::sendAgain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        recordCut(c.id, 400'000);
        if (!c.bHoldsPart) {
            b->store->setPartial(c.id, std::nullopt);
            std::filesystem::remove(b->downloads / "doc.bin");
        }
        const size_t reports = a->reports->items().size();
        a->plugin()->restore();
        const auto row = a->reports->items().at(reports);
        EXPECT_EQ(row.detail, "Stopped \u00B7 resumes when " + kNameOfB + " reconnects");
        // B is back.
        a->plugin()->onPaired(onA);
        b->plugin()->onPaired(onB);
        ASSERT_TRUE(bSentAllBefore());
        if (c.bHoldsPart) {
            ASSERT_TRUE(a->waitForEntry(
                [&](const Activity& e) { return e.id == row.id && e.kind == Kind::sent; }));
        }
        queueA->advance(SharePlugin::kAskGrace);
        auto now = latest(*a, row.id);
        EXPECT_EQ(now.detail, c.detail);
        EXPECT_EQ(RecentRow::trailing(now), c.action);
        if (c.action != RecentRow::Trailing::sendAgain) continue;
        // Sent again, it arrives whole.
        a->plugin()->tryAgain(row.id);
        ASSERT_TRUE(a->waitForEntry(
            [&](const Activity& e) { return e.id == row.id && e.kind == Kind::sent; }));
        ASSERT_TRUE(b->waitForEntry(
            [&](const Activity& e) { return e.title == "doc.bin" && e.kind == Kind::received; }));
        EXPECT_EQ(pt::sha256Of(b->downloads / "doc.bin"), pt::sha256Of(source));
    }
}

// B's receive cut while A stays connected: B asks for the rest by itself.
// Once A's link drops, B's row waits for the reconnect, which asks. A that
// never answers is asked a few times; then B's row leaves it to the user.
TEST_F(SharePluginRows, APausedReceiveAsksForTheRestWhileItsSenderIsConnected) {
    enum class Then { asks, linkDrops, noAnswer };
    struct Case {
        std::string id;
        Then then;
        std::string detail;  // B's row once paused
        RecentRow::Trailing action;
    } cases[] = {
        {"asks", Then::asks, "Paused \u00B7 asks " + kNameOfA + " again shortly",
         RecentRow::Trailing::tryAgain},
        {"link-drops", Then::linkDrops, "Paused \u00B7 resumes when " + kNameOfA + " reconnects",
         RecentRow::Trailing::none},
        {"no-answer", Then::noAnswer, "Paused \u00B7 resumes when you try again",
         RecentRow::Trailing::tryAgain},
    };
    pt::writeRandomFile(source, 1'000'000, 6);
    test::writeFile(folder / "first.bin", test::readFile(source).substr(0, 400'000));
    size_t received = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto name = c.id + ".bin";
        // A answers for the whole source; B gets its first 400,000 bytes.
        if (c.then != Then::noAnswer) a->store->setOffered(c.id, offeredSource());
        offerFromA(folder / "first.bin", name, 1'000'000, c.id);
        auto paused = b->waitForEntry(
            [&](const Activity& e) { return e.title == name && e.kind == Kind::failed; });
        ASSERT_TRUE(paused);
        if (c.then == Then::linkDrops) b->plugin()->onDisconnected(kDeviceAId);
        if (c.then == Then::noAnswer) queueB->advance(1h);
        auto row = latest(*b, paused->id);
        EXPECT_EQ(row.detail, c.detail);
        EXPECT_EQ(RecentRow::trailing(row), c.action);

        switch (c.then) {
            case Then::asks:
                queueB->advance(SharePlugin::kFirstAsk);
                break;
            case Then::linkDrops:
                queueB->advance(1h);
                ASSERT_TRUE(bSentAllBefore());
                EXPECT_EQ(resumesOnA(c.id), 0u) << "nobody to ask";
                b->plugin()->onPaired(onB);
                break;
            case Then::noAnswer:
                ASSERT_TRUE(bSentAllBefore());
                EXPECT_EQ(resumesOnA(c.id), size_t(SharePlugin::kAsks));
                continue;
        }
        ASSERT_TRUE(b->files->waitForCount(++received));
        EXPECT_EQ(b->files->items().back(), b->downloads / name);
        EXPECT_EQ(pt::sha256Of(b->downloads / name), pt::sha256Of(source));
        EXPECT_EQ(resumesOnA(c.id), 1u);
    }
}

// ---------------------------------------------------------------- a disk that cannot hold it

TEST(SharePluginNotSaved, SaysWhyOnlyWhenItsOwnFileFailed) {
    struct Case {
        ProtocolError error;
        std::optional<std::string> why;
    } cases[] = {
        {ProtocolError::ofFile(ENOSPC), "Downloads is full"},
        {ProtocolError::ofFile(EDQUOT), "Downloads is full"},
        {ProtocolError::ofFile(EIO), "couldn't write to Downloads: Input/output error"},
        {ProtocolError::ofFile(EFBIG), "couldn't write to Downloads: File too large"},
        // The same words from the network are the peer's doing.
        {ProtocolError(std::strerror(ENOSPC)), std::nullopt},
        {ProtocolError("Connection reset by peer"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SharePlugin::whyNotSaved(c.error), c.why) << c.error.description();
}

// B's Downloads is a file system of the test's own, 100 KiB (25 pages), so
// it fills up; B's plugin reports its alerts to the test.
class SharePluginFullDisk : public SharePair {
  protected:
    static constexpr int64_t kPage = 4096;

    void SetUp() override {
        if (::geteuid() != 0) PONTIL_SKIP() << "mounting a file system needs root";
        SharePair::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(::mount("tmpfs", b->downloads.c_str(), "tmpfs", 0, "size=100k"), 0)
            << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override {
        if (mounted) ::umount2(b->downloads.c_str(), MNT_DETACH);
    }

    // Leaves `pages` of B's Downloads free (all of it taken for 0).
    void leave(int64_t pages) {
        int fd = ::open((b->downloads / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const std::string page(size_t(kPage), 'x');
        while (::write(fd, page.data(), page.size()) > 0) {
        }
        ::close(fd);
        ASSERT_EQ(::truncate((b->downloads / "filler").c_str(),
                             sizeOf(b->downloads / "filler") - pages * kPage),
                  0);
    }
    // A sends `source` (60,000 bytes) into B's Downloads, which cannot hold
    // it; both rows once they have failed.
    void sendUnkept(uint64_t seed) {
        pt::writeRandomFile(source, 60'000, seed);
        a->plugin()->send(source, onA);
        auto failed = [](const Activity& e) { return e.kind == Kind::failed; };
        paused = b->waitForEntry(failed);
        stopped = a->waitForEntry(failed);
        ASSERT_TRUE(paused && stopped);
    }
    // The resume requests A got.
    std::vector<NetworkPacket> resumesOnA() {
        std::vector<NetworkPacket> out;
        for (const auto& p : a->received.items())
            if (p.type == PacketType::shareResume) out.push_back(p);
        return out;
    }
    bool mounted = false;
    const std::filesystem::path source = folder / "report.bin";
    std::optional<Activity> paused, stopped;
};

// What B's row and alert say, with and without a transfer id: only a
// resumable one keeps its partial and offers to try again.
TEST_F(SharePluginFullDisk, TheReceiverSaysWhyItStopped) {
    pt::writeRandomFile(folder / "source.bin", 300'000, 20);
    struct Case {
        std::optional<std::string> id;
        const char* name;
        std::string detail;
        bool kept;
    } cases[] = {
        {"full-1", "kept.bin", "Paused · Downloads is full", true},
        {std::nullopt, "gone.bin", "Transfer from " + kNameOfA + " stopped · Downloads is full",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        offerFromA(folder / "source.bin", c.name, 300'000, c.id);
        auto entry = b->waitForEntry(
            [&](const Activity& e) { return e.kind == Kind::failed && e.title == c.name; });
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->detail, c.detail);
        EXPECT_EQ(entry->canTryAgain, c.kept);
        EXPECT_EQ(std::filesystem::exists(b->downloads / c.name), c.kept);
        if (c.id) {
            EXPECT_TRUE(b->partial(*c.id)) << "kept to be continued";
        }
        ASSERT_TRUE(b->notes->waitUntil([&](const auto& all) {
            return !all.empty() &&
                   all.back() == std::string(c.name) + " | " + kNameOfA + " | Downloads is full";
        })) << (b->notes->items().empty() ? "" : b->notes->items().back());
    }
    EXPECT_EQ(b->notes->items().size(), 2u);
}

// A's send into B's full disk: A's row says B did not keep it, B's offers
// to try again; once room is made, B's "try again" asks A once for the
// rest from the bytes B holds, and the file arrives whole.
TEST_F(SharePluginFullDisk, TryingAgainOnceThereIsRoomBringsTheRest) {
    // Seven pages free: a few thousand bytes fit and are kept.
    ASSERT_NO_FATAL_FAILURE(leave(7));
    ASSERT_NO_FATAL_FAILURE(sendUnkept(21));
    EXPECT_EQ(paused->detail, "Paused · Downloads is full");
    EXPECT_TRUE(paused->canTryAgain);
    EXPECT_EQ(stopped->detail, "Stopped · " + kNameOfB + " didn't keep it");
    EXPECT_EQ(a->store->offered().size(), 1u) << "not sent";
    const int64_t have = sizeOf(b->downloads / "report.bin");
    EXPECT_GT(have, 0);
    EXPECT_LT(have, 60'000);

    std::filesystem::remove(b->downloads / "filler");
    // A second click before anything changed asks nothing more.
    b->plugin()->tryAgain(paused->id);
    b->plugin()->tryAgain(paused->id);
    auto received = b->waitForKind(Kind::received);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->id, paused->id) << "the same row";
    EXPECT_EQ(pt::sha256Of(b->downloads / "report.bin"), pt::sha256Of(source));
    auto sent = a->waitForKind(Kind::sent);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->id, stopped->id);
    ASSERT_TRUE(bSentAllBefore());
    auto resumes = resumesOnA();
    ASSERT_EQ(resumes.size(), 1u);
    EXPECT_EQ(resumes[0].body.at("offset"), JSONValue(have));
}

// The offer to try again is there only while the sender is connected and
// the transfer is a paused receive; when the link drops, both rows wait for
// the reconnect, which still resumes it.
TEST_F(SharePluginFullDisk, TryAgainOnlyWhileConnectedAndAReconnectStillResumes) {
    ASSERT_NO_FATAL_FAILURE(leave(0));
    ASSERT_NO_FATAL_FAILURE(sendUnkept(22));
    ASSERT_TRUE(paused->canTryAgain);

    b->plugin()->onDisconnected(kDeviceAId);
    a->plugin()->onDisconnected(kDeviceBId);
    auto waiting = b->reports->items().back();
    EXPECT_EQ(waiting.id, paused->id);
    EXPECT_FALSE(waiting.canTryAgain);
    EXPECT_EQ(waiting.detail, "Paused · Downloads is full");
    EXPECT_EQ(a->reports->items().back().id, stopped->id);
    EXPECT_EQ(a->reports->items().back().detail,
              "Stopped · resumes when " + kNameOfB + " reconnects");
    b->plugin()->tryAgain(paused->id);
    ASSERT_TRUE(bSentAllBefore());
    EXPECT_TRUE(resumesOnA().empty());

    // Back, with room: the reconnect asks for the rest as before.
    std::filesystem::remove(b->downloads / "filler");
    b->plugin()->onPaired(onB);
    auto received = b->waitForKind(Kind::received);
    ASSERT_TRUE(received);
    EXPECT_EQ(pt::sha256Of(b->downloads / "report.bin"), pt::sha256Of(source));
    ASSERT_TRUE(a->waitForKind(Kind::sent));
}

// With a queue for its timers, B asks for the rest by itself, and only once
// the rest fits: asking into a disk still full would only fill it again.
class SharePluginFullDiskAsks : public SharePluginFullDisk {
  protected:
    void beforeStart(ShareInstance& instance) override {
        queueB = std::make_shared<ManualMainQueue>();
        instance.plugin()->surroundings.main = queueB;  // B's is the last made
    }
    std::shared_ptr<ManualMainQueue> queueB;
};

TEST_F(SharePluginFullDiskAsks, APausedReceiveAsksByItselfOnceThereIsRoom) {
    ASSERT_NO_FATAL_FAILURE(leave(7));
    ASSERT_NO_FATAL_FAILURE(sendUnkept(23));
    EXPECT_EQ(paused->detail, "Paused \u00B7 Downloads is full");
    EXPECT_TRUE(paused->canTryAgain);
    queueB->advance(10min);
    ASSERT_TRUE(bSentAllBefore());
    EXPECT_TRUE(resumesOnA().empty()) << "asked with no room for the rest";

    std::filesystem::remove(b->downloads / "filler");
    // One look, at the longest wait between two.
    queueB->advance(SharePlugin::kFirstAsk * 32);
    auto received = b->waitForKind(Kind::received);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->id, paused->id);
    EXPECT_EQ(pt::sha256Of(b->downloads / "report.bin"), pt::sha256Of(source));
    ASSERT_TRUE(a->waitForKind(Kind::sent));
    ASSERT_TRUE(bSentAllBefore());
    EXPECT_EQ(resumesOnA().size(), 1u);
}

// ---------------------------------------------------------------- restoring and clearing

// Restore deletes only expired partial files that are still the ones
// received (never through a link, outside Downloads, a folder, or a file of
// the user's that took the name; one kept without the file's identity is
// set aside as incomplete); clearing likewise. A paused receive whose file was replaced shows
// its partial is gone and loses its record.
TEST(SharePluginRestore, RestartRestoresPausedAndStoppedAndClearDropsThem) {
    test::TempFolder folder;
    auto downloads = folder / "Downloads";
    auto outside = folder / "outside";
    for (const auto& f : {downloads, outside}) std::filesystem::create_directories(f);
    auto storeFile = folder / "transfers.json";
    auto now = TransferStore::Clock::now();
    for (auto made : {"nested", "folder.bin"})
        std::filesystem::create_directories(downloads / made);
    for (auto name : {"paused.bin", "paused2.bin", "expired.bin", "running.bin", "nested/deep.bin",
                      "legacy.bin", "replaced.bin", "replaced-paused.bin"})
        test::writeFile(downloads / name, "x");
    test::writeFile(outside / "far.bin", "x");
    std::filesystem::create_symlink(outside / "far.bin", downloads / "link.bin");
    // The user's own file of the same name, made after the partial.
    auto replace = [&](const char* name) {
        std::filesystem::remove(downloads / name);
        test::writeFile(downloads / name, "mine");
    };
    {
        TransferStore earlier(storeFile);
        auto partial = [&](const std::filesystem::path& p, auto expires) {
            return identified(TransferStore::Partial{p.string(), "dev", "Pixel", 10, expires});
        };
        earlier.setPartial("paused", partial(downloads / "paused.bin", now + 1h));
        earlier.setPartial("paused2", partial(downloads / "paused2.bin", now + 1h));
        earlier.setPartial("running", partial(downloads / "running.bin", now + 1h));
        earlier.setPartial("expired", partial(downloads / "expired.bin", now - 1s));
        earlier.setPartial("far", partial(outside / "far.bin", now - 1s));
        earlier.setPartial("link", partial(downloads / "link.bin", now - 1s));
        earlier.setPartial("nested", partial(downloads / "nested/deep.bin", now - 1s));
        earlier.setPartial("folder", partial(downloads / "folder.bin", now - 1s));
        earlier.setPartial("climbs", partial(downloads / "../outside/far.bin", now - 1s));
        earlier.setPartial("legacy", TransferStore::Partial{(downloads / "legacy.bin").string(),
                                                            "dev", "Pixel", 10, now - 1s});
        earlier.setPartial("replaced", partial(downloads / "replaced.bin", now - 1s));
        earlier.setPartial("replaced-paused", partial(downloads / "replaced-paused.bin", now + 1h));
        earlier.setOffered("stopped", TransferStore::Offered{(outside / "sent.bin").string(), "dev",
                                                             "Pixel", now + 1h});
    }
    replace("replaced.bin");
    replace("replaced-paused.bin");
    auto store = std::make_shared<TransferStore>(storeFile);
    auto plugin = std::make_shared<SharePlugin>(downloads, store);
    std::vector<Activity> reports;
    plugin->onActivity = [&](const Activity& a) { reports.push_back(a); };
    plugin->restore();
    std::map<std::string, std::string> shown;
    for (const auto& r : reports) shown[r.title] = r.detail;
    EXPECT_EQ(shown, (std::map<std::string, std::string>{
                         {"paused.bin", "Paused · resumes when Pixel reconnects"},
                         {"paused2.bin", "Paused · resumes when Pixel reconnects"},
                         {"running.bin", "Paused · resumes when Pixel reconnects"},
                         {"replaced-paused.bin", "Stopped · the partial file is gone"},
                         {"sent.bin", "Stopped · resumes when Pixel reconnects"}}));
    EXPECT_FALSE(std::filesystem::exists(downloads / "expired.bin"));
    EXPECT_TRUE(std::filesystem::exists(outside / "far.bin")) << "a record outside Downloads";
    EXPECT_TRUE(std::filesystem::is_symlink(downloads / "link.bin"));
    EXPECT_TRUE(std::filesystem::exists(downloads / "nested/deep.bin")) << "not directly inside";
    EXPECT_TRUE(std::filesystem::is_directory(downloads / "folder.bin"));
    // Cannot tell it is ours: set aside under a name that says what it may be.
    EXPECT_FALSE(std::filesystem::exists(downloads / "legacy.bin"));
    EXPECT_EQ(test::readFile(downloads / "legacy.bin.incomplete"), "x");
    for (auto name : {"replaced.bin", "replaced-paused.bin"})
        EXPECT_EQ(test::readFile(downloads / name), "mine") << name;
    EXPECT_FALSE(store->partial().contains("replaced-paused"));

    // A receive of "running" is under way when the list is cleared; the
    // user has put a file of their own in place of paused2.bin.
    {
        std::lock_guard guard(plugin->lock);
        plugin->activities.at("running").kind = Activity::Kind::receiving;
    }
    replace("paused2.bin");
    plugin->forgetUnfinished();
    EXPECT_FALSE(std::filesystem::exists(downloads / "paused.bin"));
    EXPECT_EQ(test::readFile(downloads / "paused2.bin"), "mine");
    EXPECT_TRUE(std::filesystem::exists(downloads / "running.bin"));
    EXPECT_EQ(store->partial().size(), 1u);
    EXPECT_TRUE(store->partial().contains("running"));
    EXPECT_TRUE(store->offered().empty());
    std::lock_guard guard(plugin->lock);
    EXPECT_EQ(plugin->activities.size(), 1u);
    EXPECT_TRUE(plugin->activities.contains("running"));
}

// A paused receive whose partial cannot be told apart from a file of the
// user's (a record kept without the file's identity, or the same inode
// with its size and time moved where no birth time tells, as after a kill
// mid-write) is never continued and never left under its final name, where
// it would pass for the whole file: it is moved to a name that says it is
// incomplete, never over another file, and the row says where.
TEST(SharePluginRestore, APartialThatCannotBeCheckedIsSetAsideAsIncomplete) {
    test::TempFolder folder;
    auto downloads = folder / "Downloads";
    std::filesystem::create_directories(downloads);
    const auto soon = TransferStore::Clock::now() + 1h;
    for (auto name : {"legacy.bin", "grown.bin", "taken.bin"})
        test::writeFile(downloads / name, std::string("part of ") + name);
    test::writeFile(downloads / "taken.bin.incomplete", "another file");
    {
        TransferStore earlier(folder / "transfers.json");
        auto record = [&](const char* name) {
            return TransferStore::Partial{(downloads / name).string(), "dev", "Pixel", 100, soon};
        };
        earlier.setPartial("legacy", record("legacy.bin"));
        earlier.setPartial("taken", record("taken.bin"));
        auto grown = identified(record("grown.bin"));
        grown.birthNanos.reset();
        earlier.setPartial("grown", grown);
    }
    {
        std::ofstream more(downloads / "grown.bin", std::ios::app);
        more << " and more written before the kill";
    }
    auto store = std::make_shared<TransferStore>(folder / "transfers.json");
    auto plugin = std::make_shared<SharePlugin>(downloads, store);
    std::map<std::string, std::string> shown;
    plugin->onActivity = [&](const Activity& a) { shown[a.title] = a.detail; };
    plugin->restore();
    EXPECT_EQ(shown,
              (std::map<std::string, std::string>{
                  {"grown.bin", "Stopped \u00B7 incomplete, kept as grown.bin.incomplete"},
                  {"legacy.bin", "Stopped \u00B7 incomplete, kept as legacy.bin.incomplete"},
                  {"taken.bin", "Stopped \u00B7 incomplete, kept as taken.bin (2).incomplete"}}));
    for (auto name : {"legacy.bin", "grown.bin", "taken.bin"})
        EXPECT_FALSE(std::filesystem::exists(downloads / name)) << name << " looks complete";
    EXPECT_EQ(test::readFile(downloads / "legacy.bin.incomplete"), "part of legacy.bin");
    EXPECT_EQ(test::readFile(downloads / "taken.bin (2).incomplete"), "part of taken.bin");
    EXPECT_EQ(test::readFile(downloads / "taken.bin.incomplete"), "another file");
    EXPECT_TRUE(store->partial().empty()) << "nothing left to continue";
}

}  // namespace
}  // namespace share_plugin_tests
}  // namespace pontil
