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

#include "PontilKit/base/WorkerPool.h"
#include "PontilKit/tv/AvTransport.h"
#include "PontilKit/tv/ByteRange.h"
#include "PontilKit/tv/DlnaControl.h"
#include "PontilKit/tv/HttpClient.h"
#include "PontilKit/tv/Ssdp.h"
#include "PontilKit/tv/TvRenderer.h"
#include "PontilKit/tv/XmlElement.h"
#include "tests/kit/DlnaRendererSupport.h"
#include "tests/kit/TestHttpServer.h"
#include "tests/kit/TvAwait.h"
#include "tests/kit/TvPrinters.h"
#include "tests/support/Needs.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
// The renderer, its namespaces and our SSDP side: DlnaRendererSupport.h.
using namespace kit_test;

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

TEST(DlnaRenderer, DrivesGmediarenderFoundBySsdpInsideNamespaces) {
    if (geteuid() != 0) PONTIL_SKIP() << "network namespaces need root; not running as root";
    if (!onPath("ip")) PONTIL_SKIP() << "iproute2 (ip) is not installed";
    if (!onPath("gmediarender")) PONTIL_SKIP() << "gmediarender is not installed";
    NamespacePair ns;
    if (!ns.ready) PONTIL_SKIP() << ns.why;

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
        ASSERT_TRUE(ns.enterUs());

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
