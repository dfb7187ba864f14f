// The phone's picture decoding: ScreenDecoder (libavcodec at low delay,
// then BGRA through libswscale) on streams ffmpeg makes here, 1080 x 2400
// and 1440 x 3200 at 20 Mbit/s, with one and two decoder threads, against
// the ffmpeg program decoding the same file to BGRA in the same run, on
// equal terms: as many slice threads as ours and the conversion on one
// thread (ffmpeg's filters otherwise take threads of their own). ffmpeg is
// timed by its own -benchmark figures, which cover its decode loop alone:
// timing the program from start to exit would count its start-up and its
// probe of the stream (about a second) against it. Rounds alternate the two,
// so that a change of the machine's load falls on both alike; each round is
// printed, then the medians and the ratio of the speeds (ours / ffmpeg's)
// over the rounds. Both sides' CPU use is printed beside their speeds.
//
//   screen_bench [FRAMES] [ROUNDS]   (default 240 frames, 3 rounds)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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

// User and system time of this program, in milliseconds.
double cpuMs() {
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    auto msOf = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return msOf(use.ru_utime) + msOf(use.ru_stime);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One side's figures for one round.
struct Round {
    double framesPerSecond = 0;
    double cpu = 0;  // per cent of one core
    double medianMs = 0, p95Ms = 0;
};

Round decodeOurs(const std::vector<pontil::ScreenFrame>& frames, int threads) {
    pontil::ScreenDecoder decoder(threads);
    std::vector<double> each;
    const double cpu0 = cpuMs();
    auto start = Clock::now();
    for (const auto& f : frames) {
        auto t0 = Clock::now();
        decoder.decode(f);
        each.push_back(ms(Clock::now() - t0));
    }
    const double total = ms(Clock::now() - start);
    std::sort(each.begin(), each.end());
    Round round;
    round.framesPerSecond = double(each.size()) * 1000 / total;
    round.cpu = (cpuMs() - cpu0) * 100 / total;
    round.medianMs = each[each.size() / 2];
    round.p95Ms = each[each.size() * 95 / 100];
    return round;
}

// ffmpeg's own account of its decode loop: the line -benchmark prints,
// "bench: utime=U s stime=S s rtime=R s", taken from the start of its
// decoding to its end, after the input was opened and probed.
std::optional<Round> decodeFfmpeg(const std::filesystem::path& file, size_t frames, int threads,
                                  const std::filesystem::path& log) {
    pontil::test::SpawnStreams streams;
    streams.errors = log.string();
    const int status = pontil::test::exitStatusOf(pontil::test::spawnProgram(
        {"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-benchmark", "-threads",
         std::to_string(threads), "-thread_type", "slice", "-i", file.string(), "-filter_threads",
         "1", "-pix_fmt", "bgra", "-f", "null", "-"},
        streams));
    if (status != 0) return std::nullopt;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        double user = 0, system = 0, real = 0;
        if (std::sscanf(line.c_str(), "bench: utime=%lfs stime=%lfs rtime=%lfs", &user, &system,
                        &real) != 3 ||
            real <= 0)
            continue;
        Round round;
        round.framesPerSecond = double(frames) / real;
        round.cpu = (user + system) * 100 / real;
        return round;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::max(30, std::atoi(argv[1])) : 240;
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    char pattern[] = "/tmp/pontil-screen-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    std::filesystem::path folder = pattern;
    std::printf(
        "ffmpeg timed over its decode loop (-benchmark); %d round%s, ours and ffmpeg's "
        "alternating; ratio: our frames/s over ffmpeg's\n",
        rounds, rounds == 1 ? "" : "s");
    std::printf("%-11s %-9s %-6s %10s %10s %10s %11s %8s %8s %8s\n", "size", "decoder", "round",
                "frames/s", "median ms", "p95 ms", "ffmpeg f/s", "ratio", "CPU %", "ffmpeg %");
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
            const std::string decoder =
                std::to_string(threads) + (threads == 1 ? " thread" : " threads");
            std::vector<double> ours, theirs, ratios, cpu, theirCpu;
            for (int round = 1; round <= rounds; ++round) {
                const Round own = decodeOurs(cutFrames, threads);
                const auto base =
                    decodeFfmpeg(file, cutFrames.size(), threads, folder / "ffmpeg.log");
                if (!base) {
                    std::fprintf(stderr, "ffmpeg did not decode %s or gave no timing\n",
                                 file.c_str());
                    return 1;
                }
                ours.push_back(own.framesPerSecond);
                theirs.push_back(base->framesPerSecond);
                ratios.push_back(own.framesPerSecond / base->framesPerSecond);
                cpu.push_back(own.cpu);
                theirCpu.push_back(base->cpu);
                std::printf("%-11s %-9s %-6d %10.1f %10.2f %10.2f %11.1f %8.2f %8.0f %8.0f\n",
                            size.c_str(), decoder.c_str(), round, own.framesPerSecond, own.medianMs,
                            own.p95Ms, base->framesPerSecond, ratios.back(), own.cpu, base->cpu);
            }
            std::printf(
                "%-11s %-9s %-6s %10.1f %10s %10s %11.1f %8.2f %8.0f %8.0f   ratio %.2f-%.2f\n",
                size.c_str(), decoder.c_str(), "median", median(ours), "", "", median(theirs),
                median(ratios), median(cpu), median(theirCpu),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
        }
        std::printf("%-11s stream %.1f Mbit/s at 60 frames/s\n", size.c_str(), mbits);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
