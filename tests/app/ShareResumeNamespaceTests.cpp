#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "Pontil/platform/Paths.h"
#include "Pontil/share/ShareRequest.h"
#include "tests/support/DesktopComputer.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SeededTrust.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace share_resume_namespace_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::PontilProcess;

constexpr int64_t kSize = 128 << 20;

// A shell command line built by the test itself; its output and exit code.
std::pair<int, std::string> run(const std::vector<std::string>& argv) {
    ChildProcess child(argv);
    auto status = child.waitForExit();
    int code = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    return {code, child.transcript()};
}

int64_t sizeOf(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_size : -1;
}

// `size` bytes of pseudo-random content, different for each seed.
void writeContent(const fs::path& file, uint64_t seed, int64_t size = kSize) {
    std::mt19937_64 random(seed);
    std::vector<uint64_t> block(1 << 17);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (int64_t done = 0; done < size; done += int64_t(block.size() * 8)) {
        for (auto& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()),
                  std::streamsize(std::min<int64_t>(size - done, int64_t(block.size() * 8))));
    }
}

std::string sha256(const fs::path& file) {
    auto [code, output] = run({"sha256sum", file.string()});
    return code == 0 ? output.substr(0, 64) : "";
}

// Two headless pontil programs with trust seeded, each with its own folders
// and session bus, in namespaces joined by a rate-limited veth pair. The
// sender "alpha" gets a hand-over from the send-to command; the receiver
// "bravo" is cut off half-way and comes back.
class ShareResumeNamespace : public ::testing::Test {
  protected:
    enum class Cut { kill, killAndChangeSource, vethDown };

