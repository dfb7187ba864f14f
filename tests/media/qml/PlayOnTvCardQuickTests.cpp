// The play-on-TV card drawn offscreen over the application's play-on-TV
// model, with a TV control that records what it is asked: its faces and
// texts as the model changes, and every control reaching the model.
#include <fstream>

#include "Pontil/media/qml/PlayOnTvBridge.h"
#include "tests/media/qml/MediaQuickFixture.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;

class PlayOnTvCardQuick : public test::MediaQuick {
  public:
    PlayOnTvCardQuick() {
        tv = app.model->components().playOnTv;
        bridge = std::make_unique<PlayOnTvBridge>(app.model);
        show("import QtQuick\nimport Pontil.Media\nPlayOnTvCard { width: 332; bridge: tvBridge }",
             {{"tvBridge", QVariant::fromValue(bridge.get())}});
    }
    static TvRenderer den() { return TvRenderer("uuid:den", "Den TV", "http://127.0.0.1:9/av"); }
    static TvRenderer attic() { return TvRenderer("uuid:attic", "attic", "http://127.0.0.1:9/av"); }
    QString face() { return scene->root()->property("face").toString(); }
    std::filesystem::path clip() {
        const auto file = app.folder.path() / "Holiday.mp4";
        std::ofstream(file) << "not really a film";
        return file;
    }

    std::shared_ptr<PlayOnTvModel> tv;
    std::unique_ptr<PlayOnTvBridge> bridge;
};

TEST_F(PlayOnTvCardQuick, NoTvsTakesNoRoomThenTheStartTile) {
    EXPECT_EQ(face(), "none");
    EXPECT_EQ(scene->root()->implicitHeight(), 0);
    EXPECT_FALSE(scene->root()->isVisible());
    tv->tvs = {den()};
    scene->grab();
    EXPECT_EQ(face(), "start");
    EXPECT_GT(scene->root()->implicitHeight(), 0);
    EXPECT_EQ(text("playOnTvSubtitle"), "Photos, videos and music");
    keepBoth("play-on-tv-start");
    tv->error = std::string("Couldn't play on Den TV");
    scene->grab();
    EXPECT_EQ(text("playOnTvSubtitle"), "Couldn't play on Den TV");
    EXPECT_EQ(item("playOnTvSubtitle")->property("color").value<QColor>(),
              QuickTheme::instance()->warn());
    keepBoth("play-on-tv-error");
}

TEST_F(PlayOnTvCardQuick, StartTileChoosesAFileForThePicker) {
    tv->tvs = {den()};
    scene->grab();
    click(item("playOnTvStart"));
    ASSERT_EQ(dialog->opened, 1);
    EXPECT_EQ(dialog->form.prompt, "Choose");
    dialog->accept({clip()});
    app.queue->runPending();
    scene->grab();
    EXPECT_EQ(face(), "picker");
    EXPECT_EQ(text("pickerName"), "Holiday.mp4");
}

// The chooser took the focus and closed the panel: a chosen file brings the
// panel back on this card, the picker where the TV is chosen next, or, for a
// file no TV plays, the start tile as it was, with no word about it. A
// cancelled chooser leaves the panel closed. Nothing reaches a TV.
TEST_F(PlayOnTvCardQuick, AChosenFileBringsThePanelBackOnThisCard) {
    std::vector<std::string> shown;
    int toggles = 0;
    panel->setOwner([&] { ++toggles; }, [&](const std::string& card) { shown.push_back(card); });
    tv->tvs = {den()};
    const auto notes = app.folder.path() / "notes.txt";
    std::ofstream(notes) << "no film";
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> chosen;
        const char* face;
        std::vector<std::string> shows;
        int searches;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, "start", {}, 0},
        {"a file no TV plays", notes, "start", {"playOnTv"}, 0},
        {"a film", clip(), "picker", {"playOnTv"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        *searches = 0;
        scene->grab();
        click(item("playOnTvStart"));
        c.chosen ? dialog->accept({*c.chosen}) : dialog->cancel();
        app.queue->runPending();
        scene->grab();
        EXPECT_EQ(face(), c.face);
        EXPECT_EQ(shown, c.shows);
        EXPECT_EQ(*searches, c.searches);
        if (std::string_view(c.face) == "start") {
            EXPECT_EQ(text("playOnTvSubtitle"), "Photos, videos and music");
            EXPECT_NE(item("playOnTvSubtitle")->property("color").value<QColor>(),
                      QuickTheme::instance()->warn());
        }
    }
    EXPECT_EQ(toggles, 0);
    EXPECT_TRUE(tvLog->empty());
}

TEST_F(PlayOnTvCardQuick, PickerFollowsTheSearchAndTheList) {
    tv->picked = MediaFile(clip(), "video/mp4");
    tv->searching = true;
    scene->grab();
    EXPECT_EQ(text("pickerStatus"), "Looking for TVs\u2026");
    EXPECT_TRUE(item("pickerSpinner")->isVisible());
    EXPECT_FALSE(item("searchAgain")->isVisible());

    tv->tvs = {attic(), den()};
    scene->grab();
    EXPECT_EQ(text("pickerStatus"), "Choose a TV");
    EXPECT_TRUE(item("pickerSpinner")->isVisible());
    EXPECT_FALSE(item("searchAgain")->isVisible());
    EXPECT_NE(item("tvRow_uuid:attic"), nullptr);
    EXPECT_NE(item("tvRow_uuid:den"), nullptr);
    tv->searching = false;
    scene->grab();
    keepBoth("play-on-tv-picker");

    // A TV goes away: the list empties and the picker stays.
    tv->tvs = std::vector<TvRenderer>{};
    scene->grab();
    EXPECT_EQ(face(), "picker");
    EXPECT_EQ(text("pickerStatus"), "We couldn't find any TVs");
    EXPECT_TRUE(item("searchAgain")->isVisible());
    const int before = *searches;
    click(item("searchAgain"));
    EXPECT_EQ(*searches, before + 1);

    click(item("pickerClose"));
    EXPECT_FALSE(*tv->picked);
    EXPECT_EQ(face(), "none") << "no TVs: closing leaves nothing";
}

