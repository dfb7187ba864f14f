#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "PontilKit/messages/NativeMessageReader.h"
#include "PontilKit/messages/NativeMessaging.h"

using namespace pontil;

namespace {

// 100,000 small messages as a browser sends them, back to back.
const std::string& smallFrames() {
    static const std::string stream = [] {
        std::string out;
        for (int i = 0; i < 100'000; ++i)
            out += NativeMessaging::frame(R"({"type":"media","players":[],"n":)" +
                                          std::to_string(i) + "}");
        return out;
    }();
    return stream;
}

const std::string& largestFrame() {
    static const std::string stream =
        NativeMessaging::frame(std::string(NativeMessageReader::maxLength, 'x'));
    return stream;
}

// Baseline: copying the same bytes in the same appends, as any reader must.
void copyInParts(benchmark::State& state, const std::string& stream, size_t part) {
    std::string sink;
    for (auto _ : state) {
        sink.clear();
        for (size_t at = 0; at < stream.size(); at += part)
            sink.append(stream, at, std::min(part, stream.size() - at));
        benchmark::DoNotOptimize(sink.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}

void readInParts(benchmark::State& state, const std::string& stream, size_t part) {
    for (auto _ : state) {
        NativeMessageReader reader;
        size_t messages = 0;
        for (size_t at = 0; at < stream.size(); at += part) {
            reader.append(std::string_view(stream).substr(at, part));
            while (auto m = reader.next()) {
                benchmark::DoNotOptimize(m->data());
                ++messages;
            }
        }
        benchmark::DoNotOptimize(messages);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}

void BM_CopySmallFrames(benchmark::State& state) {
    copyInParts(state, smallFrames(), 4096);
}
void BM_ReadSmallFrames(benchmark::State& state) {
    readInParts(state, smallFrames(), 4096);
}
void BM_CopyLargestFrame(benchmark::State& state) {
    copyInParts(state, largestFrame(), 65536);
}
void BM_ReadLargestFrame(benchmark::State& state) {
    readInParts(state, largestFrame(), 65536);
}

}  // namespace

BENCHMARK(BM_CopySmallFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSmallFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyLargestFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLargestFrame)->Unit(benchmark::kMillisecond);
