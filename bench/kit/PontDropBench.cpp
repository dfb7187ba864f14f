// Reading the largest offer a peer may send, against the baseline of only
// decoding its packet line: the offer checks run on a link thread.
#include <benchmark/benchmark.h>

#include <string>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/PontDrop.h"

using namespace pontil;

namespace {

std::string largestRequestLine() {
    JSONArray files;
    for (int64_t i = 0; i < static_cast<int64_t>(PontDrop::maxItems); ++i) {
        JSONObject entry;
        std::string name = "holiday photo ";
        name += std::to_string(i);
        name += ".jpg";
        entry.emplace("name", JSONValue(std::move(name)));
        entry.emplace("size", JSONValue(4'000'000 + i));
        files.emplace_back(std::move(entry));
    }
    return NetworkPacket(PacketType::pontDropRequest,
                         {{"id", "8D6E1C52-4A4B-4F7E-9B53-0C3B5E2F8A11"},
                          {"files", std::move(files)},
                          {"text", std::string(PontDrop::maxText, 'x')}})
        .serialize();
}

void BM_DecodeRequestLine(benchmark::State& state) {
    const std::string line = largestRequestLine();
    for (auto _ : state) benchmark::DoNotOptimize(NetworkPacket::parse(line));
}
BENCHMARK(BM_DecodeRequestLine);

void BM_DecodeAndReadOffer(benchmark::State& state) {
    const std::string line = largestRequestLine();
    for (auto _ : state)
        benchmark::DoNotOptimize(PontDrop::offer("peer", NetworkPacket::parse(line)));
}
BENCHMARK(BM_DecodeAndReadOffer);

}  // namespace