    void SetUp() override {
        if (!namespaces.error().empty())
            PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                          << namespaces.error();
        ASSERT_NO_FATAL_FAILURE(makeAlpha());
        fs::create_directories(folder.path() / "bus/b");
        busB = std::make_unique<test::SessionBus>(folder.path() / "bus/b");
        ASSERT_FALSE(busB->address().empty());
        bravo = std::make_unique<PontilProcess>(options(1, "bravo", *busB));
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(*alpha, *bravo));
        // About five seconds for the file, so a cut lands in the middle.
        auto [code, output] = inA({"tc", "qdisc", "add", "dev", namespaces.veth(0), "root", "tbf",
                                   "rate", "200mbit", "burst", "256kb", "latency", "100ms"});
        ASSERT_EQ(code, 0) << output;
    }

    void makeAlpha() {
        fs::create_directories(folder.path() / "bus/a");
        busA = std::make_unique<test::SessionBus>(folder.path() / "bus/a");
        ASSERT_FALSE(busA->address().empty());
        alpha = std::make_unique<PontilProcess>(options(0, "alpha", *busA));
    }

    PontilProcess::Options options(size_t index, const std::string& host,
                                   const test::SessionBus& bus) {
        PontilProcess::Options o;
        o.environment.push_back(bus.setting());
        o.program = PONTIL_PROGRAM;
        o.netns = namespaces.name(index);
        o.hostName = host;
        o.home = folder.path() / host;
        return o;
    }

    std::pair<int, std::string> inA(std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"ip", "netns", "exec", namespaces.name(0)});
        return run(argv);
    }

    int64_t sentBytes() {
        auto [code, output] =
            inA({"cat", "/sys/class/net/" + namespaces.veth(0) + "/statistics/tx_bytes"});
        return code == 0 ? std::stoll(output) : -1;
    }

    bool wait(const std::function<bool()>& condition, std::chrono::milliseconds limit = 120s) {
        std::vector<PontilProcess*> running;
        for (auto* p : {alpha.get(), bravo.get()})
            if (p->running()) running.push_back(p);
        return test::waitUntil(running, condition, limit);
    }

    bool paired() {
        return alpha->logged("Paired with bravo") && bravo->logged("Paired with alpha");
    }

    std::string transcripts() const {
        return "alpha:\n" + alpha->transcript() + "bravo:\n" + bravo->transcript();
    }

    // Whether the program still has `file` open: a receive closes its file
    // only once its last chunk is written.
    static bool holds(const PontilProcess& program, const fs::path& file) {
        std::error_code error;
        for (const auto& fd :
             fs::directory_iterator("/proc/" + std::to_string(program.pid()) + "/fd", error))
            if (fs::read_symlink(fd.path(), error) == file) return true;
        return false;
    }

    fs::path downloads() const { return bravoHome / "Downloads"; }
    // The file being received; a resume that starts over may write it under
    // a new name.
    fs::path received() const {
        std::error_code error;
        fs::path newest;
        for (const auto& entry : fs::directory_iterator(downloads(), error))
            if (newest.empty() ||
                entry.path().filename().string().size() > newest.filename().string().size())
                newest = entry.path();
        return newest;
    }

    // Saves a hand-over in alpha's data folder as the send-to command does
    // and opens it with a second `pontil`, which forwards it to alpha.
    void handOver(const fs::path& file) {
        fs::path shares = ShareRequest::inbox(paths());
        ShareRequest request;
        request.files = {file};
        auto url = request.save(shares);
        PontilProcess::Options o = options(0, "alpha", *busA);
        o.arguments = {url};
        PontilProcess opener(o);
        opener.start();
        auto status = opener.waitForExit();
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << opener.transcript();
        EXPECT_FALSE(fs::exists(shares / (url.substr(url.size() - 36) + ".json")));
    }

    struct AlphaPaths : Paths {
        fs::path data;
        fs::path applicationSupport() const override { return data / "Pontil"; }
        fs::path caches() const override { return {}; }
        fs::path downloads() const override { return {}; }
        fs::path phoneFiles() const override { return {}; }
    };
    AlphaPaths paths() const {
        AlphaPaths p;
        p.data = alpha->dataFolder();
        return p;
    }

    // The whole run: hand-over, cut at about half, back, and the checks.
    void runWith(Cut cut) {
        auto attachments = ShareRequest::attachments(ShareRequest::inbox(paths()));
        fs::path source = attachments / "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9" / "video.bin";
        fs::create_directories(source.parent_path());
        writeContent(source, 1);
        // A user's home has one; received files fail without it.
        fs::create_directories(downloads());

        alpha->start();
        bravo->start();
        ASSERT_TRUE(wait([&] { return paired(); })) << transcripts();
        ASSERT_NO_FATAL_FAILURE(handOver(source));
        ASSERT_TRUE(wait([&] { return sizeOf(received()) >= kSize / 2; }))
            << run({"ls", "-la", downloads().string()}).second << transcripts();

        // What bravo holds when the transfer goes on is read before it can
        // go on: once the link is back the resumed bytes arrive within a
        // fraction of a second, quicker than a loaded machine runs the
        // commands that bring the link back.
        int64_t baseline = 0;
        int64_t offset = 0;
        if (cut == Cut::vethDown) {
            const fs::path partial = received();
            ASSERT_TRUE(holds(*bravo, partial)) << partial;
            auto [code, output] = inA({"ip", "link", "set", namespaces.veth(0), "down"});
            ASSERT_EQ(code, 0) << output;
            // The fetch's idle limit (60 s) pauses the receive, which closes
            // the file once its last chunk is written.
            ASSERT_TRUE(wait([&] { return !holds(*bravo, partial); }, 180s)) << transcripts();
            offset = sizeOf(partial);
            baseline = sentBytes();
            for (size_t side : {0, 1}) {
                std::vector<std::string> argv = {"ip", "netns", "exec", namespaces.name(side)};
                for (auto step :
                     {"ip link set " + namespaces.veth(side) + " up",
                      "ip route replace 255.255.255.255 dev " + namespaces.veth(side)}) {
                    auto line = argv;
                    line.insert(line.end(), {"sh", "-c", step});
                    auto [c, o] = run(line);
                    ASSERT_EQ(c, 0) << o;
                }
            }
        } else {
            ::kill(bravo->pid(), SIGKILL);
            bravo->stop();
            if (cut == Cut::killAndChangeSource) writeContent(source, 2);
            offset = sizeOf(received());
            baseline = sentBytes();
            bravo->start();
        }
        ASSERT_GT(offset, 0);
        ASSERT_LT(offset, kSize);

        const std::string expected = sha256(source);
        ASSERT_TRUE(wait(
            [&] { return sizeOf(received()) == kSize && sha256(received()) == expected; }, 180s))
            << "offset " << offset << ", now " << sizeOf(received()) << "\n"
            << transcripts();
        const int64_t resent = sentBytes() - baseline;
        RecordProperty("offset", std::to_string(offset));
        RecordProperty("resent", std::to_string(resent));

        if (cut == Cut::killAndChangeSource) {
            // Sent whole again into a new file; the stale partial is gone.
            EXPECT_GE(resent, kSize);
        } else {
            // Only the rest travelled again (plus TLS, TCP and link traffic).
            EXPECT_GE(resent, kSize - offset);
            EXPECT_LE(resent, (kSize - offset) * 105 / 100 + (2 << 20)) << "offset " << offset;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(downloads()), {}), 1);
        struct stat info {};
        ASSERT_EQ(::stat(received().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0111, 0u);
        auto store = bravo->dataFolder() / "Pontil/transfers.json";
        ASSERT_EQ(::stat(store.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }

    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
    fs::path bravoHome = folder.path() / "bravo";
    std::unique_ptr<test::SessionBus> busA, busB;
    // A desktop for bravo, where a test clicks its rows; it outlives the
    // programs.
    std::unique_ptr<test::DesktopComputer> desk;
    std::unique_ptr<PontilProcess> alpha, bravo;
};

TEST_F(ShareResumeNamespace, ReceiverKilledHalfWayResumesFromItsPartial) {
    ASSERT_NO_FATAL_FAILURE(runWith(Cut::kill));
}

TEST_F(ShareResumeNamespace, SourceChangedDuringTheCutArrivesWhole) {
    ASSERT_NO_FATAL_FAILURE(runWith(Cut::killAndChangeSource));
}

// Bravo on an Xfce desktop of its own, its Downloads a small disk, where
// the test reads its recent rows and clicks them as a person does; alpha
// headless as above.
class ShareResumeOnTheDesktop : public ShareResumeNamespace {
  protected:
    static constexpr int64_t kRoom = 100 * 1024;

    void SetUp() override {
        PONTIL_NEED_DESKTOP_COMPUTERS(namespaces);
        ASSERT_NO_FATAL_FAILURE(makeAlpha());
        bravoHome = folder.path() / "bravo/home";
        desk = std::make_unique<test::DesktopComputer>(
            folder.path() / "bravo", "bravo", namespaces.name(1), test::XfceDesktop::Options{},
            std::vector<std::string>{},
            std::vector<std::pair<fs::path, int64_t>>{{downloads(), kRoom}});
        ASSERT_EQ(desk->desktop->error(), "");
        bravo = std::move(desk->program);
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(*alpha, *bravo));
    }

    // Saves `size` pseudo-random bytes as a hand-over attachment; its content.
    std::string attachment(const fs::path& file, int64_t size, uint64_t seed) {
        fs::create_directories(file.parent_path());
        writeContent(file, seed, size);
        return test::readFile(file);
    }
    // Fills bravo's Downloads until it takes no more.
    void fill() {
        std::ofstream out(bravo->rootView(downloads() / "filler"), std::ios::binary);
        std::string block(4096, 'x');
        while (out.write(block.data(), std::streamsize(block.size())) && out.flush()) {
        }
    }
    // Whether bravo's receive of `file` ended: the file is there and closed.
    bool receiveEnded(const fs::path& file) {
        return fs::exists(bravo->rootView(file)) && !holds(*bravo, file);
    }
    // A showing element on bravo's screen whose name starts with `text`.
    std::optional<test::AccessibleElement> shownStartingWith(const std::string& text) {
        for (const auto& e : desk->desktop->elements())
            if (e.name.rfind(text, 0) == 0 && e.shows()) return e;
        return std::nullopt;
    }
};

