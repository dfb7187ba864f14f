// The find card in the real menu panel over a real model, offscreen: what
// it says of the phone being rung, its close button, "Open in Maps" with
// and without a map program for "geo:" addresses, and its map over a tile
// server of the test's own (or none). Renders light and dark for review.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAccessible>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <fstream>
#include <map>
#include <numeric>

#include "Pontil/core/qml/PanelCards.h"
#include "Pontil/panel/qml/MenuPanelView.h"
#include "Pontil/platform/fake/FakeWorkspace.h"
#include "Pontil/services/qml/FindCardBridge.h"
#include "Pontil/services/qml/TileMap.h"
#include "Pontil/ui/qml/QuickTheme.h"
#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/review/OffscreenScene.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"
#include "tests/core/qml/OffscreenPanel.h"
#include "tests/kit/LinkTestSupport.h"
#include "tests/support/Environment.h"
#include "tests/support/QuickItems.h"

Q_IMPORT_QML_PLUGIN(Pontil_PanelPlugin)

namespace pontil {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kPhone = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";

// The test's tile server over one fixture tile.
class TileServer {
  public:
    explicit TileServer(const fs::path& folder) {
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(QColor(170, 211, 223));
        for (int i = 0; i < 256; i += 32) {
            for (int j = 0; j < 256; ++j) {
                tile.setPixelColor(i, j, QColor(90, 120, 140));
                tile.setPixelColor(j, i, QColor(90, 120, 140));
            }
        }
        auto file = folder / "tile.png";
        tile.save(QString::fromStdString(file.string()), "PNG");
        server_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{
            "/usr/bin/python3", PONTIL_TEST_SCRIPTS "/tile_server.py", file.string()});
        if (auto port = server_->readLine(30s)) port_ = *port;
    }
    std::string address() const { return "http://127.0.0.1:" + port_ + "/{z}/{x}/{y}.png"; }
    bool running() const { return !port_.empty(); }
    // The next request line ("GET <path> <user agent>").
    std::optional<std::string> request() { return server_->readLine(30s); }

  private:
    std::unique_ptr<test::ChildProcess> server_;
    std::string port_;
};

