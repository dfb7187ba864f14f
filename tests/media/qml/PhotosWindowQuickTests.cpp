#include <gtest/gtest.h>

#include <QAccessible>
#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "Pontil/media/qml/PhotosBridge.h"
#include "Pontil/ui/qml/LucideQml.h"
#include "Pontil/ui/qml/Motion.h"
#include "Pontil/ui/qml/QuickTheme.h"
#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/review/OffscreenScene.h"
#include "tests/support/Environment.h"
#include "tests/support/Needs.h"
#include "tests/support/QuickItems.h"

namespace pontil {
namespace photos_window_quick_tests {
namespace {

constexpr const char* kPhone = "phone-1";
using Ids = std::set<int64_t>;

// Qt's decoder as the store's thumbnail check.
class QtPictures : public ImageReader {
  public:
    bool isImage(const std::vector<uint8_t>& bytes) const override {
        auto data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            qsizetype(bytes.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        return !QImageReader(&buffer).read().isNull();
    }
};

// Photos 1..count, newest first: the first `march` in March 2024, the
// rest in February; every fifth a video; thumbnails in shades of hue.
std::vector<PhonePhoto> library(int count, int march) {
    std::vector<PhonePhoto> all;
    for (int i = 1; i <= count; ++i) {
        PhonePhoto p;
        p.id = i;
        p.name = "IMG_" + std::to_string(1000 + i) + ".jpg";
        p.date = (i <= march ? 1'711'000'000'000 : 1'708'000'000'000) - i * 60'000;
        p.mimeType = i % 5 == 0 ? "video/mp4" : "image/jpeg";
        p.thumbnail = test::pngOf({48, 48}, QColor::fromHsv((i * 37) % 360, 140, 220))
                          .toBase64()
                          .toStdString();
        all.push_back(p);
    }
    return all;
}

// The photos window offscreen over a real store whose sends are recorded.
class PhotosWindowQuick : public testing::Test {
  protected:
    void SetUp() override {
        QuickTheme::instance()->setAppearance(QuickTheme::Light);
        UiModule::prepare(engine);
        record();
    }
    // The store's sends, written down.
    void record() {
        store->send = [this](const NetworkPacket& packet) {
            if (auto r = Photos::request(packet))
                sent.push_back(r->before ? "request before" : "request");
            else if (auto d = Photos::download(packet))
                sent.push_back((d->preview ? "preview " : "download ") + std::to_string(d->id));
            return true;
        };
    }
    void show(int width = 860, int height = 640) {
        ASSERT_NO_FATAL_FAILURE(
            test::showWindow(engine, "Pontil.Media", "PhotosWindow", width, height, scene));
        bridge = scene->root()->property("bridge").value<PhotosBridge*>();
        ASSERT_TRUE(bridge);
        bridge->setStore(store);
        bridge->shown();
        // Shown and sized: a list makes its rows only when its window draws.
        scene->grab();
    }
    void hold(int count, int march, bool more) {
        store->attach(kPhone);
        store->ingest({library(count, march), more}, kPhone);
    }
    QQuickItem* named(const QString& name) { return test::findItem(scene->root(), name); }
    QQuickItem* grid() { return named(QStringLiteral("grid")); }
    QString text(const QString& name) {
        auto* item = named(name);
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }
    QPoint centre(QQuickItem* item) { return test::centreOf(item); }
    void click(QQuickItem* item, Qt::KeyboardModifiers modifiers = {}) {
        ASSERT_TRUE(item);
        QTest::mouseClick(item->window(), Qt::LeftButton, modifiers, centre(item));
    }
    void key(int key) { QTest::keyClick(scene->root()->window(), Qt::Key(key)); }
    QImage grab() { return scene->grab(); }
    bool until(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 20000); }

