// A folder sent at once through the transfer store: each file's record set
// as its send starts and cleared as it ends, written at every change (the
// store without a queue, as every change was written before) against the
// store that gathers changes in a window. The window's clock is virtual: it
// moves 250 ms after every 50 changes, about as fast as sends are started.
// Rounds alternate the two; milliseconds per burst as median [min-max], and
// the ratio of each round's times.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Pontil/share/TransferStore.h"
#include "PontilKit/base/ManualMainQueue.h"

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

std::string summary(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.1f [%.1f-%.1f]", values[values.size() / 2], values.front(),
                  values.back());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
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
                sends, summary(every).c_str(), summary(gathered).c_str(), summary(ratios).c_str());
}
