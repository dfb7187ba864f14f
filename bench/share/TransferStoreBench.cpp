// A folder sent at once through the transfer store: each file's record set
// as its send starts and cleared as it ends, written at every change (the
// store without a queue, as every change was written before) against the
// store that gathers changes in a window. The window's clock is virtual: it
// moves 250 ms after every 50 changes, about as fast as sends are started.
// Rounds alternate the two; milliseconds per burst as median [min-max], and
// the ratio of each round's times.
//
// With --request: one request of many files as the share plugin records it,
// 1,000 and 4,000 sends. Each send, as the request is made, drops expired
// records, is put on record and its record is looked up as it is offered;
// then, as it leaves the queue of sends waiting for a port, its record is
// looked up three times (its file, its identity, its fingerprint) and it is
// cleared as it ends. The store's lookup of one record against the same
// sends with the whole table copied for each look, as sends looked before,
// in the same run; writes gathered in windows timed by the real clock, on a
// worker as the program has them. Rounds (5) alternate the four three times
// and keep each one's fastest. The store keeps 2,000 records, so half of
// 4,000 sends are refused one, which costs less: microseconds per send
// whose record was kept, as median [min-max], and each round's cost per
// kept send at 4,000 over its cost at 1,000 (flat is 1); the refused
// sends' cost beside it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Pontil/share/TransferStore.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "PontilKit/base/WorkerPool.h"

namespace {

using namespace std::chrono_literals;
using pontil::TransferStore;

double burst(const std::filesystem::path& folder, int sends, bool gathered) {
    std::filesystem::remove_all(folder);
    auto queue = std::make_shared<pontil::ManualMainQueue>();
    TransferStore::Options options;
    if (gathered) options.main = queue;
    const auto start = std::chrono::steady_clock::now();
    {
        auto store = std::make_shared<TransferStore>(folder / "transfers.json", options);
        const auto expires = TransferStore::Clock::now() + 24h;
        auto id = [](int i) {
            return "6F9619FF-8B86-D011-B42D-00C04FC9" + std::to_string(1000 + i);
        };
        for (int i = 0; i < sends; ++i) {
            TransferStore::Offered record{
                "/home/someone/Pictures/Camera/IMG_" + std::to_string(20240000 + i) + ".jpg",
                "a1b2c3d4e5f6", "Pixel 8", expires};
            record.size = 4'000'000, record.modifiedNanos = 1'700'000'000'000'000'000;
            record.device = 66306, record.inode = 1'000'000 + i;
            store->setOffered(id(i), record);
            if (i >= 8) store->setOffered(id(i - 8), std::nullopt);  // eight in flight
            if (i % 50 == 49) queue->advance(250ms);
        }
    }  // the last gathered change is written as the store goes
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

std::string summary(std::vector<double> values, int decimals) {
    std::sort(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.*f [%.*f-%.*f]", decimals, values[values.size() / 2],
                  decimals, values.front(), decimals, values.back());
    return text;
}

std::string transferId(int i) {
    return "6F9619FF-8B86-D011-B42D-00C04FC9" + std::to_string(1000 + i);
}

struct Request {
    double kept = 0;     // microseconds per send whose record was kept
    double refused = 0;  // microseconds per send refused a record (the store is full)
    int keptCount = 0;
};

// One request of `sends` files; each send timed on its own.
Request request(const std::filesystem::path& folder, int sends, bool copied) {
    std::filesystem::remove_all(folder);
    auto queue = std::make_shared<pontil::ManualMainQueue>();
    pontil::WorkerPool pool(1);
    TransferStore::Options options;
    options.main = queue;
    options.workers = &pool;
    auto store = std::make_shared<TransferStore>(folder / "transfers.json", options);
    auto look = [&](const std::string& id) {
        if (!copied) return store->offeredRecord(id).has_value();
        auto table = store->offered();
        return table.find(id) != table.end();
    };
    // The window's clock follows the real one.
    auto last = std::chrono::steady_clock::now();
    auto tick = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - last < 1ms) return;
        queue->advance(now - last);
        last = now;
    };
    const auto expires = TransferStore::Clock::now() + 24h;
    // A transfer already on record: its write, at once, is the request's
    // own cost, not its sends'.
    store->setOffered("earlier", TransferStore::Offered{"/home/someone/earlier.bin", "a1b2c3d4e5f6",
                                                        "Pixel 8", expires});
    std::vector<bool> kept(size_t(sends), false);
    std::chrono::duration<double, std::micro> spent[2]{};  // [kept]
    for (int i = 0; i < sends; ++i) {
        const auto start = std::chrono::steady_clock::now();
        store->removeExpired(TransferStore::Clock::now());
        TransferStore::Offered record{
            "/home/someone/Pictures/Camera/IMG_" + std::to_string(20240000 + i) + ".jpg",
            "a1b2c3d4e5f6", "Pixel 8", expires};
        record.size = 4096, record.modifiedNanos = 1'700'000'000'000'000'000;
        record.device = 66306, record.inode = 1'000'000 + i, record.birthNanos = 1;
        kept[size_t(i)] = store->setOffered(transferId(i), record);
        if (look(transferId(i)) != kept[size_t(i)]) std::printf("send %d: the look is wrong\n", i);
        tick();
        spent[kept[size_t(i)]] += std::chrono::steady_clock::now() - start;
    }
    for (int i = 0; i < sends; ++i) {
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < 3; ++n) look(transferId(i));
        store->setOffered(transferId(i), std::nullopt);
        tick();
        spent[kept[size_t(i)]] += std::chrono::steady_clock::now() - start;
    }
    store.reset();
    pool.stop();
    Request out;
    out.keptCount = int(std::count(kept.begin(), kept.end(), true));
    out.kept = spent[1].count() / std::max(out.keptCount, 1);
    out.refused = spent[0].count() / std::max(sends - out.keptCount, 1);
    return out;
}

