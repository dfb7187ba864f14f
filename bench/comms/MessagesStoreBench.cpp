// The messages store's merge on a first load: 5,000 messages in 500 threads,
// 50 of them opened, ingested as one batch and as 50 batches of 100, each
// against reading the same messages out of their packets
// (Sms::messages), in the same run. The messages come oldest first, in the
// order the phone sends them, so every batch brings newer messages to
// conversations already listed and the list is reordered each time.
#include <benchmark/benchmark.h>

#include <vector>

#include "Pontil/comms/MessagesStore.h"
#include "PontilKit/messages/SmsMessage.h"

using namespace pontil;

namespace {

constexpr int kMessages = 5000;
constexpr int kThreads = 500;
constexpr int kOpened = 50;
constexpr int kBatches = 50;

// Oldest first, threads interleaved: each batch's newest message of a
// thread moves that conversation to the top of the list.
std::vector<SmsMessage> firstLoad() {
    std::vector<SmsMessage> all;
    all.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
        SmsMessage m;
        m.id = 1 + i;
        m.threadId = 1 + i % kThreads;
        m.date = 1'700'000'000'000 + int64_t(i) * 60'000;
        m.body = "message number " + std::to_string(i) + ", about the weekend";
        m.addresses = {SmsAddress("+1555" + std::to_string(100000 + m.threadId), "Contact")};
        m.isIncoming = i % 3 != 0;
        m.isRead = i % 7 != 0;
        m.subscriptionId = 1;
        all.push_back(std::move(m));
    }
    return all;
}

std::vector<std::vector<SmsMessage>> split(const std::vector<SmsMessage>& all, int batches) {
    std::vector<std::vector<SmsMessage>> out(static_cast<size_t>(batches));
    const size_t each = all.size() / size_t(batches);
    for (size_t i = 0; i < all.size(); ++i)
        out[std::min(i / each, out.size() - 1)].push_back(all[i]);
    return out;
}

void ingest(benchmark::State& state, int batches) {
    const auto parts = split(firstLoad(), batches);
    for (auto _ : state) {
        MessagesStore store;
        store.attach("phone");
        for (int64_t t = 1; t <= kOpened; ++t) store.open(t * (kThreads / kOpened));
        for (const auto& part : parts) store.ingest(part, "phone");
        benchmark::DoNotOptimize(store.conversations->size());
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void parse(benchmark::State& state, int batches) {
    std::vector<NetworkPacket> packets;
    for (const auto& part : split(firstLoad(), batches))
        packets.push_back(Sms::messagesPacket(part));
    for (auto _ : state) {
        size_t count = 0;
        for (const auto& packet : packets) count += Sms::messages(packet)->size();
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_IngestOneBatch(benchmark::State& state) {
    ingest(state, 1);
}
void BM_ParseOnePacket(benchmark::State& state) {
    parse(state, 1);
}
void BM_IngestFiftyBatches(benchmark::State& state) {
    ingest(state, kBatches);
}
void BM_ParseFiftyPackets(benchmark::State& state) {
    parse(state, kBatches);
}

}  // namespace

BENCHMARK(BM_IngestOneBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnePacket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IngestFiftyBatches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFiftyPackets)->Unit(benchmark::kMillisecond);
