// App names and icons by desktop entry, on a fixture XDG tree: a PNG and an
// SVG icon become 96 by 96 RGBA PNGs named by their MD5; a missing entry or
// icon leaves the name alone.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QImageReader>
#include <fstream>

#include "Pontil/comms/AppIcons.h"
#include "Pontil/platform/linux/XdgAppCatalog.h"
#include "PontilKit/messages/PhoneNotification.h"
#include "tests/support/Needs.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;

class AppIconsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!QImageReader::supportedImageFormats().contains("svg"))
            PONTIL_SKIP() << "Qt's SVG image plugin (qt6-svg-dev) is not installed";
        entry(user, "org.example.Png", "Name=Png App\nIcon=png-app\n");
        QImage square(48, 48, QImage::Format_RGBA8888);
        square.fill(QColor(0, 200, 0));
        fs::create_directories(system / "icons/hicolor/48x48/apps");
        ASSERT_TRUE(square.save(
            QString::fromStdString((system / "icons/hicolor/48x48/apps/png-app.png").string())));
        // In the second folder: the folders are searched in order.
        entry(system, "org.example.Svg", "Icon=svg-app\nName=Svg App\n");
        fs::create_directories(system / "icons/hicolor/scalable/apps");
        std::ofstream(system / "icons/hicolor/scalable/apps/svg-app.svg")
            << R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
               R"(<circle cx="8" cy="8" r="6" fill="#ff0000"/></svg>)";
        entry(user, "org.example.Plain", "Name=Plain\n");
        entry(user, "org.example.Lost", "Name=Lost Icon\nIcon=no-such-icon-anywhere\n");
        entry(user, "org.example.Broken", "Name=Broken\nIcon=" + (user / "broken.png").string());
        std::ofstream(user / "broken.png") << "not an image";
        entry(user, "org.example.Grouped", "Name=Grouped\n[Desktop Action New]\nName=New Window\n");
    }
    void entry(const fs::path& data, const std::string& id, const std::string& fields) {
        fs::create_directories(data / "applications");
        std::ofstream(data / "applications" / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\n"
            << fields;
    }
    AppIcons icons() {
        return AppIcons(std::make_shared<XdgAppCatalog>(std::vector<fs::path>{user, system}),
                        cache.path() / "AppIcons");
    }

    test::TempFolder folder, cache;
    fs::path user = folder.path() / "home/share";
    fs::path system = folder.path() / "usr/share";
};

TEST_F(AppIconsTest, IconsBecomeSquarePngsNamedByTheirDigest) {
    struct Case {
        const char* id;
        const char* name;
        QColor centre;
    } cases[] = {
        {"org.example.Png", "Png App", QColor(0, 200, 0)},
        {"org.example.Svg", "Svg App", QColor(255, 0, 0)},
    };
    auto apps = icons();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto app = apps.app(c.id);
        EXPECT_EQ(app.name, c.name);
        ASSERT_TRUE(app.iconHash);
        auto file = apps.iconFile(*app.iconHash);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->filename(), *app.iconHash + ".png");
        std::ifstream in(*file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(PhoneNotification::iconHashOf(bytes), *app.iconHash);
        QImage image(QString::fromStdString(file->string()), "PNG");
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(96, 96));
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(image.pixelColor(48, 48), c.centre);
    }
    // The SVG was drawn at the size, not scaled up: its corner stays clear.
    auto svg = apps.iconFile(*apps.app("org.example.Svg").iconHash);
    EXPECT_EQ(QImage(QString::fromStdString(svg->string())).pixelColor(1, 1).alpha(), 0);
}

TEST_F(AppIconsTest, WithoutAnIconOnlyTheNameIsKnown) {
    struct Case {
        const char* id;
        AppIcons::App expected;
    } cases[] = {
        {"org.example.Plain", {"Plain", std::nullopt}},
        {"org.example.Lost", {"Lost Icon", std::nullopt}},
        {"org.example.Broken", {"Broken", std::nullopt}},
        {"org.example.Grouped", {"Grouped", std::nullopt}},
        {"org.example.Missing", {"org.example.Missing", std::nullopt}},
        {"../usr/share/applications/org.example.Png",
         {"../usr/share/applications/org.example.Png", std::nullopt}},
    };
    auto apps = icons();
    for (const auto& c : cases) EXPECT_EQ(apps.app(c.id), c.expected) << c.id;
    EXPECT_TRUE(fs::is_empty(cache.path() / "AppIcons"));
}

}  // namespace
}  // namespace pontil