    QQmlEngine engine;
    std::shared_ptr<PhotosStore> store = std::make_shared<PhotosStore>(
        std::make_shared<QtPictures>(), std::make_shared<PhotoCalendar>("en_US", "UTC"));
    std::unique_ptr<OffscreenScene> scene;
    PhotosBridge* bridge = nullptr;
    std::vector<std::string> sent;
};

TEST_F(PhotosWindowQuick, EmptyStatesFollowTheStore) {
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_EQ(text("emptyText"), "Connect your phone to see its photos");
    EXPECT_FALSE(named("refreshButton")->isEnabled());
    store->attach(kPhone);
    bridge->shown();
    EXPECT_EQ(text("emptyText"), "Loading your photos…");
    EXPECT_EQ(sent, std::vector<std::string>{"request"});
    store->ingest({{}, false}, kPhone);
    EXPECT_EQ(text("emptyText"), "No photos yet. Allow photo access in Pontil on your phone.");
    EXPECT_TRUE(named("refreshButton")->isEnabled());
}

// The window is kept and shown again: every time it comes on screen with
// no photos it asks the phone, whatever happened while it was away.
TEST_F(PhotosWindowQuick, ReopenedWithNoPhotosItAsksAgain) {
    struct Case {
        const char* name;
        // What happens while the window is closed, after its first showing.
        std::function<void(PhotosStore&)> whileClosed;
        std::vector<std::string> firstShow;
    };
    const Case cases[] = {
        {"opened before the phone connected", [](PhotosStore& s) { s.attach(kPhone); }, {}},
        {"the store reset for another phone",
         [](PhotosStore& s) {
             s.ingest({library(3, 3), false}, kPhone);
             s.attach("phone-2");
         },
         {"request"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<PhotosStore>(std::make_shared<QtPictures>(),
                                              std::make_shared<PhotoCalendar>("en_US", "UTC"));
        record();
        sent.clear();
        if (!c.firstShow.empty()) store->attach(kPhone);
        ASSERT_NO_FATAL_FAILURE(show());
        QQuickWindow* window = scene->root()->window();
        EXPECT_EQ(sent, c.firstShow);
        window->hide();
        c.whileClosed(*store);
        sent.clear();
        window->show();
        EXPECT_TRUE(until([&] { return !sent.empty(); }));
        EXPECT_EQ(sent, std::vector<std::string>{"request"});
        EXPECT_EQ(text("emptyText"), "Loading your photos…");
    }
}

TEST_F(PhotosWindowQuick, OpeningWithPhotosHeldSendsNothing) {
    hold(40, 30, true);
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_TRUE(sent.empty()) << testing::PrintToString(sent);
    EXPECT_EQ(text("subtitle"), "40+ items");
    EXPECT_TRUE(named("grid")->isVisible());
}

TEST_F(PhotosWindowQuick, ClicksSelectAndCtrlClickAdds) {
    hold(12, 12, false);
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(until([&] { return named("tile2") != nullptr; }));
    click(named("tile0"));
    EXPECT_EQ(*store->selection, Ids{1});
    click(named("tile2"), Qt::ControlModifier);
    click(named("tile3"), Qt::ShiftModifier);
    EXPECT_EQ(*store->selection, (Ids{1, 3, 4}));
    // A screen reader reads the selected tiles as selected items of the list.
    for (int place = 0; place < 5; ++place) {
        const test::ReaderView tile = test::readerView(named(QString("tile%1").arg(place)));
        EXPECT_EQ(tile.role, QAccessible::ListItem) << place;
        EXPECT_TRUE(tile.state.selectable) << place;
        EXPECT_EQ(bool(tile.state.selected), place == 0 || place == 2 || place == 3) << place;
    }
    EXPECT_EQ(text("subtitle"), "3 selected");
    EXPECT_TRUE(named("downloadButton")->isEnabled());
    EXPECT_FALSE(named("viewButton")->isEnabled());
    click(named("tile3"));
    EXPECT_EQ(*store->selection, Ids{4});
    click(named("tile3"));
    EXPECT_TRUE(store->selection->empty());
}

TEST_F(PhotosWindowQuick, DoubleClickOpensTheViewerAndKeysStepAndClose) {
    hold(3, 3, false);
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(until([&] { return named("tile0") != nullptr; }));
    QTest::mouseDClick(scene->root()->window(), Qt::LeftButton, {}, centre(named("tile0")));
    ASSERT_EQ(*store->viewing, 1) << testing::PrintToString(sent);
    // The photo and the next one are asked for; with every page held no
    // further page is.
    EXPECT_EQ(sent, (std::vector<std::string>{"preview 1", "preview 2"}));
    EXPECT_EQ(text("noticeText"), "Loading photo…");
    EXPECT_EQ(text("photoName"), "IMG_1001.jpg");
    // The viewer, which has the keys, tells a screen reader which photo it
    // shows, and its notice is read too.
    auto readsPhoto = [&](const char* name) {
        ASSERT_TRUE(until([&] {
            scene->grab();
            return named("viewer")->opacity() == 1;
        }));
        const test::ReaderView viewer = test::readerView(named("viewer"));
        EXPECT_EQ(viewer.role, QAccessible::Dialog);
        EXPECT_EQ(viewer.name, name);
        EXPECT_EQ(viewer.description, text("photoDate").toStdString());
        EXPECT_EQ(test::unreadTexts(named("viewer")).join(", ").toStdString(), "");
    };
    readsPhoto("IMG_1001.jpg");
    key(Qt::Key_Left);  // the first photo: nothing
    EXPECT_EQ(*store->viewing, 1);
    key(Qt::Key_Right);
    EXPECT_EQ(*store->viewing, 2);
    readsPhoto("IMG_1002.jpg");
    key(Qt::Key_Right);
    key(Qt::Key_Right);  // the last photo: nothing
    EXPECT_EQ(*store->viewing, 3);
    key(Qt::Key_Escape);
    EXPECT_FALSE(*store->viewing);
    EXPECT_EQ(*store->selection, Ids{3});
    key(Qt::Key_Space);
    EXPECT_EQ(*store->viewing, 3);
}

// The window from the keyboard alone: the grid has the keys first and
// its arrows move the selection from tile to tile, with a ring on the
// reached one, which a screen reader finds focused and selected; Return
// views it; in the viewer Tab reaches its buttons and Return presses them;
// Tab reaches the toolbar's buttons.
TEST_F(PhotosWindowQuick, KeyboardMovesInTheGridOpensAndReachesTheButtons) {
    // A month of three over a month of six: rows 0 1 2 | 3 4 5 6 7 8.
    hold(9, 3, false);
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(until([&] { return named("tile8") != nullptr; }));
    QQuickWindow* w = scene->root()->window();
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    auto focused = [w] { return test::focusedName(w); };
    auto ringOn = [](QQuickItem* item) { return test::focusRingShown(item); };
    auto tabTo = [&](const QString& name) {
        for (int i = 0; i < 30 && focused() != name; ++i) key(Qt::Key_Tab);
        return focused() == name;
    };
    EXPECT_EQ(focused(), "photoGrid");
    EXPECT_FALSE(ringOn(named("photoGrid")));  // no key yet: no ring

    struct Step {
        Qt::Key key;
        int64_t selected;
    } steps[] = {
        {Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Down, 5}, {Qt::Key_Right, 6},
        {Qt::Key_Right, 7}, {Qt::Key_Right, 8}, {Qt::Key_Up, 3},  // the shorter row's last tile
        {Qt::Key_Right, 4}, {Qt::Key_Left, 3},  {Qt::Key_Left, 2}, {Qt::Key_Left, 1},
        {Qt::Key_Left, 1},  // the first tile: nothing
        {Qt::Key_Up, 1}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.selected);
        key(step.key);
        EXPECT_EQ(*store->selection, Ids{step.selected});
        for (int place = 0; place < 9; ++place) {
            QQuickItem* tile = named(QString("tile%1").arg(place));
            const bool reached = place == step.selected - 1;
            EXPECT_EQ(ringOn(tile), reached) << place;
            const QAccessible::State state = test::readerView(tile).state;
            EXPECT_EQ(bool(state.focused), reached) << place;
            EXPECT_EQ(bool(state.selected), reached) << place;
        }
    }
    test::expectAllNamed(w, "a tile reached by the arrows");

    key(Qt::Key_Return);
    ASSERT_EQ(*store->viewing, 1);
    // Once faded in.
    ASSERT_TRUE(until([&] {
        scene->grab();
        return named("viewer")->opacity() == 1;
    }));
    ASSERT_TRUE(tabTo("closeButton"));
    EXPECT_TRUE(ringOn(w->activeFocusItem()));
    key(Qt::Key_Return);
    EXPECT_FALSE(*store->viewing);
    // The keys are the grid's again.
    ASSERT_TRUE(until([&] { return focused() == "photoGrid"; }));
    key(Qt::Key_Right);
    EXPECT_EQ(*store->selection, Ids{2});
    key(Qt::Key_Enter);
    EXPECT_EQ(*store->viewing, 2);
    key(Qt::Key_Escape);
    EXPECT_FALSE(*store->viewing);

    ASSERT_TRUE(until([&] {
        scene->grab();
        return focused() == "photoGrid" && !named("viewer")->isVisible();
    }));
    // A click moves the keys' start without a ring; the next arrow rings.
    click(named("tile4"));
    EXPECT_EQ(*store->selection, Ids{5});
    EXPECT_FALSE(ringOn(named("photoGrid")));
    key(Qt::Key_Right);
    EXPECT_EQ(*store->selection, Ids{6});
    EXPECT_TRUE(ringOn(named("tile5")));
    const QStringList stops = test::checkTabLap(w);
    for (const char* name :
         {"photoGrid", "sizeSlider", "viewButton", "refreshButton", "downloadButton"})
        EXPECT_TRUE(stops.contains(name)) << name << " in " << stops.join(", ").toStdString();
    ASSERT_TRUE(tabTo("downloadButton"));
    EXPECT_TRUE(ringOn(w->activeFocusItem()));
    sent.clear();
    key(Qt::Key_Return);
    EXPECT_EQ(sent, std::vector<std::string>{"download 6"});
}

// While the viewer is open Tab and Shift+Tab walk its buttons alone (a
// disabled one left out), never the grid or the toolbar under it, each
// with a ring.
TEST_F(PhotosWindowQuick, TabWalksOnlyTheOpenViewer) {
    hold(3, 3, false);
    ASSERT_NO_FATAL_FAILURE(show());
    QQuickWindow* w = scene->root()->window();
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    struct Case {
        const char* name;
        std::function<void()> to;
        const char* forward;
        const char* back;
    };
    const Case cases[] = {
        {"the first photo", [&] { store->open(1); }, "closeButton downloadButton nextButton",
         "downloadButton closeButton nextButton"},
        {"a middle photo", [&] { key(Qt::Key_Right); },
         "closeButton downloadButton previousButton nextButton",
         "downloadButton closeButton nextButton previousButton"},
        {"a failed preview", [&] { store->ingestPreview(2, std::nullopt, kPhone); },
         "closeButton downloadButton tryAgain previousButton nextButton",
         "downloadButton closeButton nextButton previousButton tryAgain"},
        {"the last photo", [&] { key(Qt::Key_Right); }, "closeButton downloadButton previousButton",
         "downloadButton closeButton previousButton"},
    };
    // From the viewer itself round to the first stop again.
    auto lap = [&](Qt::Key way) {
        named("viewer")->forceActiveFocus();
        QStringList stops;
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(w, way, way == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            const QString at = test::focusedName(w);
            if (!stops.isEmpty() && at == stops.first()) break;
            stops << at;
            EXPECT_TRUE(test::focusRingShown(w->activeFocusItem())) << at.toStdString();
        }
        return stops.join(' ').toStdString();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.to();
        ASSERT_TRUE(until([&] {
            scene->grab();
            return named("viewer")->opacity() == 1;
        }));
        EXPECT_EQ(lap(Qt::Key_Tab), c.forward);
        EXPECT_EQ(lap(Qt::Key_Backtab), c.back);
        EXPECT_TRUE(bridge->viewing());
    }
}

// Once the viewer is closed Tab walks the grid and the toolbar again,
// even while the viewer still fades out, and the grid's keys go on from
// the photo shown last, ringed when the keyboard opened it, and scrolled
// into view.
TEST_F(PhotosWindowQuick, ClosingTheViewerHandsTheKeysBackAtThePhotoShownLast) {
    // Two months of thirty; six tiles a row, so the grid scrolls.
    hold(60, 30, false);
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(until([&] { return named("tile0") != nullptr; }));
    QQuickWindow* w = scene->root()->window();
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    struct Case {
        const char* name;
        std::function<void()> open;
        int steps;
        int64_t shown;  // the photo shown last
        bool ringed;
        Qt::Key then;
        int64_t next;  // the photo selected by the arrow `then`
    };
    // One after the other: each case's last arrow picks the next case's
    // photo.
    const Case cases[] = {
        {"opened by Return", [&] { key(Qt::Key_Return); }, 0, 1, true, Qt::Key_Right, 2},
        {"stepped twice", [&] { key(Qt::Key_Return); }, 2, 4, true, Qt::Key_Left, 3},
        {"stepped far", [&] { key(Qt::Key_Return); }, 40, 43, true, Qt::Key_Right, 44},
        {"opened by a double click",
         [&] {
             ASSERT_TRUE(until([&] {
                 scene->grab();
                 return !named("viewer")->isVisible();
             }));
             grid()->setProperty("contentY", 0);
             ASSERT_TRUE(until([&] {
                 scene->grab();
                 return named("tile1") != nullptr;
             }));
             QTest::mouseDClick(w, Qt::LeftButton, {}, centre(named("tile1")));
         },
         -1, 1, false, Qt::Key_Right, 2},
    };
    auto fadedIn = [&] {
        return until([&] {
            scene->grab();
            return named("viewer")->opacity() == 1;
        });
    };
    auto lapOutsideTheViewer = [&] {
        const QStringList stops = test::checkTabLap(w);
        // (The viewer's Download is disabled once it closes; the toolbar has one too.)
        for (const char* name : {"closeButton", "previousButton", "nextButton"})
            EXPECT_FALSE(stops.contains(name)) << stops.join(", ").toStdString();
        EXPECT_TRUE(stops.contains("viewButton")) << stops.join(", ").toStdString();
        ASSERT_TRUE(test::tabTo(w, QStringLiteral("photoGrid")));
    };
    // The keys first reach a photo.
    key(Qt::Key_Right);
    ASSERT_EQ(*store->selection, Ids{1});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.open());
        ASSERT_TRUE(bridge->viewing());
        ASSERT_TRUE(fadedIn());
        for (int i = 0; i < std::abs(c.steps); ++i) key(c.steps < 0 ? Qt::Key_Left : Qt::Key_Right);
        ASSERT_EQ(*store->viewing, c.shown);
        key(Qt::Key_Escape);
        ASSERT_TRUE(until([&] { return test::focusedName(w) == "photoGrid"; }));
        const QString tile = QString("tile%1").arg(c.shown - 1);
        ASSERT_TRUE(until([&] {
            scene->grab();
            return named(tile) != nullptr;
        })) << "the photo shown last is scrolled into view";
        EXPECT_EQ(test::focusRingShown(named(tile)), c.ringed);
        ASSERT_NO_FATAL_FAILURE(lapOutsideTheViewer());
        key(c.then);
        EXPECT_EQ(*store->selection, Ids{c.next});
    }