class FindCardQuick : public testing::Test {
  protected:
    void SetUp() override {
        // The desktop's map program is looked up in folders of the test's own.
        environment.set("XDG_CONFIG_HOME", folder.path() / "config");
        environment.set("XDG_DATA_HOME", folder.path() / "data");
        environment.set("XDG_DATA_DIRS", folder.path() / "none");
        app.env.workspace = workspace;
        app.make();
    }
    void TearDown() override { test::closePanel(view, scene); }
    void show(const std::string& tileAddress) {
        app.defaults->set(FindCardBridge::kTileAddressKey, JSONValue(tileAddress));
        PanelCards cards;
        FindCardBridge::addTo(cards);
        ASSERT_NO_FATAL_FAILURE(test::showPanel(engine, app.model, std::move(cards), view, scene));
        fake = std::make_unique<test::FakeDevice>(
            test::FakeDeviceSetup{.id = kPhone, .name = "Ada's Pixel", .type = DeviceType::phone});
        app.model->components().connected->insert(fake->device);
        {
            auto& plugin = *app.model->components().locations;
            std::lock_guard guard(plugin.lock);
            plugin.locations[kPhone] = PhoneLocation{52.5200066, 13.404954, 12.5, 0};
        }
        app.model->publish();
        app.model->finding = kPhone;
    }
    QQuickItem* card() {
        scene->grab();
        QTest::qWait(450);  // past the card's entrance
        scene->grab();
        QQuickItem* slot = test::findItem(scene->root(), "slot_find");
        return slot && slot->isVisible() ? slot->property("item").value<QQuickItem*>() : nullptr;
    }
    void click(QQuickItem* item) { test::clickItem(item); }
    // Waits, drawing, until the map has shown `tiles` or given up on as many.
    bool mapSettles(QQuickItem* map, bool shown) {
        auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end) {
            scene->grab();
            if (map->property(shown ? "tilesShown" : "tilesFailed").toInt() > 0 &&
                map->property("tilesShown").toInt() + map->property("tilesFailed").toInt() >= 2)
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    void geoHandler() {
        fs::create_directories(folder.path() / "config");
        std::ofstream(folder.path() / "config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/geo=maps.desktop\n";
        fs::create_directories(folder.path() / "data" / "applications");
        std::ofstream(folder.path() / "data" / "applications" / "maps.desktop")
            << "[Desktop Entry]\nType=Application\nName=Maps\nExec=true %u\n"
               "MimeType=x-scheme-handler/geo;\n";
    }
    std::string detail() {
        return test::findItem(card(), "findCardDetail")->property("text").toString().toStdString();
    }

    test::TempFolder folder;
    test::EnvironmentChanges environment;
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    test::AppHarness app;
    QQmlEngine engine;
    std::unique_ptr<MenuPanelView> view;
    std::unique_ptr<OffscreenScene> scene;
    std::unique_ptr<test::FakeDevice> fake;
};

TEST_F(FindCardQuick, NamesThePhoneAndCentresTheMapOnItsTiles) {
    TileServer tiles(folder.path());
    ASSERT_TRUE(tiles.running());
    show(tiles.address());
    QQuickItem* shown = card();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(test::findItem(shown, "findCardName")->property("text").toString(), "Ada's Pixel");
    EXPECT_EQ(detail(), "Within 13 m \u00b7 just now");
    auto* map = test::findItem(shown, "findCardMap");
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(mapSettles(map, true));
    EXPECT_EQ(map->property("tilesFailed").toInt(), 0);
    // 400 m across the 160-point height at this latitude.
    EXPECT_EQ(map->property("zoom").toInt(), TileMap::zoomFor(52.5200066, 400, 160));
    auto request = tiles.request();
    ASSERT_TRUE(request);
    EXPECT_NE(request->find(TileMap::kUserAgent), std::string::npos) << *request;
    auto* pin = test::findItem(shown, "findCardPin");
    QPointF pinCentre = pin->mapToItem(map, QPointF(pin->width() / 2, pin->height() / 2));
    EXPECT_NEAR(pinCentre.x(), map->width() / 2, 1);
    EXPECT_NEAR(pinCentre.y(), map->height() / 2, 1);
    // The tiles stay in the cache under "Tiles", as served.
    size_t cached = 0;
    const auto served = test::readFile(folder.path() / "tile.png");
    for (const auto& entry : fs::recursive_directory_iterator(app.env.paths->caches() / "Tiles"))
        if (entry.is_regular_file()) {
            ++cached;
            EXPECT_EQ(test::readFile(entry.path()), served) << entry.path();
        }
    EXPECT_GT(cached, 0u);
    for (auto appearance : {QuickTheme::Light, QuickTheme::Dark}) {
        QuickTheme::instance()->setAppearance(appearance);
        card();
        test::keepForReview(scene->grab(),
                            QString("menu-panel-find-card-tiles-%1")
                                .arg(appearance == QuickTheme::Dark ? "dark" : "light"));
    }
    test::expectAllNamed(scene->root()->window(), "find card with tiles");
}

TEST_F(FindCardQuick, WithoutTilesTheMapIsAPlainGrid) {
    // Nothing listens at the address.
    show("http://127.0.0.1:9/{z}/{x}/{y}.png");
    QQuickItem* shown = card();
    ASSERT_NE(shown, nullptr);
    auto* map = test::findItem(shown, "findCardMap");
    ASSERT_TRUE(mapSettles(map, false));
    EXPECT_EQ(map->property("tilesShown").toInt(), 0);
    // The grid follows the look: light on the light card, dark on the dark
    // one, its lines still seen.
    for (auto appearance : {QuickTheme::Light, QuickTheme::Dark}) {
        const bool dark = appearance == QuickTheme::Dark;
        QuickTheme::instance()->setAppearance(appearance);
        card();
        const QImage shot = scene->grab();
        const QRect area = map->mapRectToScene(map->boundingRect()).toRect();
        auto* pin = test::findItem(shown, "findCardPin");
        ASSERT_NE(pin, nullptr);
        const QRect marker = pin->mapRectToScene(pin->boundingRect()).toAlignedRect();
        std::map<int, int> lightness;  // how many pixels of each, the marker's left out
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (!marker.contains(x, y)) ++lightness[QColor(shot.pixel(x, y)).lightness()];
        const auto ground =
            std::max_element(lightness.begin(), lightness.end(), [](auto a, auto b) {
                return a.second < b.second;
            })->first;
        if (dark)
            EXPECT_LT(ground, 80) << "a light map on the dark card";
        else
            EXPECT_GT(ground, 200);
        const int lines = std::accumulate(
            lightness.begin(), lightness.end(), 0,
            [&](int n, auto l) { return n + (std::abs(l.first - ground) >= 8 ? l.second : 0); });
        EXPECT_GT(lines, area.height() * 2) << "the grid's lines";
        test::keepForReview(
            shot, QString("menu-panel-find-card-offline-%1").arg(dark ? "dark" : "light"));
    }
    test::expectAllNamed(scene->root()->window(), "find card offline");
}

TEST_F(FindCardQuick, CloseEndsTheFindingAndTheMapAndMapsChangeNothing) {
    show("http://127.0.0.1:9/{z}/{x}/{y}.png");
    QQuickItem* shown = card();
    ASSERT_NE(shown, nullptr);
    auto* map = test::findItem(shown, "findCardMap");
    auto* close = test::findItem(shown, "findCardClose");
    ASSERT_TRUE(map && close);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(close);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Description), "Hide the map");
    int changes = 0;
    int token = app.model->finding.observe([&](const auto&) { ++changes; });

