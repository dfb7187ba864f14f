// The phone's picture decoding: ScreenDecoder (libavcodec at low delay,
// then BGRA through libswscale) on streams ffmpeg makes here, 1080 x 2400
// and 1440 x 3200 at 20 Mbit/s, with one and two decoder threads, against
// the ffmpeg program decoding the same file to BGRA in the same run, on
// equal terms: as many slice threads as ours and the conversion on one
// thread (ffmpeg's filters otherwise take threads of their own). Both
// sides' CPU use is printed beside their speeds.
//
//   screen_bench [FRAMES]   (default 240)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Pontil/screen/ScreenDecoder.h"
#include "tests/support/Spawn.h"

namespace {

using Clock = std::chrono::steady_clock;

bool run(const std::vector<std::string>& argv) {
    return pontil::test::runQuietly(argv) == 0;
}

std::vector<pontil::ScreenFrame> cut(const std::vector<uint8_t>& stream) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1 &&
            (stream[i + 4] & 0x1F) == 9)
            starts.push_back(i);
    std::vector<pontil::ScreenFrame> frames;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        pontil::ScreenFrame f;
        f.data.assign(stream.begin() + long(starts[k]), stream.begin() + long(end));
        frames.push_back(std::move(f));
    }
    return frames;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// User and system time of this program or of its ended children.
double cpuMs(int who) {
    rusage use{};
    ::getrusage(who, &use);
    auto msOf = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return msOf(use.ru_utime) + msOf(use.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::max(30, std::atoi(argv[1])) : 240;
    char pattern[] = "/tmp/pontil-screen-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    std::filesystem::path folder = pattern;
    std::printf("%-11s %-8s %10s %12s %12s %12s %8s %8s\n", "size", "decoder", "frames/s",
                "median ms", "p95 ms", "ffmpeg f/s", "CPU %", "ffmpeg %");
    for (auto [width, height] : {std::pair{1080, 2400}, std::pair{1440, 3200}}) {
        std::string size = std::to_string(width) + "x" + std::to_string(height);
        auto file = folder / (size + ".h264");
        if (!run({"ffmpeg",
                  "-nostdin",
                  "-y",
                  "-f",
                  "lavfi",
                  "-i",
                  "testsrc2=size=" + size + ":rate=60",
                  "-frames:v",
                  std::to_string(frames),
                  "-pix_fmt",
                  "yuv420p",
                  "-c:v",
                  "libx264",
                  "-preset",
                  "veryfast",
                  "-tune",
                  "zerolatency",
                  "-b:v",
                  "20M",
                  "-maxrate",
                  "20M",
                  "-bufsize",
                  "20M",
                  "-x264-params",
                  "aud=1",
                  "-f",
                  "h264",
                  file.string()})) {
            std::fprintf(stderr, "ffmpeg could not make the %s stream\n", size.c_str());
            return 1;
        }
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> stream{std::istreambuf_iterator<char>(in), {}};
        auto cutFrames = cut(stream);
        double mbits = double(stream.size()) * 8 / 1e6 / (double(cutFrames.size()) / 60);
        for (int threads : {1, 2}) {
            pontil::ScreenDecoder decoder(threads);
            std::vector<double> each;
            const double cpu0 = cpuMs(RUSAGE_SELF);
            auto start = Clock::now();
            for (const auto& f : cutFrames) {
                auto t0 = Clock::now();
                decoder.decode(f);
                each.push_back(ms(Clock::now() - t0));
            }
            double total = ms(Clock::now() - start);
            const double cpu = (cpuMs(RUSAGE_SELF) - cpu0) * 100 / total;
            std::sort(each.begin(), each.end());
            const double baseCpu0 = cpuMs(RUSAGE_CHILDREN);
            auto base0 = Clock::now();
            bool baseline = run({"ffmpeg", "-nostdin", "-threads", std::to_string(threads),
                                 "-thread_type", "slice", "-i", file.string(), "-filter_threads",
                                 "1", "-pix_fmt", "bgra", "-f", "null", "-"});
            double baseMs = ms(Clock::now() - base0);
            const double baseCpu = (cpuMs(RUSAGE_CHILDREN) - baseCpu0) * 100 / baseMs;
            std::printf("%-11s %d thread%s %10.1f %12.2f %12.2f %12.1f %8.0f %8.0f\n", size.c_str(),
                        threads, threads == 1 ? " " : "s", double(each.size()) * 1000 / total,
                        each[each.size() / 2], each[each.size() * 95 / 100],
                        baseline ? double(cutFrames.size()) * 1000 / baseMs : 0.0, cpu, baseCpu);
        }
        std::printf("%-11s stream %.1f Mbit/s at 60 frames/s\n", size.c_str(), mbits);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