    // Tab right after Escape, while the viewer still fades out.
    QObject* fade = scene->root()->findChild<QObject*>(QStringLiteral("viewerFade"));
    ASSERT_TRUE(fade);
    key(Qt::Key_Return);
    ASSERT_TRUE(fadedIn());
    fade->setProperty("duration", 600000);
    key(Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return test::focusedName(w) == "photoGrid"; }));
    ASSERT_TRUE(named("viewer")->isVisible());
    lapOutsideTheViewer();
}

// Without photos the window holds the keys itself; Tab still reaches the
// toolbar, where Return refreshes.
TEST_F(PhotosWindowQuick, KeyboardReachesRefreshWithoutPhotos) {
    store->attach(kPhone);
    ASSERT_NO_FATAL_FAILURE(show());
    QQuickWindow* w = scene->root()->window();
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    for (int i = 0; i < 6 && w->activeFocusItem()->objectName() != "refreshButton"; ++i)
        key(Qt::Key_Tab);
    ASSERT_EQ(w->activeFocusItem()->objectName(), "refreshButton");
    EXPECT_TRUE(test::focusRingShown(w->activeFocusItem()));
    sent.clear();
    key(Qt::Key_Return);
    EXPECT_EQ(sent, std::vector<std::string>{"request"});
}

TEST_F(PhotosWindowQuick, AFailedPreviewOffersTryAgain) {
    hold(2, 2, false);
    ASSERT_NO_FATAL_FAILURE(show());
    store->open(1);
    store->ingestPreview(1, std::nullopt, kPhone);
    EXPECT_EQ(text("noticeText"), "Couldn't get this photo from your phone");
    // The viewer fades in.
    ASSERT_TRUE(until([&] { return named("tryAgain")->isVisible(); }));
    ASSERT_TRUE(until([&] {
        scene->grab();
        return named("viewer")->opacity() == 1;
    }));
    // The notice reaches a screen reader too.
    EXPECT_EQ(test::unreadTexts(named("viewer")).join(", ").toStdString(), "");
    sent.clear();
    click(named("tryAgain"));
    EXPECT_EQ(sent, std::vector<std::string>{"preview 1"});
    EXPECT_EQ(text("noticeText"), "Loading photo…");
    // Waiting, the thumbnail shows softened under the notice (a small
    // decode, one side given).
    auto* thumbnail = named("noticeThumbnail");
    EXPECT_TRUE(until([&] { return thumbnail->property("status").toInt() == 1; }))
        << thumbnail->property("status").toInt();
    EXPECT_EQ(thumbnail->property("sourceSize").toSize().width(), 24);
}

