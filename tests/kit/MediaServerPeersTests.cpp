// The media server against independent clients: curl, started by the test
// on loopback, fetching ranges, heads and refusals as a TV would; then, in
// network namespaces the test makes, headless Chromium's media player and a
// real DLNA renderer (gmediarender), playing and seeking what it shares.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "PontilKit/base/WorkerPool.h"
#include "PontilKit/tv/CastPosition.h"
#include "PontilKit/tv/CastState.h"
#include "PontilKit/tv/DlnaControl.h"
#include "PontilKit/tv/MediaFile.h"
#include "PontilKit/tv/MediaServer.h"
#include "tests/kit/DlnaRendererSupport.h"
#include "tests/kit/MediaServerTestSupport.h"
#include "tests/kit/TvPrinters.h"
#include "tests/support/Needs.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
using kit_test::MediaFolder;

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// One curl run: its exit code, the status it printed, the headers and body.
struct CurlResult {
    int exitCode = -1;
    std::string status;
    std::string headers;
    std::string body;
};

class MediaServerPeersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::access("/usr/bin/curl", X_OK) != 0) PONTIL_SKIP() << "curl is not installed";
        MediaServer::Options options;
        options.listenAddress = "127.0.0.1";
        server_ = std::make_unique<MediaServer>(options);
        small_ = server_->share(
            std::make_shared<MediaFile>(folder_.write("a clip.mp4", 1000), "video/mp4"),
            "127.0.0.1");
        large_ = server_->share(
            std::make_shared<MediaFile>(folder_.write("song.flac", 300000), "audio/flac"),
            "127.0.0.1");
    }

    CurlResult curl(std::vector<std::string> extra) {
        auto headers = folder_.path() / "headers";
        auto body = folder_.path() / "body";
        auto status = folder_.path() / "status";
        std::filesystem::remove(body);
        std::vector<std::string> args = {
            "curl",           "-sS", "--max-time",  "60", "-D",
            headers.string(), "-o",  body.string(), "-w", "%{http_code}"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, status.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        CurlResult result;
        if (posix_spawn(&pid, "/usr/bin/curl", &actions, nullptr, argv.data(), environ) == 0) {
            int wstatus = 0;
            if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
                result.exitCode = WEXITSTATUS(wstatus);
        }
        posix_spawn_file_actions_destroy(&actions);
        result.status = slurp(status);
        result.headers = slurp(headers);
        result.body = slurp(body);
        return result;
    }

    MediaFolder folder_;
    std::unique_ptr<MediaServer> server_;
    std::string small_, large_;
};

TEST_F(MediaServerPeersTest, CurlFetchesRangesHeadsAndRefusals) {
    const std::string content = MediaFolder::pattern(1000);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string status;
        std::string headerLine;
        std::optional<std::string> body;  // nothing: curl writes the head as the body
    };
    const std::vector<Case> cases = {
        {"first hundred bytes",
         {"-r", "0-99", small_},
         "206",
         "Content-Range: bytes 0-99/1000",
         content.substr(0, 100)},
        {"head only", {"-I", small_}, "200", "Content-Length: 1000", std::nullopt},
        {"suffix range",
         {"-r", "-100", small_},
         "206",
         "Content-Range: bytes 900-999/1000",
         content.substr(900)},
        {"whole item", {small_}, "200", "transferMode.dlna.org: Streaming", content},
        {"past the end", {"-r", "1000-", small_}, "416", "Content-Range: bytes */1000", ""},
        {"from another address",
         {"--interface", "127.0.0.2", "-r", "0-99", small_},
         "404",
         "Content-Length: 0",
         ""},
        {"range over several sends",
         {"-r", "70000-265000", large_},
         "206",
         "Content-Range: bytes 70000-265000/300000",
         MediaFolder::pattern(300000).substr(70000, 195001)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = curl(c.args);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.headers.find(c.headerLine + "\r\n"), std::string::npos) << result.headers;
        auto body = c.body.value_or(result.headers);
        EXPECT_EQ(result.body.size(), body.size());
        EXPECT_TRUE(result.body == body);
    }
}

