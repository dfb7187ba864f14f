#include <gtest/gtest.h>

#include "Pontil/platform/linux/QtMimeTypes.h"
#include "Pontil/share/Activity.h"

namespace pontil {
namespace {

// Against the system's own shared-mime-info database.
TEST(RecentActivityIconDatabase, ExtensionsFromTheSystemDatabase) {
    QtMimeTypes types;
    struct Case {
        const char* name;
        Lucide icon;
    } cases[] = {
        {"Report.PDF", Lucide::fileText}, {"report.pdf", Lucide::fileText},
        {"clip.mov", Lucide::film},       {"clip.MOV", Lucide::film},
        {"song.mp3", Lucide::audioLines}, {"bundle.zip", Lucide::fileArchive},
        {"photo.jpg", Lucide::image},     {"backup.tar.gz", Lucide::fileArchive},
        {"README", Lucide::file},         {"data.qqqzz", Lucide::file},
    };
    for (const auto& c : cases) EXPECT_EQ(Activity::fileIcon(c.name, types), c.icon) << c.name;
}

TEST(RecentActivityIconDatabase, UnknownExtensionDeclaresNothing) {
    QtMimeTypes types;
    EXPECT_TRUE(types.forExtension("qqqzz").empty());
    EXPECT_TRUE(types.forExtension("").empty());
    auto pdf = types.forExtension("PDF");
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(pdf.front(), "application/pdf");
}

}  // namespace
}  // namespace pontil