TEST_F(PhotosWindowQuick, AReceivedPreviewIsShownAndDownloadAsksOnce) {
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath("1.png");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(test::pngOf({300, 300}, Qt::red));
    }
    hold(2, 2, false);
    ASSERT_NO_FATAL_FAILURE(show());
    store->open(1);
    store->ingestPreview(1, file.toStdString(), kPhone);
    ASSERT_TRUE(until([&] {
        auto* image = named("fullImage");
        return image && image->property("status").toInt() == 1;  // Image.Ready
    }));
    // The viewer's own Download, not the toolbar's under it.
    auto* download = test::findItem(named("viewer"), "downloadButton");
    ASSERT_TRUE(until([&] { return download->isVisible(); }));
    sent.clear();
    click(download);
    EXPECT_EQ(sent, std::vector<std::string>{"download 1"});
    EXPECT_FALSE(download->isEnabled());
    EXPECT_TRUE(named("downloadSpinner")->isVisible());
    click(download);
    EXPECT_EQ(sent, std::vector<std::string>{"download 1"});
}

// The viewer over a photo whose full preview is decoded, faded in.
class PhotoViewerZoomQuick : public PhotosWindowQuick {
  protected:
    void SetUp() override {
        PhotosWindowQuick::SetUp();
        const QString file = QDir(folder.path()).filePath("1.png");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(test::pngOf({300, 300}, Qt::red));
        out.close();
        hold(2, 2, false);
        ASSERT_NO_FATAL_FAILURE(show());
        store->open(1);
        store->ingestPreview(1, file.toStdString(), kPhone);
        ASSERT_TRUE(until([&] {
            auto* image = named("fullImage");
            return image && image->property("status").toInt() == 1;  // Image.Ready
        }));
        ASSERT_TRUE(until([&] { return named("viewer")->opacity() == 1.0; }));
        picture = named("zoomedPicture");
        ASSERT_TRUE(picture);
    }
    QTemporaryDir folder;
    QQuickItem* picture = nullptr;
};

