// The play-on-TV card offscreen over the application's own play-on-TV
// model, with its real search, media server and players, against a Cast
// receiver and gmediarender on a network of the test's own
// (tests/kit/TvNetworkPeers.h), clicked as a person would: the start tile,
// a file through the chooser, the picker listing both TVs, playing on the
// Cast receiver with its progress, and stop.
#include <fstream>

#include "Pontil/media/qml/PlayOnTvBridge.h"
#include "tests/kit/TvNetworkPeers.h"
#include "tests/media/qml/MediaQuickFixture.h"

namespace pontil {
namespace {

using kit_test::CastReceiver;

size_t mediaMessages(const CastReceiver& receiver, std::string_view type) {
    return CastReceiver::messages(receiver.events(), kit_test::kMedia, type).size();
}

TEST(MediaCardsEndToEndTv, TheCardPlaysAChosenFileOnTheCastTvWithItsProgressAndStops) {
    kit_test::TvNetwork tvs(true);
    PONTIL_NEED_TV_NETWORK(tvs, true);
    // This thread draws the card and runs the model: it goes to our side
    // with the shared threads for the test.
    kit_test::SharedThreadsIn shared(tvs.ns);
    ASSERT_TRUE(shared.moved());
    kit_test::ThreadInUs here(tvs.ns);
    ASSERT_TRUE(here.entered());
    ASSERT_TRUE(tvs.waitReady()) << tvs.why;

    auto dialog = std::make_shared<FakeFileDialog>();
    test::AppHarness app;
    app.env.findTvs = nullptr;
    app.env.searchesTvs = true;
    app.env.fileDialog = dialog;
    app.make();
    kit_test::RealTimeQueue main(app.queue);
    auto tv = app.model->components().playOnTv;
    ASSERT_TRUE(tv);
    const auto tone = app.folder.path() / "tone.wav";
    std::ofstream(tone, std::ios::binary) << kit_test::toneWav();
    CastReceiver& receiver = *tvs.receiver;
    {
        PlayOnTvBridge bridge(app.model);
        test::MediaScene view;
        view.show(
            "import QtQuick\nimport Pontil.Media\nPlayOnTvCard { width: 332; bridge: tvBridge }",
            {{"tvBridge", QVariant::fromValue(&bridge)}});
        auto face = [&] { return view.scene->root()->property("face").toString(); };
        ASSERT_TRUE(main.runUntil([&] { return !*tv->searching && tv->tvs->size() == 2; }))
            << tvs.logs();
        view.scene->grab();
        ASSERT_EQ(face(), "start");

        // The start tile opens the chooser; the chosen file opens the picker.
        view.click(view.item("playOnTvStart"));
        ASSERT_EQ(dialog->opened, 1);
        dialog->accept({tone});
        ASSERT_TRUE(main.runUntil([&] { return tv->picked->has_value(); }));
        view.scene->grab();
        ASSERT_EQ(face(), "picker");
        EXPECT_EQ(view.text("pickerName"), "tone.wav");
        EXPECT_EQ(view.text("pickerStatus"), "Choose a TV");
        // One row for each TV: the Cast receiver and the renderer.
        std::vector<std::string> names;
        for (const auto& listed : *tv->tvs) {
            QQuickItem* row = view.item(QString::fromStdString("tvRow_" + listed.id));
            ASSERT_NE(row, nullptr) << listed.id;
            EXPECT_TRUE(row->isVisible()) << listed.id;
            names.push_back(listed.name);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"Bedroom", "Lounge"}));

        // A click on the Cast TV's row, once seen, plays the file there.
        ASSERT_TRUE(test::guardsOpen(view.scene->root()));
        view.click(view.item(QString::fromStdString("tvRow_" + tvs.castTv().id)));
        view.scene->grab();
        ASSERT_EQ(face(), "playing");
        EXPECT_EQ(view.text("playingName"), "tone.wav");
        EXPECT_EQ(view.text("playingOn"), "On Lounge");
        ASSERT_TRUE(main.runUntil([&] {
            return *tv->session && (*tv->session)->state == CastState::playing &&
                   (*tv->session)->duration > 0;
        })) << tv->error->value_or("no error");
        EXPECT_EQ(mediaMessages(receiver, "LOAD"), 1u);

        // The track shows what the receiver reports and moves on with it.
        view.scene->grab();
        QQuickItem* track = view.item("playingTrack");
        ASSERT_NE(track, nullptr);
        EXPECT_TRUE(track->isVisible());
        EXPECT_EQ(view.item("playingPlayPause")->property("glyph").toInt(), int(Lucide::pause));
        auto fraction = [&] { return track->property("fraction").toDouble(); };
        const double first = fraction();
        ASSERT_TRUE(main.runUntil([&] { return fraction() > first && fraction() > 0; }))
            << "stayed at " << first;

        // Stop returns to the start tile and stops the receiver.
        view.click(view.item("playingStop"));
        EXPECT_EQ(face(), "start");
        EXPECT_TRUE(main.runUntil([&] { return mediaMessages(receiver, "STOP") == 1; }));
    }
    app.dropModel();
}

}  // namespace
}  // namespace pontil
