#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "PontilWidget/BatteryTimeline.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

using Phone = WidgetSnapshot::Phone;
using Clock = std::chrono::system_clock;

const Clock::time_point kNow = Clock::time_point(std::chrono::seconds(1'800'000'000));

// The widget's data folder, with the file written as the application would
// (or as given), and a count of the reads.
class Folder {
  public:
    BatteryTimeline timeline() {
        return BatteryTimeline(
            [this] {
                ++reads;
                return WidgetSnapshot::load(root.path());
            },
            [] { return kNow; });
    }
    void write(const std::string& text) {
        std::filesystem::create_directories(WidgetSnapshot::folder(root.path()));
        std::ofstream(WidgetSnapshot::file(root.path())) << text;
    }

    test::TempFolder root;
    int reads = 0;
};

const WidgetSnapshot kFile{{{"7", "Moto", false, 33, false, false, true}}};

TEST(WidgetTimeline, TheSampleIsThreePhonesOfEachLook) {
    const auto& sample = WidgetSnapshot::preview().phones;
    EXPECT_EQ(sample, (std::vector<Phone>{{"1", "Pixel 9", false, 82, true, false, true},
                                          {"2", "Galaxy Tab", true, 41, false, false, true},
                                          {"3", "TECNO", false, 12, false, true, false}}));
}

TEST(WidgetTimeline, WhatEachRequestShowsForEachFile) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no file
        WidgetSnapshot placed, gallery;
    } cases[] = {
        {"no file", std::nullopt, {}, WidgetSnapshot::preview()},
        {"phones in the file win over the sample", kFile.encoded(), kFile, kFile},
        {"an empty list: the sample in the gallery only",
         WidgetSnapshot{}.encoded(),
         {},
         WidgetSnapshot::preview()},
        {"a corrupt file is a missing one", "{\"phones\":[{\"id\":", {}, WidgetSnapshot::preview()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        if (c.file) folder.write(*c.file);
        auto timeline = folder.timeline();

        auto result = timeline.timeline();
        ASSERT_EQ(result.entries.size(), 1u);
        EXPECT_EQ(result.policy, BatteryTimeline::Reload::never);
        EXPECT_EQ(result.entries[0].snapshot, c.placed);
        EXPECT_EQ(result.entries[0].date, kNow);

        EXPECT_EQ(timeline.snapshot(true).snapshot, c.gallery);
        EXPECT_EQ(timeline.snapshot(false).snapshot, c.placed);
    }
}

TEST(WidgetTimeline, ThePlaceholderIsTheSampleAndReadsNothing) {
    Folder folder;
    folder.write(kFile.encoded());
    auto entry = folder.timeline().placeholder();
    EXPECT_EQ(entry.snapshot, WidgetSnapshot::preview());
    EXPECT_EQ(entry.date, kNow);
    EXPECT_EQ(folder.reads, 0);
}

TEST(WidgetTimeline, EveryRequestReadsTheFileAgain) {
    Folder folder;
    auto timeline = folder.timeline();
    EXPECT_TRUE(timeline.timeline().entries[0].snapshot.phones.empty());
    folder.write(kFile.encoded());
    EXPECT_EQ(timeline.timeline().entries[0].snapshot, kFile);
    EXPECT_EQ(timeline.snapshot(true).snapshot, kFile);
    EXPECT_EQ(folder.reads, 3);
}

}  // namespace
}  // namespace pontil
