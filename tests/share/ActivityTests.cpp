#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "Pontil/platform/fake/FakeMimeTypes.h"
#include "Pontil/share/Activity.h"

namespace pontil {
namespace {

// A few declared types with their parents, as shared-mime-info chains them.
const FakeMimeTypes kTypes({
    {"pdf", {"application/pdf"}},
    {"mov", {"video/quicktime"}},
    {"mp3", {"audio/mpeg"}},
    {"zip", {"application/zip"}},
    {"png", {"image/png"}},
    {"tgz", {"application/x-compressed-tar", "application/gzip"}},
    {"svg", {"image/svg+xml", "application/xml", "text/plain"}},
    {"txt", {"text/plain"}},
});

TEST(RecentActivityIcon, FileKindsByTypeOfTheTitle) {
    struct Case {
        const char* name;
        Lucide icon;
    } cases[] = {
        {"Report.PDF", Lucide::fileText}, {"clip.mov", Lucide::film},
        {"song.mp3", Lucide::audioLines}, {"bundle.zip", Lucide::fileArchive},
        {"photo.png", Lucide::image},     {"backup.tgz", Lucide::fileArchive},
        {"drawing.svg", Lucide::image},   {"notes.txt", Lucide::file},
        {"README", Lucide::file},         {"data.qqq", Lucide::file},
        {".bashrc", Lucide::file},        {"dir.zip/inner", Lucide::file},
    };
    for (const auto& c : cases) EXPECT_EQ(Activity::fileIcon(c.name, kTypes), c.icon) << c.name;
}

TEST(RecentActivityIcon, OtherKindsHaveFixedIcons) {
    struct Case {
        Activity::Kind kind;
        Lucide icon;
    } cases[] = {
        {Activity::Kind::link, Lucide::link},      {Activity::Kind::failed, Lucide::triangleAlert},
        {Activity::Kind::text, Lucide::clipboard}, {Activity::Kind::received, Lucide::film},
        {Activity::Kind::receiving, Lucide::film}, {Activity::Kind::sending, Lucide::film},
        {Activity::Kind::sent, Lucide::film},
    };
    for (const auto& c : cases) {
        Activity entry;
        entry.kind = c.kind;
        entry.title = "clip.mov";
        EXPECT_EQ(entry.icon(kTypes), c.icon) << int(c.kind);
    }
}

TEST(RecentActivityEntry, FreshEntriesGetDistinctStandardUuids) {
    std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        Activity entry;
        EXPECT_TRUE(std::regex_match(entry.id, uuid)) << entry.id;
        seen.insert(entry.id);
    }
    EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace pontil