    // Dragging and zooming the map, and "Open in Maps": the model stays.
    QPoint middle = map->mapToScene(QPointF(map->width() / 2, map->height() / 2)).toPoint();
    QTest::mousePress(map->window(), Qt::LeftButton, {}, middle);
    QTest::mouseMove(map->window(), middle + QPoint(40, 20));
    QTest::mouseRelease(map->window(), Qt::LeftButton, {}, middle + QPoint(40, 20));
    int zoom = map->property("zoom").toInt();
    const QPointF at(middle);
    QWheelEvent wheel(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(map->window(), &wheel);
    EXPECT_EQ(map->property("zoom").toInt(), zoom + 1);
    click(test::findItem(shown, "findCardOpenInMaps"));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(*app.model->finding, kPhone);

    click(close);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(*app.model->finding, std::nullopt);
    EXPECT_EQ(card(), nullptr);
    app.model->finding.unobserve(token);
}

TEST_F(FindCardQuick, OpenInMapsUsesTheMapProgramOrTheMapPage) {
    show("http://127.0.0.1:9/{z}/{x}/{y}.png");
    ASSERT_NE(card(), nullptr);
    auto opens = [&](size_t count) {
        auto end = std::chrono::steady_clock::now() + 60s;
        while (workspace->opened().size() < count && std::chrono::steady_clock::now() < end)
            QTest::qWait(20);
        return workspace->opened().size() == count;
    };
    click(test::findItem(card(), "findCardOpenInMaps"));
    ASSERT_TRUE(opens(1));
    geoHandler();
    click(test::findItem(card(), "findCardOpenInMaps"));
    ASSERT_TRUE(opens(2));
    EXPECT_EQ(workspace->opened(),
              (std::vector<std::string>{
                  "https://www.openstreetmap.org/?mlat=52.5200066&mlon=13.404954#map=17/"
                  "52.5200066/13.404954",
                  "geo:52.5200066,13.404954?q=52.5200066,13.404954(Ada%27s%20Pixel)"}));
}

}  // namespace
}  // namespace pontil