// The receiver's Downloads is full when a file comes: its receive fails
// once every byte has left the sender, which must not take the file as
// sent. The receiver's row says why and offers to try again while both stay
// connected; once room is made, "Try again" brings the rest and the file
// arrives whole. A second file that did not fit still resumes when the
// receiver is back with room (its disk is fresh after a restart), and only
// then counts as sent.
TEST_F(ShareResumeOnTheDesktop, AFileTheReceiverCouldNotKeepIsNotSentAndResumesOnceThereIsRoom) {
    auto attachments = ShareRequest::attachments(ShareRequest::inbox(paths()));
    const fs::path source = attachments / "5A6B7C8D-9E0F-4123-8456-789ABCDEF012" / "report.bin";
    const std::string content = attachment(source, 60'000, 3);
    const auto offered = alpha->dataFolder() / "Pontil/transfers.json";

    alpha->start();
    bravo->start();
    ASSERT_TRUE(wait([&] { return paired(); })) << transcripts();
    fill();
    ASSERT_NO_FATAL_FAILURE(handOver(source));

    // The receive ends (its file closed) without the file.
    const fs::path arriving = downloads() / "report.bin";
    ASSERT_TRUE(wait([&] { return receiveEnded(arriving); })) << transcripts();
    EXPECT_LT(sizeOf(bravo->rootView(arriving)), int64_t(content.size()));
    // A send that counted as done would have let go of its transfer.
    EXPECT_NE(test::readFile(offered).find("report.bin"), std::string::npos)
        << test::readFile(offered);

    // Bravo's row says why, and offers to try again while alpha is there.
    ASSERT_TRUE(desk->openPanel());
    ASSERT_TRUE(wait([&] {
        return shownStartingWith("Paused \u00b7 Downloads is full") &&
               desk->shownButton("Try again");
    })) << desk->describe()
        << transcripts();

    // Room made, the paused receive asks for the rest by itself at its next
    // look; "Try again", clicked if it still shows once the row's guard
    // opened, asks at once. Whichever comes first, the rest arrives.
    fs::remove(bravo->rootView(downloads() / "filler"));
    bool clicked = false;
    ASSERT_TRUE(wait([&] {
        if (test::readFile(bravo->rootView(arriving)) == content) return true;
        if (!clicked && test::guardOpenIn(*bravo, "Pontil for Recent"))
            if (const auto again = desk->shownButton("Try again")) {
                desk->click(*again);
                clicked = true;
            }
        return false;
    })) << sizeOf(bravo->rootView(arriving))
        << "\n"
        << desk->describe() << transcripts();
    RecordProperty("clickedTryAgain", clicked ? "yes" : "no");
    EXPECT_TRUE(wait([&] {
        return test::readFile(offered).find("report.bin") == std::string::npos;
    })) << test::readFile(offered);
    EXPECT_TRUE(wait([&] { return shownStartingWith("Received \u00b7 60.0 kB").has_value(); }))
        << desk->describe();

    // A second file into a full disk; back with an empty disk, the receiver
    // asks for it again.
    const fs::path second = attachments / "6B7C8D9E-0F1A-4234-8567-89ABCDEF0123" / "second.bin";
    const std::string secondContent = attachment(second, 60'000, 4);
    fill();
    ASSERT_NO_FATAL_FAILURE(handOver(second));
    const fs::path secondArriving = downloads() / "second.bin";
    ASSERT_TRUE(wait([&] { return receiveEnded(secondArriving); })) << transcripts();
    bravo->stop();
    bravo->start();
    ASSERT_TRUE(wait([&] {
        return test::readFile(bravo->rootView(secondArriving)) == secondContent;
    })) << sizeOf(bravo->rootView(secondArriving))
        << "\n"
        << transcripts();
    EXPECT_TRUE(wait([&] {
        return test::readFile(offered).find("second.bin") == std::string::npos;
    })) << test::readFile(offered);
}

// Runs over a minute: the veth stays down past the fetch's idle limit.
TEST_F(ShareResumeNamespace, LinkDownPastTheIdleLimitResumesAfterReconnect) {
    ASSERT_NO_FATAL_FAILURE(runWith(Cut::vethDown));
}

}  // namespace
}  // namespace share_resume_namespace_tests
}  // namespace pontil
