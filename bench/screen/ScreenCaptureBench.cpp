// This computer's screen as JPEG pictures: our X11 capture (shared memory,
// damage, the pointer, libswscale, libjpeg at quality 80) against ffmpeg's
// x11grab with its MJPEG encoder on one thread, in the same run, on an Xvfb
// of 1920 x 1080 where mpv plays moving test pictures (testsrc2).
//
// Reports pictures a second, CPU (cores) and bytes a picture, paced (at
// most 30 a second) and unpaced, and the scalers for a 3840 x 2160 screen
// fitted into 1920. Run as: screen_capture_bench [seconds]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Pontil/platform/linux/X11ScreenCapture.h"
#include "tests/support/X11Session.h"

extern "C" {
#include <libswscale/swscale.h>
}

extern char** environ;

namespace {

using namespace std::chrono;
using pontil::ScreenCapture;
using pontil::X11ScreenCapture;

pid_t spawn(const std::vector<std::string>& argv, const std::string& output = "/dev/null",
            std::vector<std::string> extraEnv = {}) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (auto& e : extraEnv) env.push_back(e);
    std::vector<char*> vars;
    for (auto& v : env) vars.push_back(v.data());
    vars.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, output.c_str(), O_WRONLY | O_APPEND, 0600);
    pid_t pid = -1;
    posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), vars.data());
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

double cpuSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    double fps = 0, cores = 0, bytes = 0;
};

void report(const char* name, const Figures& f) {
    std::printf("%-34s %7.1f fps %6.2f cores %8.0f bytes/picture\n", name, f.fps, f.cores, f.bytes);
}

// Our capture for `seconds` on `display`; CPU is the process's, which runs
// nothing else meanwhile.
Figures ours(const std::string& display, int seconds, bool paced) {
    X11ScreenCapture::paced = paced;
    std::atomic<long> pictures{0}, bytes{0};
    auto capture = std::make_shared<X11ScreenCapture>(display);
    capture->onPicture = [&](std::vector<uint8_t> jpeg) {
        ++pictures;
        bytes += long(jpeg.size());
    };
    std::atomic<bool> started{false};
    capture->start(1920, [&](ScreenCapture::Started s) {
        if (!s.error.empty()) std::fprintf(stderr, "capture: %s\n", s.error.c_str());
        started = true;
    });
    for (int i = 0; i < 3000 && !started; ++i) std::this_thread::sleep_for(10ms);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const long p0 = pictures, b0 = bytes;
    const auto t0 = steady_clock::now();
    std::this_thread::sleep_for(seconds * 1s);
    const double elapsed = duration<double>(steady_clock::now() - t0).count();
    getrusage(RUSAGE_SELF, &after);
    const long n = pictures - p0;
    const long size = bytes - b0;
    capture->stop();
    X11ScreenCapture::paced = true;
    return {double(n) / elapsed, (cpuSeconds(after) - cpuSeconds(before)) / elapsed,
            n ? double(size) / double(n) : 0};
}

// ffmpeg's x11grab and MJPEG (-q:v 4, about quality 80) on one thread.
Figures theirs(const std::string& display, int seconds, int rate, const std::string& folder) {
    const std::string out = folder + "/ffmpeg.mjpeg", log = folder + "/ffmpeg.log";
    const auto t0 = steady_clock::now();
    pid_t pid = spawn({"ffmpeg",
                       "-nostdin",
                       "-y",
                       "-loglevel",
                       "error",
                       "-threads",
                       "1",
                       "-f",
                       "x11grab",
                       "-draw_mouse",
                       "1",
                       "-framerate",
                       std::to_string(rate),
                       "-video_size",
                       "1920x1080",
                       "-i",
                       display,
                       "-t",
                       std::to_string(seconds),
                       "-c:v",
                       "mjpeg",
                       "-q:v",
                       "4",
                       "-threads",
                       "1",
                       "-f",
                       "mjpeg",
                       out},
                      log);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double elapsed = duration<double>(steady_clock::now() - t0).count();
    // Pictures: JPEG start markers in the output.
    FILE* f = std::fopen(out.c_str(), "rb");
    long pictures = 0, size = 0;
    int previous = -1, c;
    while (f && (c = std::fgetc(f)) != EOF) {
        ++size;
        if (previous == 0xFF && c == 0xD8) ++pictures;
        previous = c;
    }
    if (f) std::fclose(f);
    return {double(pictures) / elapsed, cpuSeconds(usage) / elapsed,
            pictures ? double(size) / double(pictures) : 0};
}

void scalers() {
    const int w = 3840, h = 2160, fw = 1920, fh = 1080;
    std::vector<uint8_t> from(size_t(w) * h * 4), to(size_t(fw) * fh * 4);
    for (size_t i = 0; i < from.size(); ++i) from[i] = uint8_t(i * 7);
    struct {
        const char* name;
        int flags;
    } kinds[] = {{"fast bilinear", SWS_FAST_BILINEAR},
                 {"bilinear", SWS_BILINEAR},
                 {"area", SWS_AREA},
                 {"point", SWS_POINT}};
    for (auto k : kinds) {
        SwsContext* c = sws_getContext(w, h, AV_PIX_FMT_BGRA, fw, fh, AV_PIX_FMT_BGRA, k.flags,
                                       nullptr, nullptr, nullptr);
        const uint8_t* src[] = {from.data()};
        const int srcStride[] = {w * 4};
        uint8_t* dst[] = {to.data()};
        const int dstStride[] = {fw * 4};
        const int rounds = 20;
        const auto t0 = steady_clock::now();
        for (int i = 0; i < rounds; ++i) sws_scale(c, src, srcStride, 0, h, dst, dstStride);
        const double ms = duration<double, std::milli>(steady_clock::now() - t0).count() / rounds;
        std::printf("scale 3840x2160 -> 1920x1080 %-14s %6.1f ms a picture\n", k.name, ms);
        sws_freeContext(c);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    char folder[] = "/tmp/screen-capture-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    pontil::test::XvfbDisplay server("1920x1080x24");
    if (!server.started()) {
        std::fprintf(stderr, "Xvfb did not start: %s\n", server.transcript().c_str());
        return 1;
    }
    const std::string display = server.name();
    pid_t player = spawn({"mpv", "--no-config", "--really-quiet", "--vo=x11", "--fs", "--loop=inf",
                          "--no-audio", "av://lavfi:testsrc2=size=1920x1080:rate=30"},
                         std::string(folder) + "/mpv.log", {"DISPLAY=" + display});
    std::this_thread::sleep_for(3s);

    std::printf("screen capture, 1920x1080 moving at 30 fps, %d s each\n", seconds);
    const Figures pacedOurs = ours(display, seconds, true);
    report("ours, paced (30 at most)", pacedOurs);
    const Figures pacedTheirs = theirs(display, seconds, 30, folder);
    report("ffmpeg x11grab + mjpeg, 30 fps", pacedTheirs);
    const Figures fastOurs = ours(display, seconds, false);
    report("ours, unpaced", fastOurs);
    const Figures fastTheirs = theirs(display, seconds, 240, folder);
    report("ffmpeg x11grab + mjpeg, unpaced", fastTheirs);
    if (pacedTheirs.cores > 0 && fastTheirs.fps > 0)
        std::printf("ratios: paced CPU ours/ffmpeg %.2f, unpaced fps ours/ffmpeg %.2f\n",
                    pacedOurs.cores / pacedTheirs.cores, fastOurs.fps / fastTheirs.fps);
    scalers();

    ::kill(player, SIGTERM);
    waitpid(player, nullptr, 0);
    std::system((std::string("rm -rf ") + folder).c_str());
    return 0;
}
