// The find card's tile map against a web server of the test's own: which
// answers become tiles (at most 1 MiB, no redirects followed, decoded under
// an allocation limit) and which leave the plain grid, the cache that keeps
// good tiles only, and fetching only while the map is shown. The map is one
// tile's middle, so exactly one tile is asked for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <atomic>
#include <cmath>
#include <filesystem>

#include "Pontil/services/qml/TileMap.h"
#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/review/OffscreenScene.h"
#include "tests/kit/TestHttpServer.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
using kit_test::TestHttpServer;

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A good tile, a picture of exactly the size cap (the tile with bytes after
// its end, which decoders skip), one byte more, and a small file that would
// decode to 36 MB.
struct TileBodies {
    TileBodies() {
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(QColor(170, 211, 223));
        good = pngOf(tile);
        full = good + QByteArray(qsizetype(TileMap::kMaxTileBytes) - good.size(), '\0');
        oversize = full + QByteArray(1, '\0');
        QImage huge(3000, 3000, QImage::Format_RGB32);
        huge.fill(Qt::white);
        bomb = pngOf(huge);
    }
    QByteArray good, full, oversize, bomb;
};

const TileBodies& bodies() {
    static const TileBodies made;
    return made;
}

// Answers "/<kind>/<z>/<x>/<y>.png" by its kind; `failing` turns "good"
// into 404 for as long as it is set.
class MapTileServer {
  public:
    MapTileServer()
        : server([this](const TestHttpServer::Request& request) {
              TestHttpServer::Response response;
              response.headers = {{"Content-Type", "image/png"}};
              const std::string kind = request.path.substr(1, request.path.find('/', 1) - 1);
              auto body = [&](const QByteArray& bytes) {
                  response.body.assign(bytes.constData(), size_t(bytes.size()));
              };
              if (kind == "good" && !failing) {
                  body(bodies().good);
              } else if (kind == "full") {
                  body(bodies().full);
              } else if (kind == "oversize") {
                  body(bodies().oversize);
              } else if (kind == "bomb") {
                  body(bodies().bomb);
              } else if (kind == "redirect") {
                  response.status = 302;
                  response.reason = "Found";
                  response.headers = {
                      {"Location", "/good" + request.path.substr(request.path.find('/', 1))}};
              } else {
                  response.status = 404;
                  response.reason = "Not Found";
              }
              return response;
          }) {}
    QString address(const std::string& kind) const {
        return QString::fromStdString(server.url("/" + kind + "/{z}/{x}/{y}.png"));
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& request : server.requests()) out.push_back(request.path);
        return out;
    }

    std::atomic<bool> failing{false};
    TestHttpServer server;
};

// The regular files under `folder`, found at any depth.
std::vector<std::filesystem::path> filesUnder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) found.push_back(it->path());
    return found;
}

class TileMapFetch : public testing::Test {
  protected:
    // The point in the middle of one tile well inside the world, and the
    // zoom the map opens at for 400 m across 64 points there.
    void SetUp() override {
        zoom = TileMap::zoomFor(0, 400, 64);
        const int n = 1 << zoom;
        tileX = n / 2 + 3;
        tileY = n / 2 + 3;
        longitude = (tileX + 0.5) / n * 360 - 180;
        latitude = std::atan(std::sinh(M_PI * (1 - 2 * (tileY + 0.5) / n))) * 180 / M_PI;
        ASSERT_EQ(TileMap::zoomFor(latitude, 400, 64), zoom);
        UiModule::prepare(engine);
    }

