// The now-playing card drawn offscreen over a real model: its texts and
// buttons, clicks that reach the phone as player requests, a seek where the
// track is clicked, and the track moving on the virtual clock.
#include <QAccessible>

#include "Pontil/media/qml/NowPlayingBridge.h"
#include "tests/media/qml/MediaQuickFixture.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;

const std::string kPhone = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";

class NowPlayingCardQuick : public test::MediaQuick {
  public:
    void showCard() {
        bridge = std::make_unique<NowPlayingBridge>(app.model);
        show(
            "import QtQuick\nimport Pontil.Media\n"
            "NowPlayingCard { width: 332; bridge: cardBridge; element: ({deviceId: cardDevice}) }",
            {{"cardBridge", QVariant::fromValue(bridge.get())},
             {"cardDevice", QString::fromStdString(kPhone)}});
    }
    static MediaPlayer song(bool playing) {
        MediaPlayer p("Spotify");
        p.title = "Feeling Good";
        p.artist = "Nina Simone";
        p.isPlaying = playing;
        p.position = 10'000;
        p.length = 12'000;
        p.canSeek = true;
        p.canGoPrevious = true;
        return p;
    }
    double shownFraction() { return item("nowPlayingTrack")->property("fraction").toDouble(); }

    std::unique_ptr<NowPlayingBridge> bridge;
};

TEST_F(NowPlayingCardQuick, ShowsThePlayerAndSendsItsButtons) {
    auto& phone = connect(kPhone, "Pixel");
    play(kPhone, song(true));
    showCard();
    EXPECT_EQ(text("nowPlayingTitle"), "Feeling Good");
    EXPECT_EQ(text("nowPlayingSubtitle"), "Nina Simone \u00b7 Spotify");
    EXPECT_EQ(item("mediaButton1")->property("glyph").toInt(), int(Lucide::pause));
    keepBoth("now-playing-card-playing");
    // A screen reader names the icon buttons.
    const char* names[] = {"Previous", "Pause", "Next"};
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* button =
            QAccessible::queryAccessibleInterface(item(QString("mediaButton%1").arg(i)));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(QAccessible::Name), names[i]);
    }

    click(item("mediaButton1"));
    click(item("mediaButton0"));
    click(item("mediaButton2"));  // next is disabled
    auto sent = sentOf(phone, "kdeconnect.mpris.request");
    std::vector<std::string> actions;
    for (const auto& body : sent)
        if (body.contains("action"))
            actions.push_back(body.at("action").stringValue().value_or(""));
    EXPECT_EQ(actions, (std::vector<std::string>{"PlayPause", "Previous"}));
}

TEST_F(NowPlayingCardQuick, PausedShowsPlayAndMissingArtTheMusicIcon) {
    connect(kPhone, "Pixel");
    play(kPhone, song(false), app.folder.path() / "missing.png");
    showCard();
    EXPECT_EQ(item("mediaButton1")->property("glyph").toInt(), int(Lucide::play));
    QAccessibleInterface* play = QAccessible::queryAccessibleInterface(item("mediaButton1"));
    ASSERT_TRUE(play);
    EXPECT_EQ(play->text(QAccessible::Name), "Play");
    EXPECT_EQ(item("artwork")->property("source").toString(), "");
    keepBoth("now-playing-card-paused-no-art");
}

TEST_F(NowPlayingCardQuick, ShowsStoredArtwork) {
    connect(kPhone, "Pixel");
    QImage art(64, 64, QImage::Format_RGB32);
    art.fill(QColor(200, 80, 40));
    const auto file = app.folder.path() / "art.png";
    ASSERT_TRUE(art.save(QString::fromStdString(file.string())));
    play(kPhone, song(true), file);
    showCard();
    EXPECT_EQ(item("artwork")->property("status").toInt(), 1) << "Image.Ready";
}

TEST_F(NowPlayingCardQuick, ClickOnTheTrackSeeksThere) {
    auto& phone = connect(kPhone, "Pixel");
    MediaPlayer p = song(false);
    p.length = 200'000;
    play(kPhone, p);
    showCard();
    QQuickItem* track = item("nowPlayingTrack");
    clickAt(track, QPointF(track->width() * 0.75, track->height() / 2));
    auto seeks = sentOf(phone, "kdeconnect.mpris.request");
    std::erase_if(seeks, [](const JSONObject& b) { return !b.contains("SetPosition"); });
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0].at("SetPosition").intValue().value_or(-1), 150'000);

    p.canSeek = false;
    play(kPhone, p);
    clickAt(track, QPointF(track->width() * 0.25, track->height() / 2));
    auto after = sentOf(phone, "kdeconnect.mpris.request");
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const JSONObject& b) { return b.contains("SetPosition"); }),
              1)
        << "no seek without canSeek";
}

TEST_F(NowPlayingCardQuick, TrackRunsOnTheClockAndStopsFull) {
    connect(kPhone, "Pixel");
    play(kPhone, song(true));
    showCard();
    EXPECT_NEAR(shownFraction(), 10.0 / 12.0, 1e-9);
    app.queue->advance(1s);
    EXPECT_NEAR(shownFraction(), 11.0 / 12.0, 1e-9);
    app.queue->advance(1s);
    EXPECT_DOUBLE_EQ(shownFraction(), 1.0);
    app.queue->advance(5s);
    EXPECT_DOUBLE_EQ(shownFraction(), 1.0);
}

TEST_F(NowPlayingCardQuick, NoLengthNoTrack) {
    connect(kPhone, "Pixel");
    MediaPlayer p = song(true);
    p.length = 0;
    play(kPhone, p);
    showCard();
    EXPECT_FALSE(item("nowPlayingTrack")->isVisible());
}

TEST_F(NowPlayingCardQuick, HiddenCardRunsNoTimeline) {
    connect(kPhone, "Pixel");
    play(kPhone, song(true));
    showCard();
    EXPECT_TRUE(bridge->ticking());
    scene->root()->setVisible(false);
    EXPECT_FALSE(bridge->ticking());
}

}  // namespace
}  // namespace pontil