int requestMain(int rounds) {
    const auto folder = std::filesystem::temp_directory_path() / "pontil-transfer-store-bench";
    const int sizes[] = {1000, 4000};
    const char* names[] = {"record looked up", "table copied for each look"};
    // [copied][size]
    std::vector<double> kept[2][2], refused[2], growth[2];
    int keptCount[2] = {};
    for (int round = 0; round < rounds; ++round) {
        Request now[2][2];
        // Interleaved: the four alternate, three times, and each keeps its
        // fastest, as the machine's other work comes and goes.
        for (int again = 0; again < 3; ++again)
            for (int size = 0; size < 2; ++size)
                for (int copied = 0; copied < 2; ++copied) {
                    auto one = request(folder, sizes[size], copied);
                    auto& best = now[copied][size];
                    if (again == 0 || one.kept < best.kept) best.kept = one.kept;
                    if (again == 0 || one.refused < best.refused) best.refused = one.refused;
                    keptCount[size] = one.keptCount;
                }
        for (int size = 0; size < 2; ++size)
            for (int copied = 0; copied < 2; ++copied)
                kept[copied][size].push_back(now[copied][size].kept);
        std::printf("round %d, us per kept send:", round + 1);
        for (int copied = 0; copied < 2; ++copied) {
            growth[copied].push_back(now[copied][1].kept / now[copied][0].kept);
            refused[copied].push_back(now[copied][1].refused);
            std::printf(" %s %.2f (1,000) %.2f (4,000);", names[copied], now[copied][0].kept,
                        now[copied][1].kept);
        }
        std::printf("\n");
    }
    std::filesystem::remove_all(folder);
    std::printf("records kept: %d of 1,000, %d of 4,000 (the store holds %zu)\n", keptCount[0],
                keptCount[1], TransferStore::kMaxRecords);
    for (int copied = 0; copied < 2; ++copied)
        std::printf(
            "%s: us per kept send %s (1,000 sends), %s (4,000 sends), 4,000 / 1,000 %s; us per "
            "refused send %s\n",
            names[copied], summary(kept[copied][0], 2).c_str(), summary(kept[copied][1], 2).c_str(),
            summary(growth[copied], 2).c_str(), summary(refused[copied], 2).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--request")
        return requestMain(argc > 2 ? std::atoi(argv[2]) : 5);
    const int sends = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const auto folder = std::filesystem::temp_directory_path() / "pontil-transfer-store-bench";
    std::vector<double> every, gathered, ratios;
    for (int round = 0; round < rounds; ++round) {
        every.push_back(burst(folder, sends, false));
        gathered.push_back(burst(folder, sends, true));
        ratios.push_back(every.back() / gathered.back());
        std::printf("round %d: every change %.1f ms, gathered %.1f ms\n", round + 1, every.back(),
                    gathered.back());
    }
    std::filesystem::remove_all(folder);
    std::printf("%d sends, ms per burst: every change %s, gathered %s; every / gathered %s\n",
                sends, summary(every, 1).c_str(), summary(gathered, 1).c_str(),
                summary(ratios, 1).c_str());
}