TEST_F(PhotoViewerZoomQuick, TheViewerFadesEasingOut) {
    auto* fade = scene->root()->findChild<QObject*>(QStringLiteral("viewerFade"));
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->property("duration").toInt(), 180);
    const auto curve = fade->property("easing").value<QEasingCurve>();
    EXPECT_EQ(curve.type(), QEasingCurve::BezierSpline);
    for (double p : {0.1, 0.25, 0.5, 0.75})
        EXPECT_NEAR(curve.valueForProgress(p), Motion::easeOutCurve().valueForProgress(p), 1e-6)
            << p;
}

// A double click springs to 2.5 and back, passing the values between; a
// pinch follows the hand at once.
TEST_F(PhotoViewerZoomQuick, ADoubleClickSpringsAndAPinchFollowsAtOnce) {
    std::vector<double> scales;
    QObject::connect(picture, &QQuickItem::scaleChanged,
                     [&] { scales.push_back(picture->scale()); });
    QTest::mouseDClick(scene->root()->window(), Qt::LeftButton, {}, centre(picture));
    auto* spring = scene->root()->findChild<QObject*>(QStringLiteral("zoomSpring"));
    ASSERT_TRUE(spring) << "no animation ran";
    ASSERT_TRUE(until([&] {
        return !spring->property("running").toBool() && std::abs(picture->scale() - 2.5) < 1e-9;
    })) << picture->scale();
    EXPECT_TRUE(std::any_of(scales.begin(), scales.end(), [](double s) {
        return s > 1.0 && std::abs(s - 2.5) > 1e-6;
    })) << testing::PrintToString(scales);
    EXPECT_EQ(spring->property("duration").toInt(), Motion::springDuration(0.3, 0.85));
    const auto curve = spring->property("easing").value<QEasingCurve>();
    const auto expected = Motion::springCurve(0.3, 0.85);
    for (double p : {0.1, 0.3, 0.6})
        EXPECT_NEAR(curve.valueForProgress(p), expected.valueForProgress(p), 1e-9) << p;

    auto* zoom = picture->parentItem()->property("zoom").value<QObject*>();
    ASSERT_TRUE(zoom);
    QMetaObject::invokeMethod(zoom, "pinchChanged", Q_ARG(double, 1.2));
    EXPECT_NEAR(picture->scale(), 3.0, 1e-9);
    QMetaObject::invokeMethod(zoom, "pinchEnded");

    scales.clear();
    QTest::mouseDClick(scene->root()->window(), Qt::LeftButton, {}, centre(picture));
    ASSERT_TRUE(until([&] {
        return !spring->property("running").toBool() && std::abs(picture->scale() - 1.0) < 1e-9;
    })) << picture->scale();
    EXPECT_GT(scales.size(), 1u) << testing::PrintToString(scales);
}