TEST_F(PlayOnTvCardQuick, PhotoSessionHasNoPlayPauseButStops) {
    tv->tvs = {den()};
    tv->session = TvSession{den(), "Beach.jpg", CastKind::photo, CastState::loading, 0, 0};
    scene->grab();
    EXPECT_EQ(face(), "playing");
    EXPECT_EQ(text("playingOn"), "On Den TV");
    EXPECT_TRUE(item("playingSpinner")->isVisible());
    EXPECT_FALSE(item("playingPlayPause")->isVisible());
    EXPECT_TRUE(item("playingStop")->isVisible());
    EXPECT_FALSE(item("playingTrack")->isVisible());
    tv->session = TvSession{den(), "Beach.jpg", CastKind::photo, CastState::playing, 0, 0};
    scene->grab();
    EXPECT_FALSE(item("playingSpinner")->isVisible());
    EXPECT_FALSE(item("playingPlayPause")->isVisible());
    click(item("playingStop"));
    EXPECT_EQ(face(), "start");
}

// Any host may answer the search as a TV, and the rows go by name: one
// that comes in above the row aimed at takes its place under the pointer.
// It takes no click for the guard time, so the file goes to no TV the user
// did not choose; once seen, a click plays on the TV there.
TEST_F(PlayOnTvCardQuick, ATvThatCameInUnderTheClickTakesItOnlyOnceSeen) {
    tv->tvs = {den()};
    tv->picked = MediaFile(clip(), "video/mp4");
    scene->grab();
    ASSERT_TRUE(test::guardsOpen(scene->root()));
    const QPoint at = test::centreOf(item("tvRow_uuid:den"));
    tv->tvs = {attic(), den()};
    scene->grab();
    ASSERT_EQ(test::centreOf(item("tvRow_uuid:attic")), at);
    QTest::mouseClick(scene->root()->window(), Qt::LeftButton, {}, at);
    app.queue->runPending();
    EXPECT_TRUE(tvLog->empty()) << tvLog->front();
    EXPECT_EQ(face(), "picker");

    ASSERT_TRUE(test::guardsOpen(scene->root()));
    QTest::mouseClick(scene->root()->window(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(app.runUntil([&] { return !tvLog->empty(); }, 30s));
    scene->grab();
    EXPECT_EQ(text("playingOn"), "On attic");
}

TEST_F(PlayOnTvCardQuick, ControlsReachTheTv) {
    tv->tvs = {attic(), den()};
    tv->picked = MediaFile(clip(), "video/mp4");
    scene->grab();
    // The user has seen the TVs listed.
    ASSERT_TRUE(test::guardsOpen(scene->root()));
    click(item("tvRow_uuid:den"));
    ASSERT_TRUE(app.runUntil([&] { return !tvLog->empty(); }, 30s));
    EXPECT_EQ(tvLog->front(), "play Holiday.mp4");
    scene->grab();
    EXPECT_EQ(face(), "playing");
    EXPECT_EQ(text("playingName"), "Holiday.mp4");
    EXPECT_EQ(text("playingOn"), "On Den TV");

    // What the TV reports, as the model's follow task would publish it.
    TvSession now = **tv->session;
    now.state = CastState::playing;
    now.position = 30'000;
    now.duration = 90'000;
    tv->session = now;
    scene->grab();
    EXPECT_TRUE(item("playingTrack")->isVisible());
    EXPECT_EQ(item("playingPlayPause")->property("glyph").toInt(), int(Lucide::pause));
    keepBoth("play-on-tv-playing");
    click(item("playingPlayPause"));
    EXPECT_EQ(item("playingPlayPause")->property("glyph").toInt(), int(Lucide::play));
    QQuickItem* track = item("playingTrack");
    // A drag released past the end seeks to the end.
    const QPointF middle(track->width() / 2, track->height() / 2);
    QTest::mousePress(track->window(), Qt::LeftButton, {}, track->mapToScene(middle).toPoint());
    QTest::mouseMove(track->window(),
                     track->mapToScene(QPointF(track->width() + 8, middle.y())).toPoint());
    QTest::mouseRelease(track->window(), Qt::LeftButton, {},
                        track->mapToScene(QPointF(track->width() + 8, middle.y())).toPoint());
    scene->grab();
    now = **tv->session;
    now.duration = 1'001;
    tv->session = now;
    scene->grab();
    clickAt(track, QPointF(track->width() / 2, track->height() / 2));
    click(item("playingStop"));
    EXPECT_EQ(face(), "start");
    std::vector<std::string> controls(tvLog->begin() + 1, tvLog->end());
    EXPECT_EQ(controls, (std::vector<std::string>{"pause", "seek 90000", "seek 500", "stop"}));
}

}  // namespace
}  // namespace pontil
