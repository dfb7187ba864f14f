#include <gtest/gtest.h>

#include "Pontil/panel/DropZoneLook.h"
#include "Pontil/panel/FileDrop.h"

namespace pontil {
namespace {

using Tone = DropZoneLook::Tone;
using Paths = std::vector<std::filesystem::path>;

TEST(DropZoneUrls, OnlyLocalFileUrlsPassInDropOrder) {
    const std::vector<std::string> drop = {
        "file:///home/ann/b%20report.pdf", "https://example.com/a.pdf",
        "file://nas.local/share/c.txt",    "not a url at all",
        "file://localhost/home/ann/a.png",
    };
    EXPECT_EQ(FileDrop::localFiles(drop), (Paths{"/home/ann/b report.pdf", "/home/ann/a.png"}));
    EXPECT_TRUE(FileDrop::accepts(drop));
}

TEST(DropZoneUrls, EachUrlByItsHostAndPath) {
    struct Case {
        const char* url;
        const char* path;  // nullptr: falls away
    } cases[] = {
        {"file:///tmp/a", "/tmp/a"},
        {"FILE:///tmp/a", "/tmp/a"},
        {"file:/tmp/a", "/tmp/a"},
        {"file://LocalHost/tmp/a", "/tmp/a"},
        {"file:///tmp/%C3%A9t%C3%A9.txt", "/tmp/\xC3\xA9t\xC3\xA9.txt"},
        {"file:///tmp/a%3Fb%23c", "/tmp/a?b#c"},
        {"file:///tmp/a?query#part", "/tmp/a"},
        {"file://example.com/tmp/a", nullptr},
        {"file://localhost.evil/tmp/a", nullptr},
        {"file://host", nullptr},
        {"file:relative/a", nullptr},
        {"file:///tmp/bad%zz", nullptr},
        {"file:///tmp/cut%4", nullptr},
        {"file:///tmp/nul%00byte", nullptr},
        {"http://localhost/tmp/a", nullptr},
        {"fil", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto file = FileDrop::localFile(c.url);
        if (c.path) {
            ASSERT_TRUE(file) << c.url;
            EXPECT_EQ(*file, std::filesystem::path(c.path)) << c.url;
        } else {
            EXPECT_FALSE(file) << c.url << " gave " << file->string();
        }
    }
}

TEST(DropZoneUrls, ADragWithoutLocalFilesIsRefused) {
    EXPECT_FALSE(FileDrop::accepts({"https://example.com/", "http://example.org/a.png"}));
    EXPECT_FALSE(FileDrop::accepts({}));
    EXPECT_TRUE(FileDrop::localFiles({"https://example.com/"}).empty());
}

TEST(DropZoneLooks, TargetedAndHoverLooks) {
    struct Case {
        bool targeted, hovering;
        const char* text;
        Lucide icon;
        Tone foreground;
        bool filled;
        Tone border;
        double scale;
    } cases[] = {
        {false, false, "Drop files to send", Lucide::arrowDownToLine, Tone::secondary, false,
         Tone::dash, 1},
        {false, true, "Drop files to send", Lucide::arrowDownToLine, Tone::secondary, false,
         Tone::accent, 1},
        {true, false, "Release to send", Lucide::circleArrowDown, Tone::accent, true, Tone::accent,
         1.02},
        {true, true, "Release to send", Lucide::circleArrowDown, Tone::accent, true, Tone::accent,
         1.02},
    };
    for (const auto& c : cases) {
        auto look = DropZoneLook::of(c.targeted, c.hovering);
        SCOPED_TRACE(testing::Message() << "targeted " << c.targeted << " hovering " << c.hovering);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.icon, c.icon);
        EXPECT_EQ(look.foreground, c.foreground);
        EXPECT_EQ(look.filled, c.filled);
        EXPECT_EQ(look.border, c.border);
        EXPECT_DOUBLE_EQ(look.scale, c.scale);
    }
}

}  // namespace
}  // namespace pontil