// The video's full-screen button shows the arrows of full screen.
TEST_F(PhotosWindowQuick, AVideosFullScreenButtonShowsTheFullScreenArrows) {
    // No sound server: the clip plays to none, so the case neither reaches
    // the user's own nor leaves the sound client's runtime folder in /tmp.
    test::EnvironmentChanges environment;
    environment.set("PULSE_SERVER", "unix:/nonexistent");
    QTemporaryDir folder;
    const QString clip = QDir(folder.path()).filePath("5.mp4");
    {
        QFile out(clip);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("not really a film");
    }
    hold(5, 5, false);
    ASSERT_NO_FATAL_FAILURE(show());
    store->open(5);
    store->ingestPreview(5, clip.toStdString(), kPhone);
    QQuickItem* button = nullptr;
    ASSERT_TRUE(until([&] { return (button = named("fullScreenButton")) != nullptr; }));
    EXPECT_EQ(button->property("lucide").toInt(), int(LucideQml::Maximize2));
    EXPECT_EQ(button->property("tip").toString(), "Full screen");
}

// Review renders, light and dark: the empty states, a grid with headers,
// badges, a video tile and a selection, and the viewer's three states.
TEST_F(PhotosWindowQuick, RenderTheReviewStatesLightAndDark) {
    const char* review = "PONTIL_REVIEW_DIR";
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath("preview.png");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(test::pngOf({400, 400}, QColor(80, 140, 200)));
    }
    struct State {
        const char* name;
        std::function<void(PhotosStore&)> arrange;
    };
    const State states[] = {
        {"no-phone", [](PhotosStore&) {}},
        {"loading",
         [](PhotosStore& s) {
             s.attach(kPhone);
             s.loadMore();
         }},
        {"no-photos",
         [](PhotosStore& s) {
             s.attach(kPhone);
             s.ingest({{}, false}, kPhone);
         }},
        {"grid",
         [](PhotosStore& s) {
             s.attach(kPhone);
             s.ingest({library(40, 6), true}, kPhone);
             s.selection = Ids{2, 3};
             s.download({3, 8});
         }},
        {"viewer-waiting",
         [](PhotosStore& s) {
             s.attach(kPhone);
             s.ingest({library(6, 6), false}, kPhone);
             s.open(2);
         }},
        {"viewer-failed",
         [](PhotosStore& s) {
             s.attach(kPhone);
             s.ingest({library(6, 6), false}, kPhone);
             s.open(2);
             s.ingestPreview(2, std::nullopt, kPhone);
         }},
        {"viewer-ready",
         [&file](PhotosStore& s) {
             s.attach(kPhone);
             s.ingest({library(6, 6), false}, kPhone);
             s.open(2);
             s.ingestPreview(2, file.toStdString(), kPhone);
         }},
    };
    for (const auto& state : states) {
        for (auto appearance : {QuickTheme::Light, QuickTheme::Dark}) {
            QuickTheme::instance()->setAppearance(appearance);
            store = std::make_shared<PhotosStore>(std::make_shared<QtPictures>(),
                                                  std::make_shared<PhotoCalendar>("en_US", "UTC"));
            store->send = [](const NetworkPacket&) { return true; };
            state.arrange(*store);
            ASSERT_NO_FATAL_FAILURE(show());
            if (std::string(state.name) == "viewer-ready") {
                ASSERT_TRUE(until([&] {
                    auto* image = named("fullImage");
                    return image && image->property("status").toInt() == 1;
                }));
            }
            // The viewer fades in.
            QTest::qWait(state.name[0] == 'v' ? 300 : 50);
            QImage image = grab();
            EXPECT_FALSE(image.isNull()) << state.name;
            if (appearance == QuickTheme::Light)
                test::expectAllNamed(scene->root()->window(), QLatin1String(state.name));
            if (qEnvironmentVariableIsSet(review))
                test::keepForReview(image,
                                    QStringLiteral("photos-%1-%2")
                                        .arg(QLatin1String(state.name),
                                             appearance == QuickTheme::Dark ? "dark" : "light"));
            scene.reset();
        }
    }
    QuickTheme::instance()->setAppearance(QuickTheme::Light);
}

}  // namespace
}  // namespace photos_window_quick_tests
}  // namespace pontil
