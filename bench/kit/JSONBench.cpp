// Parse and write speed of packet lines against nlohmann::json on the same
// inputs: an SMS page of 1,000 messages and a contact list of 5,000.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <nlohmann/json.hpp>
#include <random>

#include "PontilKit/base/NetworkPacket.h"

using namespace pontil;

namespace {

// Outputs of several hundred KiB would otherwise be mmapped and faulted in
// afresh on every iteration, or not, depending on what ran before: pin the
// allocator so that both libraries are measured under the same conditions.
const bool allocatorPinned = [] {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    return true;
}();

std::string words(std::mt19937& rng, int n) {
    static const char* pool[] = {"hello", "see",        "you",         "tomorrow",
                                 "at",    "the",        "station",     "ok",
                                 "👍",     "café",       "€5",          "can't",
                                 "wait",  "\"quoted\"", "line\nbreak", "https://example.org/a/b"};
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += pool[rng() % (sizeof pool / sizeof *pool)];
    }
    return s;
}

std::string smsPage() {
    std::mt19937 rng(1);
    JSONArray messages;
    for (int i = 0; i < 1000; ++i) {
        messages.push_back(JSONObject{
            {"_id", 100000 + i},
            {"thread_id", 40 + i % 25},
            {"addresses",
             JSONArray{
                 JSONObject{{"address", "+49 170 " + std::to_string(1000000 + rng() % 9000000)}}}},
            {"body", words(rng, 3 + static_cast<int>(rng() % 25))},
            {"date", int64_t(1765000000000) + i * 61000},
            {"type", 1 + static_cast<int>(rng() % 2)},
            {"read", static_cast<int>(rng() % 2)},
            {"sub_id", 1},
            {"event", 1},
        });
    }
    return NetworkPacket("kdeconnect.sms.messages", {{"messages", std::move(messages)}},
                         1765000000000)
        .serialize();
}

std::string contactList() {
    std::mt19937 rng(2);
    JSONArray contacts;
    for (int i = 0; i < 5000; ++i) {
        JSONArray numbers;
        for (int n = 0, count = 1 + static_cast<int>(rng() % 3); n < count; ++n)
            numbers.push_back("+44 20 " + std::to_string(10000000 + rng() % 90000000));
        contacts.push_back(JSONObject{
            {"id", std::to_string(i * 7 + 3)},
            {"name", words(rng, 2)},
            {"numbers", std::move(numbers)},
            {"starred", rng() % 10 == 0},
            {"timesContacted", static_cast<int>(rng() % 300)},
        });
    }
    return NetworkPacket("pontil.contacts", {{"contacts", std::move(contacts)}}, 1765000000000)
        .serialize();
}

const std::string& input(int which) {
    static const std::string sms = smsPage();
    static const std::string contacts = contactList();
    return which == 0 ? sms : contacts;
}

void BM_PontilParse(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(NetworkPacket::parse(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_PontilSerialize(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    NetworkPacket packet = NetworkPacket::parse(text);
    for (auto _ : state) benchmark::DoNotOptimize(packet.serialize());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_NlohmannSerialize(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    nlohmann::json json = nlohmann::json::parse(text);
    for (auto _ : state) benchmark::DoNotOptimize(json.dump() + "\n");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Argument 0: SMS page of 1,000 messages; 1: contact list of 5,000.
BENCHMARK(BM_PontilParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PontilSerialize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannSerialize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