// The Range headers the server was asked for, in order.
class RangeLog {
  public:
    void add(std::string_view method, std::optional<std::string_view> range) {
        std::lock_guard guard(lock_);
        if (method == "GET") ranges_.push_back(range ? std::string(*range) : "(none)");
    }
    std::vector<std::string> ranges() const {
        std::lock_guard guard(lock_);
        return ranges_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> ranges_;
};

// Five minutes of a 400 Hz tone, 48 kHz stereo 16-bit PCM (57.6 MB): too
// long for a renderer to hold whole, so a seek far ahead takes a new range.
constexpr int64_t kWavSeconds = 300;
constexpr int64_t kWavBytesPerSecond = 48000 * 4;
constexpr int64_t kWavHeader = 44;

void writeLongWav(const std::filesystem::path& path) {
    std::string header;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) header.push_back(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](uint16_t v) {
        header.push_back(char(v & 0xff));
        header.push_back(char(v >> 8));
    };
    const auto dataBytes = uint32_t(kWavSeconds * kWavBytesPerSecond);
    header += "RIFF";
    u32(36 + dataBytes);
    header += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(2);  // stereo
    u32(48000);
    u32(uint32_t(kWavBytesPerSecond));
    u16(4);   // block align
    u16(16);  // bits per sample
    header += "data";
    u32(dataBytes);
    // One period is 120 frames; a second is 400 periods.
    std::string second;
    for (int frame = 0; frame < 48000; ++frame) {
        auto sample = uint16_t(int16_t(6000 * std::sin(2 * M_PI * (frame % 120) / 120.0)));
        for (int channel = 0; channel < 2; ++channel) {
            second.push_back(char(sample & 0xff));
            second.push_back(char(sample >> 8));
        }
    }
    std::ofstream out(path, std::ios::binary);
    out.write(header.data(), std::streamsize(header.size()));
    for (int64_t i = 0; i < kWavSeconds; ++i)
        out.write(second.data(), std::streamsize(second.size()));
}

// The start of "bytes=N-…", or -1.
int64_t rangeStart(const std::string& range) {
    if (range.rfind("bytes=", 0) != 0) return -1;
    try {
        return std::stoll(range.substr(6));
    } catch (const std::exception&) {
        return -1;
    }
}

// Waits for a child we started, ending it when it outlives `limit`. Gives
// its exit status, or -1.
int waitFor(pid_t pid, std::chrono::seconds limit) {
    for (auto until = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < until;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(50ms);
    }
    kit_test::endProcess(pid);
    return -1;
}

TEST(MediaServerPeersBrowser, ChromiumPlaysAndSeeksWhatTheServerShares) {
    using namespace kit_test;
    if (geteuid() != 0) PONTIL_SKIP() << "network namespaces need root; not running as root";
    if (!onPath("ip")) PONTIL_SKIP() << "iproute2 (ip) is not installed";
    if (!onPath("chromium")) PONTIL_SKIP() << "chromium is not installed";
    NamespacePair ns;
    if (!ns.ready) PONTIL_SKIP() << ns.why;

    MediaFolder folder;
    auto log = std::make_shared<RangeLog>();
    std::thread client([&] {
        ASSERT_TRUE(ns.enterUs());

        MediaServer::Options options;
        options.onRequest = [log](std::string_view method, std::optional<std::string_view> range) {
            log->add(method, range);
        };
        MediaServer server(options);
        auto media = folder.path() / "tone.wav";
        writeLongWav(media);
        auto url = server.share(std::make_shared<MediaFile>(media, "audio/wav"), tvAddress);

        // The page reports what the player saw in its own text.
        auto page = folder.path() / "tv.html";
        {
            std::ofstream out(page);
            out << "<!doctype html><html><body><video id=\"v\" autoplay src=\"" << url
                << "\"></video><pre id=\"out\">waiting</pre><script>\n"
                   "const v = document.getElementById('v'), out = "
                   "document.getElementById('out');\n"
                   "v.addEventListener('loadedmetadata', () => {\n"
                   "  out.textContent = 'duration ' + Math.round(v.duration);\n"
                   "  v.currentTime = 250; });\n"
                   "v.addEventListener('seeked', () => { out.textContent = 'duration ' +\n"
                   "  Math.round(v.duration) + ' seeked ' + Math.floor(v.currentTime); });\n"
                   "v.addEventListener('error', () => { out.textContent = 'error ' + "
                   "v.error.code; });\n"
                   "</script></body></html>\n";
        }
        auto profile = folder.path() / "profile";
        std::filesystem::create_directories(profile);
        // A session's runtime folder of its own: without one the browser's
        // sound client keeps its runtime in /tmp, linked from the user's
        // own sound settings.
        auto run = folder.path() / "run";
        std::filesystem::create_directories(run);
        std::filesystem::permissions(run, std::filesystem::perms::owner_all);
        auto dumpPath = (folder.path() / "dom.txt").string();
        pid_t browser =
            spawn({"ip", "netns", "exec", ns.tv, "env", "HOME=" + profile.string(),
                   "XDG_RUNTIME_DIR=" + run.string(), "chromium", "--headless=new", "--no-sandbox",
                   "--autoplay-policy=no-user-gesture-required", "--virtual-time-budget=8000",
                   "--dump-dom", "--user-data-dir=" + profile.string(), "file://" + page.string()},
                  dumpPath);
        ASSERT_GT(browser, 0);
        EXPECT_EQ(waitFor(browser, 120s), 0);
        auto dom = fileTail(dumpPath);
        EXPECT_NE(dom.find("duration 300 seeked 250"), std::string::npos) << dom;

        auto ranges = log->ranges();
        std::string all;
        for (const auto& r : ranges) all += r + "; ";
        ASSERT_FALSE(ranges.empty());
        EXPECT_EQ(ranges.front(), "bytes=0-");
        bool seekedByRange = false;
        for (const auto& range : ranges) {
            auto start = rangeStart(range);
            seekedByRange = seekedByRange || (start >= kWavHeader + 249 * kWavBytesPerSecond &&
                                              start <= kWavHeader + 251 * kWavBytesPerSecond);
        }
        EXPECT_TRUE(seekedByRange) << "ranges asked for: " << all;
        server.close();
    });
    client.join();
}