    // A 64-point map of the point over `address`, shown or not, with a
    // cache folder (none when empty).
    std::unique_ptr<OffscreenScene> open(const QString& address, const std::filesystem::path& cache,
                                         bool shown = true) {
        const QString qml =
            QStringLiteral(
                "import QtQuick\nimport Pontil.Services\n"
                "Item { width: 64; height: 64\n"
                "  TileMap { objectName: \"map\"; anchors.fill: parent; visible: %1\n"
                "    latitude: %2; longitude: %3; spanMetres: 400\n"
                "    tileAddress: \"%4\"; cacheFolder: \"%5\" } }\n")
                .arg(QLatin1String(shown ? "true" : "false"))
                .arg(latitude, 0, 'g', 17)
                .arg(longitude, 0, 'g', 17)
                .arg(address, QString::fromStdString(cache.string()));
        QString error;
        auto scene = OffscreenScene::fromSource(engine, qml.toUtf8(), &error);
        EXPECT_TRUE(scene) << error.toStdString();
        return scene;
    }
    static QQuickItem* mapOf(OffscreenScene& scene) {
        return scene.root()->findChild<QQuickItem*>("map");
    }
    // Draws until the one tile is shown or given up on.
    bool settles(OffscreenScene& scene) {
        QQuickItem* map = mapOf(scene);
        auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end) {
            scene.grab();
            if (map->property("tilesShown").toInt() + map->property("tilesFailed").toInt() > 0)
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    std::string tilePath(const std::string& kind) const {
        return "/" + kind + "/" + std::to_string(zoom) + "/" + std::to_string(tileX) + "/" +
               std::to_string(tileY) + ".png";
    }

    test::TempFolder folder;
    QQmlEngine engine;
    MapTileServer tiles;
    int zoom = 0, tileX = 0, tileY = 0;
    double latitude = 0, longitude = 0;
};

TEST_F(TileMapFetch, OnlyAnAnswerWithinTheLimitsBecomesATileAndIsCached) {
    // The bomb is a sound picture, small on the wire: only the allocation
    // limit keeps it out.
    ASSERT_LT(size_t(bodies().bomb.size()), TileMap::kMaxTileBytes);
    {
        QByteArray bytes = bodies().bomb;
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        reader.setAllocationLimit(0);
        ASSERT_EQ(reader.read().size(), QSize(3000, 3000));
    }
    struct Case {
        std::string kind;
        bool shown;
    } cases[] = {
        {"good", true},      {"full", true},  {"oversize", false},
        {"redirect", false}, {"bomb", false}, {"missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto cache = folder.path() / c.kind;
        auto scene = open(tiles.address(c.kind), cache);
        ASSERT_TRUE(scene && settles(*scene));
        QQuickItem* map = mapOf(*scene);
        EXPECT_EQ(map->property("tilesShown").toInt(), c.shown ? 1 : 0);
        EXPECT_EQ(map->property("tilesFailed").toInt(), c.shown ? 0 : 1);
        // Only what became a tile is kept, byte for byte.
        const auto kept = filesUnder(cache);
        ASSERT_EQ(kept.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            const auto& served = c.kind == "good" ? bodies().good : bodies().full;
            EXPECT_EQ(test::readFile(kept[0]), served.toStdString());
        }
    }
    // One request per map, the redirect's target never asked for.
    std::vector<std::string> asked;
    for (const auto& c : cases) asked.push_back(tilePath(c.kind));
    EXPECT_EQ(tiles.paths(), asked);
}

TEST_F(TileMapFetch, ACachedTileIsShownWithoutAskingTheServerAgain) {
    const auto cache = folder.path() / "Tiles";
    {
        auto first = open(tiles.address("good"), cache);
        ASSERT_TRUE(first && settles(*first));
        ASSERT_EQ(mapOf(*first)->property("tilesShown").toInt(), 1);
    }
    tiles.failing = true;
    auto second = open(tiles.address("good"), cache);
    ASSERT_TRUE(second && settles(*second));
    EXPECT_EQ(mapOf(*second)->property("tilesShown").toInt(), 1);
    EXPECT_EQ(tiles.paths().size(), 1u);
}

// A FIFO where a cached tile was is no tile: the map never waits on it, and
// asks the server again.
TEST_F(TileMapFetch, AFifoAtACachedTileIsFetchedAnew) {
    const auto cache = folder.path() / "Tiles";
    {
        auto first = open(tiles.address("good"), cache);
        ASSERT_TRUE(first && settles(*first));
    }
    const auto kept = filesUnder(cache);
    ASSERT_EQ(kept.size(), 1u);
    std::filesystem::remove(kept[0]);
    ASSERT_EQ(::mkfifo(kept[0].c_str(), 0600), 0);
    auto second = open(tiles.address("good"), cache);
    ASSERT_TRUE(second && settles(*second));
    EXPECT_EQ(mapOf(*second)->property("tilesShown").toInt(), 1);
    EXPECT_EQ(tiles.paths().size(), 2u);
}

TEST_F(TileMapFetch, TilesAreFetchedOnlyWhileShownAndRetriedWhenShownAgain) {
    tiles.failing = true;
    auto scene = open(tiles.address("good"), {}, false);
    ASSERT_TRUE(scene);
    QQuickItem* map = mapOf(*scene);
    // Hidden: frames are drawn, nothing is asked for.
    for (int frame = 0; frame < 10; ++frame) {
        scene->grab();
        QTest::qWait(20);
    }
    EXPECT_TRUE(tiles.paths().empty());

    map->setVisible(true);
    ASSERT_TRUE(settles(*scene));
    EXPECT_EQ(map->property("tilesFailed").toInt(), 1);
    EXPECT_EQ(tiles.paths().size(), 1u);

    // A missing tile is not asked for again while the map stays up; shown
    // anew, it is, and the server has it now.
    scene->grab();
    EXPECT_EQ(tiles.paths().size(), 1u);
    map->setVisible(false);
    tiles.failing = false;
    map->setVisible(true);
    auto end = std::chrono::steady_clock::now() + 60s;
    while (map->property("tilesShown").toInt() == 0 && std::chrono::steady_clock::now() < end) {
        scene->grab();
        QTest::qWait(20);
    }
    EXPECT_EQ(map->property("tilesShown").toInt(), 1);
    EXPECT_EQ(tiles.paths().size(), 2u);
}

}  // namespace
}  // namespace pontil
