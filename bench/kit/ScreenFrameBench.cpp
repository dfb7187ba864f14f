#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "PontilKit/messages/ScreenFrameReader.h"

using namespace pontil;

namespace {

// A mirrored screen's stream: a few large picture frames among many small
// sound frames, as a screen host writes them.
std::vector<uint8_t> sampleStream() {
    std::vector<uint8_t> stream;
    std::mt19937 rng(7);
    for (int i = 0; i < 64; ++i) {
        bool picture = i % 8 == 0;
        ScreenFrame f{std::vector<uint8_t>(picture ? 200'000 : 3840, uint8_t(i)), i * 16'666,
                      picture ? ScreenFrame::key : ScreenFrame::audio};
        auto h = f.header();
        stream.insert(stream.end(), h.begin(), h.end());
        stream.insert(stream.end(), f.data.begin(), f.data.end());
    }
    return stream;
}

// Baseline: only copying the stream's chunks once, as any reader must.
void BM_CopyChunks(benchmark::State& state) {
    auto stream = sampleStream();
    size_t chunk = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> sink(chunk);
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += chunk) {
            size_t len = std::min(chunk, stream.size() - at);
            std::memcpy(sink.data(), stream.data() + at, len);
            benchmark::DoNotOptimize(sink.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}

void BM_FrameReader(benchmark::State& state) {
    auto stream = sampleStream();
    size_t chunk = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        ScreenFrameReader reader;
        size_t frames = 0;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            size_t len = std::min(chunk, stream.size() - at);
            frames += reader.feed({stream.data() + at, len}).size();
        }
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}

}  // namespace

BENCHMARK(BM_CopyChunks)->Arg(1400)->Arg(65536);
BENCHMARK(BM_FrameReader)->Arg(1400)->Arg(65536);
