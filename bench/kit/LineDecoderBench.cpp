#include <benchmark/benchmark.h>

#include "PontilKit/base/LineDecoder.h"

namespace pontil {
namespace {

// One long line, fed whole or in small reads. The time per byte should be
// about the same for every read size: each byte is searched once.
void longLine(benchmark::State& state) {
    const size_t lineBytes = 16u << 20;
    const size_t readSize = size_t(state.range(0));
    std::string part(readSize, 'x');
    for (auto _ : state) {
        LineDecoder decoder;
        size_t lines = 0;
        for (size_t sent = 0; sent < lineBytes; sent += readSize)
            decoder.decode(part, [&](std::string_view) { ++lines; });
        decoder.decode("\n", [&](std::string_view) { ++lines; });
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(lineBytes));
}
BENCHMARK(longLine)->Arg(16 << 20)->Arg(65536)->Arg(4096)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pontil
