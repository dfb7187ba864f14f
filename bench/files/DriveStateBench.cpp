// The phone-storage state on a large phone folder: merging a 10,000-entry
// listing into a new state and the same listing again (each writes the
// state file), and writing a state of 100,000 identifiers; each against
// encoding the same JSON with JSONValue::encoded() from a value already
// built, in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Pontil/platform/MimeTypes.h"
#include "PontilFiles/DriveState.h"
#include "PontilKit/base/JSONValue.h"

using namespace pontil;

namespace {

class NoTypes final : public MimeTypes {
  public:
    std::vector<std::string> forExtension(std::string_view) const override { return {}; }
};

class Folder {
  public:
    Folder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pontil-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

std::vector<PhoneDriveMessage::Item> listing(const std::string& folder, int count) {
    std::vector<PhoneDriveMessage::Item> items;
    items.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        items.push_back({folder + "/IMG_" + std::to_string(20000 + i) + ".jpg", false,
                         2'000'000 + i, 1'700'000'000'000 + i});
    return items;
}

std::unique_ptr<DriveState> newState(const std::filesystem::path& folder,
                                     const std::string& domain) {
    DriveState::Options options;
    options.folder = folder;
    options.types = std::make_shared<NoTypes>();
    return std::make_unique<DriveState>(domain, options);
}

void ListedFirst(benchmark::State& run) {
    Folder folder;
    auto items = listing("/DCIM/Camera", 10'000);
    int round = 0;
    std::unique_ptr<DriveState> state;
    for (auto _ : run) {
        run.PauseTiming();
        // The former round's state goes while the clock stands: its
        // teardown is no part of a merge.
        state = newState(folder.path, "first-" + std::to_string(round++));
        run.ResumeTiming();
        benchmark::DoNotOptimize(state->listed("/DCIM/Camera", items));
    }
}
BENCHMARK(ListedFirst)->Unit(benchmark::kMillisecond);

void ListedRepeated(benchmark::State& run) {
    Folder folder;
    auto items = listing("/DCIM/Camera", 10'000);
    auto state = newState(folder.path, "repeated");
    state->listed("/DCIM/Camera", items);
    for (auto _ : run) benchmark::DoNotOptimize(state->listed("/DCIM/Camera", items));
}
BENCHMARK(ListedRepeated)->Unit(benchmark::kMillisecond);

// The baseline of both listings: the same state file's JSON encoded from a
// JSON value.
void ListedJsonValueEncoded(benchmark::State& run) {
    Folder folder;
    auto state = newState(folder.path, "baseline");
    state->listed("/DCIM/Camera", listing("/DCIM/Camera", 10'000));
    auto value = JSONValue::decode(state->encoded());
    for (auto _ : run) benchmark::DoNotOptimize(value->encoded());
}
BENCHMARK(ListedJsonValueEncoded)->Unit(benchmark::kMillisecond);

// 100,000 identifiers: 1,000 folders of 100 entries, 160 of them cached.
// The listings come first, while the file is small; the other identifiers
// are only handed out, which writes nothing.
std::unique_ptr<DriveState> largeState(const std::filesystem::path& folder) {
    auto state = newState(folder, "large");
    for (int f = 0; f < 1000; ++f) {
        auto path = "/Photos/" + std::to_string(f);
        if (f < 160) {
            state->listed(path, listing(path, 100));
            continue;
        }
        for (const auto& entry : listing(path, 100)) state->identifier(entry.path);
    }
    return state;
}

void WriteState100kIds(benchmark::State& run) {
    Folder folder;
    auto state = largeState(folder.path);
    for (auto _ : run) state->save();
}
BENCHMARK(WriteState100kIds)->Unit(benchmark::kMillisecond);

void EncodeState100kIds(benchmark::State& run) {
    Folder folder;
    auto state = largeState(folder.path);
    for (auto _ : run) benchmark::DoNotOptimize(state->encoded());
}
BENCHMARK(EncodeState100kIds)->Unit(benchmark::kMillisecond);

void JsonValueEncoded100kIds(benchmark::State& run) {
    Folder folder;
    auto state = largeState(folder.path);
    auto value = JSONValue::decode(state->encoded());
    for (auto _ : run) benchmark::DoNotOptimize(value->encoded());
}
BENCHMARK(JsonValueEncoded100kIds)->Unit(benchmark::kMillisecond);

}  // namespace
