// Drives a real DLNA renderer (Debian's gmediarender) end to end: found by
// our SSDP search, described, then controlled over SOAP while it plays a
// file from a small HTTP server in the test. Multicast stays inside two
// network namespaces the test creates and removes again.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "PontilKit/AvTransport.h"
#include "PontilKit/ByteRange.h"
#include "PontilKit/DlnaControl.h"
#include "PontilKit/HttpClient.h"
#include "PontilKit/Ssdp.h"
#include "PontilKit/TvRenderer.h"
#include "PontilKit/WorkerPool.h"
#include "PontilKit/XmlElement.h"
#include "tests/kit/TestHttpServer.h"
#include "tests/kit/TvAwait.h"
#include "tests/kit/TvPrinters.h"

extern char** environ;

namespace pontil {
namespace {

using namespace std::chrono_literals;
using testing::awaitDone;
using testing::awaitRead;
using testing::TestHttpServer;

constexpr const char* tvAddress = "10.213.7.1";
constexpr const char* ourAddress = "10.213.7.2";

// Starts a program with an argument list (no shell); its output goes to
// `logPath`, or nowhere. Gives the pid, or -1.
pid_t spawn(const std::vector<std::string>& args, const std::string& logPath = "/dev/null") {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int run(const std::vector<std::string>& args) {
    pid_t pid = spawn(args);
    if (pid < 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends a child we started: asks first, then insists, never waiting long.
void endProcess(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(50ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

bool onPath(const std::string& program) {
    return run({"sh", "-c", "command -v " + program}) == 0;
}

// Two namespaces joined by a veth pair, with a multicast route on each side.
class NamespacePair {
  public:
    NamespacePair() {
        std::random_device random;
        char tag[16];
        std::snprintf(tag, sizeof tag, "%05x%04x", static_cast<unsigned>(getpid()) & 0xfffff,
                      random() & 0xffff);
        tv = std::string("pontil-") + tag + "-tv";
        us = std::string("pontil-") + tag + "-us";
        tvLink = std::string("pt") + tag + "t";  // interface names stay under 16 bytes
        usLink = std::string("pt") + tag + "u";
        if (run({"ip", "netns", "add", tv}) != 0) {
            why = "cannot create network namespaces here (needs CAP_SYS_ADMIN)";
            return;
        }
        createdTv_ = true;
        createdUs_ = run({"ip", "netns", "add", us}) == 0;
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "link", "add", tvLink, "type", "veth", "peer", "name", usLink},
            {"ip", "link", "set", tvLink, "netns", tv},
            {"ip", "link", "set", usLink, "netns", us},
            {"ip", "-n", tv, "addr", "add", std::string(tvAddress) + "/24", "dev", tvLink},
            {"ip", "-n", us, "addr", "add", std::string(ourAddress) + "/24", "dev", usLink},
            {"ip", "-n", tv, "link", "set", "lo", "up"},
            {"ip", "-n", us, "link", "set", "lo", "up"},
            {"ip", "-n", tv, "link", "set", tvLink, "up"},
            {"ip", "-n", us, "link", "set", usLink, "up"},
            {"ip", "-n", tv, "route", "add", "224.0.0.0/4", "dev", tvLink},
            {"ip", "-n", us, "route", "add", "224.0.0.0/4", "dev", usLink},
        };
        if (!createdUs_) {
            why = "cannot create a second network namespace";
            return;
        }
        for (const auto& step : steps) {
            if (run(step) != 0) {
                why = "namespace set-up failed at: " + step[step.size() > 4 ? 4 : 1];
                return;
            }
        }
        ready = true;
    }

    ~NamespacePair() {
        // Removing a namespace removes its end of the veth pair, and the pair with it.
        if (createdTv_) run({"ip", "netns", "del", tv});
        if (createdUs_) run({"ip", "netns", "del", us});
        run({"ip", "link", "del", tvLink});  // only there when moving it failed
    }

    std::string tv, us, tvLink, usLink, why;
    bool ready = false;

  private:
    bool createdTv_ = false, createdUs_ = false;
};

// 30 seconds of a 440 Hz tone, 8 kHz mono 16-bit PCM.
std::string toneWav() {
    const uint32_t rate = 8000, seconds = 30, samples = rate * seconds, dataBytes = samples * 2;
    std::string wav;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) wav.push_back(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](uint16_t v) {
        wav.push_back(char(v & 0xff));
        wav.push_back(char(v >> 8));
    };
    wav += "RIFF";
    u32(36 + dataBytes);
    wav += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(rate);
    u32(rate * 2);  // bytes per second
    u16(2);         // block align
    u16(16);        // bits per sample
    wav += "data";
    u32(dataBytes);
    for (uint32_t i = 0; i < samples; ++i) {
        u16(static_cast<uint16_t>(
            static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / rate))));
    }
    return wav;
}

// Serves one file with single byte ranges, as a media server would.
TestHttpServer::Response serveFile(const std::string& file,
                                   const TestHttpServer::Request& request) {
    TestHttpServer::Response response;
    response.headers = {{"Content-Type", "audio/wav"}, {"Accept-Ranges", "bytes"}};
    response.sendBody = request.method != "HEAD";
    if (request.path != "/media/tone.wav") return {404, "Not Found", {}, "", true, false};
    auto header = request.headers.find("range");
    auto range = header == request.headers.end()
                     ? std::nullopt
                     : ByteRange::parse(header->second, static_cast<int64_t>(file.size()));
    if (!range) {
        response.body = file;
        return response;
    }
    if (!range->isSatisfiable()) {
        response.status = 416;
        response.reason = "Range Not Satisfiable";
        response.headers.push_back({"Content-Range", "bytes */" + std::to_string(file.size())});
        return response;
    }
    response.status = 206;
    response.reason = "Partial Content";
    response.headers.push_back({"Content-Range", "bytes " + std::to_string(range->start) + "-" +
                                                     std::to_string(range->end) + "/" +
                                                     std::to_string(file.size())});
    response.body =
        file.substr(static_cast<size_t>(range->start), static_cast<size_t>(range->length()));
    return response;
}

// Our side of SSDP: search, accept only answers whose LOCATION names their
// sender, fetch and read the description.
std::optional<TvRenderer> findRenderer(const std::string& wantedId, std::chrono::seconds limit,
                                       std::vector<std::string>& seen) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(Ssdp::port);
    inet_pton(AF_INET, std::string(Ssdp::address).c_str(), &group.sin_addr);
    auto message = Ssdp::searchMessage(Ssdp::renderer, std::chrono::seconds(1));
    auto deadline = std::chrono::steady_clock::now() + limit;
    auto nextSearch = std::chrono::steady_clock::now();
    std::optional<TvRenderer> found;
    while (!found && std::chrono::steady_clock::now() < deadline) {
        if (std::chrono::steady_clock::now() >= nextSearch) {
            sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&group),
                   sizeof group);
            nextSearch += 1s;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buffer[9000];
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender),
                             &senderLength);
        if (n <= 0) continue;
        char senderText[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &sender.sin_addr, senderText, sizeof senderText);
        auto reply = Ssdp::parse(std::string_view(buffer, static_cast<size_t>(n)));
        if (!reply || !reply->comesFrom(senderText)) continue;
        seen.push_back(reply->location);
        try {
            HttpClient::Request request;
            request.url = reply->location;
            auto response = HttpClient::perform(request);
            if (response.status == 200) {
                auto tv = TvRenderer::parse(response.body, reply->location);
                if (tv && tv->id == wantedId) found = tv;
            }
        } catch (const ProtocolError&) {
        }
    }
    close(fd);
    return found;
}