TEST(MediaServerPeersRenderer, GmediarenderPlaysAndSeeksWhatTheServerShares) {
    using namespace kit_test;
    if (geteuid() != 0) PONTIL_SKIP() << "network namespaces need root; not running as root";
    if (!onPath("ip")) PONTIL_SKIP() << "iproute2 (ip) is not installed";
    if (!onPath("gmediarender")) PONTIL_SKIP() << "gmediarender is not installed";
    NamespacePair ns;
    if (!ns.ready) PONTIL_SKIP() << ns.why;

    MediaFolder folder;
    const std::string logPath = (folder.path() / "gmediarender.log").string();
    const std::string uuid = "pontil-media-" + ns.tvLink;
    pid_t renderer = spawn(
        {"ip", "netns", "exec", ns.tv, "gmediarender", "-I", ns.tvLink, "-f", "Pontil Media TV",
         "-u", uuid, "--logfile=stdout", "--gstout-audiopipe=audioconvert ! fakesink sync=true"},
        logPath);
    ASSERT_GT(renderer, 0);

    auto log = std::make_shared<RangeLog>();
    // Our side runs on one thread moved into our namespace; the server's
    // threads, started from it, inherit that namespace.
    std::thread client([&] {
        ASSERT_TRUE(ns.enterUs());

        MediaServer::Options options;
        options.onRequest = [log](std::string_view method, std::optional<std::string_view> range) {
            log->add(method, range);
        };
        MediaServer server(options);
        auto path = folder.path() / "tone.wav";
        writeLongWav(path);
        auto url = server.share(std::make_shared<MediaFile>(path, "audio/wav"), tvAddress);
        EXPECT_EQ(url.rfind(std::string("http://") + ourAddress + ":", 0), 0u) << url;

        WorkerPool pool(2);
        DlnaSettings settings;
        settings.worker = [&pool](std::function<void()> task) { pool.submit(std::move(task)); };
        std::vector<std::string> seen;
        auto tv = findRenderer("uuid:" + uuid, 20s, seen);
        ASSERT_TRUE(tv) << "no renderer found by SSDP; answers seen: " << seen.size();
        DlnaControl control(*tv, settings);

        auto error = awaitDone([&](auto done) {
            control.play(url, "Tone", "audio/wav", int64_t(std::filesystem::file_size(path)), done);
        });
        ASSERT_FALSE(error) << error->description();
        auto position =
            pollUntil<CastPosition>([&](auto done) { control.position(done); },
                                    [](const CastPosition& p) { return p.duration > 0; }, 15s);
        ASSERT_TRUE(position);
        EXPECT_EQ(position->duration, kWavSeconds * 1000);
        auto before = log->ranges().size();
        ASSERT_GT(before, 0u);

        EXPECT_FALSE(awaitDone([&](auto done) { control.seek(250'000, done); }));
        position = pollUntil<CastPosition>(
            [&](auto done) { control.position(done); },
            [](const CastPosition& p) { return p.position >= 249'000; }, 15s);
        ASSERT_TRUE(position);
        EXPECT_GE(position->position, 249'000);
        // The renderer may report the new position before it asks for the
        // bytes there, so wait for the request.
        auto seekedByRange = [&] {
            auto ranges = log->ranges();
            for (size_t i = before; i < ranges.size(); ++i) {
                auto start = rangeStart(ranges[i]);
                if (start >= kWavHeader + 249 * kWavBytesPerSecond &&
                    start <= kWavHeader + 251 * kWavBytesPerSecond)
                    return true;
            }
            return false;
        };
        for (auto until = std::chrono::steady_clock::now() + 15s;
             !seekedByRange() && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(50ms);
        auto ranges = log->ranges();
        std::string all;
        for (const auto& r : ranges) all += r + "; ";
        EXPECT_TRUE(seekedByRange()) << "ranges asked for: " << all;

        EXPECT_FALSE(awaitDone([&](auto done) { control.stop(done); }));
        server.close();
    });
    client.join();
    // A renderer that died by itself loses its buffered log; say how it ended.
    int status = 0;
    bool endedEarly = waitpid(renderer, &status, WNOHANG) == renderer;
    if (!endedEarly) endProcess(renderer);
    if (HasFailure())
        ADD_FAILURE() << (endedEarly && WIFSIGNALED(status)
                              ? "gmediarender died by signal " + std::to_string(WTERMSIG(status))
                              : std::string(endedEarly ? "gmediarender exited early" : ""))
                      << "\ngmediarender log:\n"
                      << fileTail(logPath);
}

}  // namespace
}  // namespace pontil