// Polls the renderer (a real peer playing in real time) until `done` holds.
template <class T, class Read, class Done>
std::optional<T> pollUntil(Read read, Done done, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<T> last;
    while (std::chrono::steady_clock::now() < deadline) {
        last = awaitRead<T>(read).value;
        if (last && done(*last)) return last;
        std::this_thread::sleep_for(200ms);
    }
    return last;
}

std::string fileTail(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    auto text = s.str();
    return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
}

TEST(DlnaRenderer, DrivesGmediarenderFoundBySsdpInsideNamespaces) {
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root; not running as root";
    if (!onPath("ip")) GTEST_SKIP() << "iproute2 (ip) is not installed";
    if (!onPath("gmediarender")) GTEST_SKIP() << "gmediarender is not installed";
    NamespacePair ns;
    if (!ns.ready) GTEST_SKIP() << ns.why;

    char dir[] = "/tmp/pontil-dlna-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string logPath = std::string(dir) + "/gmediarender.log";
    const std::string uuid = "pontil-test-" + ns.tvLink;
    pid_t renderer = spawn(
        {"ip", "netns", "exec", ns.tv, "gmediarender", "-I", ns.tvLink, "-f", "Pontil Test TV",
         "-u", uuid, "--logfile=stdout", "--gstout-audiopipe=audioconvert ! fakesink sync=true"},
        logPath);
    ASSERT_GT(renderer, 0);

    // Everything on our side runs on one thread moved into our namespace;
    // threads it starts (workers, servers) inherit that namespace.
    std::thread client([&] {
        int nsFd = open(("/run/netns/" + ns.us).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(nsFd, 0);
        ASSERT_EQ(setns(nsFd, CLONE_NEWNET), 0);
        close(nsFd);

        WorkerPool pool(2);
        DlnaSettings settings;
        settings.worker = [&pool](std::function<void()> task) { pool.submit(std::move(task)); };
        const std::string wav = toneWav();
        TestHttpServer media([&wav](const auto& request) { return serveFile(wav, request); },
                             ourAddress);

        std::vector<std::string> seen;
        auto tv = findRenderer("uuid:" + uuid, 20s, seen);
        ASSERT_TRUE(tv) << "no renderer found by SSDP; answers seen: " << seen.size();
        EXPECT_EQ(tv->name, "Pontil Test TV");
        EXPECT_EQ(tv->host(), tvAddress);
        ASSERT_TRUE(tv->renderingControlUrl);
        DlnaControl control(*tv, settings);

        const std::string title = "Tom & Jerry <Live> \"1\" 'B'\x01";
        auto error = awaitDone([&](auto done) {
            control.play(media.url("/media/tone.wav"), title, "audio/wav",
                         static_cast<int64_t>(wav.size()), done);
        });
        ASSERT_FALSE(error) << error->description();

        // The renderer keeps the metadata as it understood it: the title
        // arrives unescaped, without the forbidden control character.
        SoapCall mediaInfo{
            std::string(AvTransport::service), "GetMediaInfo", {{"InstanceID", "0"}}};
        auto infoRoot =
            XmlElement::parse(DlnaControl::send(tv->avTransportUrl, mediaInfo, settings));
        ASSERT_TRUE(infoRoot);
        auto metadata = infoRoot->firstNamed("CurrentURIMetaData");
        ASSERT_TRUE(metadata);
        auto didl = XmlElement::parse(metadata->text);
        ASSERT_TRUE(didl) << metadata->text;
        ASSERT_TRUE(didl->firstNamed("title"));
        EXPECT_EQ(didl->firstNamed("title")->text, "Tom & Jerry <Live> \"1\" 'B'");

        auto state = pollUntil<CastState>([&](auto done) { control.state(done); },
                                          [](CastState s) { return s == CastState::playing; }, 15s);
        ASSERT_EQ(state, CastState::playing);

        auto position =
            pollUntil<CastPosition>([&](auto done) { control.position(done); },
                                    [](const CastPosition& p) { return p.duration > 0; }, 10s);
        ASSERT_TRUE(position);
        // A duration means the renderer fetched and read the file from us.
        EXPECT_FALSE(media.requests().empty());
        EXPECT_EQ(position->duration, 30'000);
        EXPECT_GE(position->position, 0);
        EXPECT_LT(position->position, 30'000);

        EXPECT_FALSE(awaitDone([&](auto done) { control.setVolume(30, done); }));
        auto volume = awaitRead<int>([&](auto done) { control.volume(done); });
        ASSERT_FALSE(volume.error);
        ASSERT_TRUE(volume.value);
        EXPECT_NEAR(*volume.value, 30, 1);

        EXPECT_FALSE(awaitDone([&](auto done) { control.seek(20'000, done); }));
        position = pollUntil<CastPosition>(
            [&](auto done) { control.position(done); },
            [](const CastPosition& p) { return p.position >= 19'000; }, 10s);
        ASSERT_TRUE(position);
        EXPECT_GE(position->position, 19'000);

        EXPECT_FALSE(awaitDone([&](auto done) { control.pause(done); }));
        state = pollUntil<CastState>([&](auto done) { control.state(done); },
                                     [](CastState s) { return s == CastState::paused; }, 10s);
        EXPECT_EQ(state, CastState::paused);

        EXPECT_FALSE(awaitDone([&](auto done) { control.stop(done); }));
        state = pollUntil<CastState>([&](auto done) { control.state(done); },
                                     [](CastState s) { return s == CastState::stopped; }, 10s);
        EXPECT_EQ(state, CastState::stopped);

        error = awaitDone([&](auto done) { control.pause(done); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), "Pause failed with HTTP 500");
    });
    client.join();
    endProcess(renderer);
    if (HasFailure()) ADD_FAILURE() << "gmediarender log:\n" << fileTail(logPath);
    unlink(logPath.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace pontil
