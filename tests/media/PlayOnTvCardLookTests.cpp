// The play-on-TV card's faces and texts as the model's members change, and
// the chooser's road from the dialog to the model.
#include <gtest/gtest.h>

#include <fstream>

#include "Pontil/media/PlayOnTvCardLook.h"
#include "Pontil/media/PlayOnTvModel.h"
#include "Pontil/platform/fake/FakeFileDialog.h"
#include "Pontil/platform/fake/FakeMimeTypes.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

using Look = PlayOnTvCardLook;

TvRenderer tv(std::string id, std::string name) {
    return TvRenderer(std::move(id), std::move(name), "");
}

Look::State pickedState(std::string file, std::string mime) {
    Look::State s;
    s.picked = MediaFile("/videos/" + file, std::move(mime));
    return s;
}

TEST(PlayOnTvCardLook, FaceFollowsSessionThenPickThenTvs) {
    struct Case {
        const char* what;
        bool session, picked, tvs;
        Look::Face face;
    };
    for (const auto& c : std::vector<Case>{
             {"nothing at all", false, false, false, Look::Face::none},
             {"TVs only", false, false, true, Look::Face::start},
             {"a pick without TVs", false, true, false, Look::Face::picker},
             {"a pick with TVs", false, true, true, Look::Face::picker},
             {"a session over a pick", true, true, true, Look::Face::playing},
             {"a session without TVs", true, false, false, Look::Face::playing},
         }) {
        Look::State s;
        if (c.session) s.session = TvSession{tv("a", "Den"), "clip.mp4"};
        if (c.picked) s.picked = MediaFile("/v/clip.mp4", "video/mp4");
        if (c.tvs) s.tvs = {tv("a", "Den")};
        EXPECT_EQ(Look::face(s), c.face) << c.what;
    }
}

TEST(PlayOnTvCardLook, StartTileShowsTheErrorInWarning) {
    Look::State s;
    s.tvs = {tv("a", "Den")};
    auto start = Look::start(s);
    EXPECT_EQ(start.title, "Play on TV");
    EXPECT_EQ(start.subtitle, "Photos, videos and music");
    EXPECT_FALSE(start.warns);
    s.error = "Couldn't play on Den";
    start = Look::start(s);
    EXPECT_EQ(start.subtitle, "Couldn't play on Den");
    EXPECT_TRUE(start.warns);
}

TEST(PlayOnTvCardLook, PickerStatusAndAccessory) {
    struct Case {
        const char* what;
        bool searching;
        int tvs;
        std::string status;
        Look::PickerAccessory accessory;
    };
    for (const auto& c : std::vector<Case>{
             {"searching, none yet", true, 0, "Looking for TVs\u2026",
              Look::PickerAccessory::spinner},
             {"searching with TVs listed", true, 2, "Choose a TV", Look::PickerAccessory::spinner},
             {"done with TVs", false, 2, "Choose a TV", Look::PickerAccessory::none},
             {"done, list emptied", false, 0, "We couldn't find any TVs",
              Look::PickerAccessory::searchAgain},
         }) {
        auto s = pickedState("clip.mp4", "video/mp4");
        s.searching = c.searching;
        for (int i = 0; i < c.tvs; ++i) s.tvs.push_back(tv("id" + std::to_string(i), "TV"));
        auto p = Look::picker(s);
        EXPECT_EQ(p.status, c.status) << c.what;
        EXPECT_EQ(p.accessory, c.accessory) << c.what;
        EXPECT_EQ(p.rows.size(), size_t(c.tvs)) << c.what;
        EXPECT_EQ(p.name, "clip.mp4");
    }
}

TEST(PlayOnTvCardLook, PickerIconFollowsTheFileKind) {
    EXPECT_EQ(Look::picker(pickedState("a.jpg", "image/jpeg")).icon, Lucide::image);
    EXPECT_EQ(Look::picker(pickedState("a.mp4", "video/mp4")).icon, Lucide::film);
    EXPECT_EQ(Look::picker(pickedState("a.mp3", "audio/mpeg")).icon, Lucide::music);
}

TEST(PlayOnTvCardLook, PlayingFaceControlsAndTrack) {
    struct Case {
        const char* what;
        CastKind kind;
        CastState state;
        int64_t duration;
        Look::PlayingControl control;
        Lucide playPauseIcon;
        bool track;
    };
    using C = Look::PlayingControl;
    for (const auto& c : std::vector<Case>{
             {"video loading", CastKind::video, CastState::loading, 0, C::spinner, Lucide::pause,
              false},
             {"video playing", CastKind::video, CastState::playing, 90'000, C::playPause,
              Lucide::pause, true},
             {"video paused", CastKind::video, CastState::paused, 90'000, C::playPause,
              Lucide::play, true},
             {"song stopped", CastKind::music, CastState::stopped, 90'000, C::playPause,
              Lucide::pause, true},
             {"photo loading", CastKind::photo, CastState::loading, 0, C::spinner, Lucide::pause,
              false},
             {"photo shown", CastKind::photo, CastState::playing, 0, C::none, Lucide::pause, false},
         }) {
        TvSession session{tv("a", "Den"), "clip", c.kind, c.state, 45'000, c.duration};
        auto p = Look::playing(session);
        EXPECT_EQ(p.control, c.control) << c.what;
        if (p.control == C::playPause) {
            EXPECT_EQ(p.playPauseIcon, c.playPauseIcon) << c.what;
        }
        EXPECT_EQ(p.showsTrack, c.track) << c.what;
        EXPECT_EQ(p.on, "On Den");
        EXPECT_EQ(p.icon, Look::icon(c.kind));
        if (c.track) {
            EXPECT_DOUBLE_EQ(p.fraction, 0.5) << c.what;
        }
    }
}

TEST(PlayOnTvCardLook, SeeksTruncateToWholeMilliseconds) {
    EXPECT_EQ(Look::seekPosition(1.0, 90'000), 90'000);
    EXPECT_EQ(Look::seekPosition(0.5, 1'001), 500);
}

// The chooser: a one-file form for photos, videos and songs; the choice
// reaches the model on the main queue, and nothing once the model is gone.
class PlayOnTvCardChooser : public testing::Test {
  protected:
    std::unique_ptr<PlayOnTvModel> makeModel() {
        PlayOnTvModel::Options options;
        options.finder = [](PlayOnTvModel::FinderDone done) { done({}); };
        options.types =
            std::make_shared<FakeMimeTypes>(std::map<std::string, std::vector<std::string>>{
                {"mp4", {"video/mp4"}}, {"txt", {"text/plain"}}});
        return std::make_unique<PlayOnTvModel>(queue, false, options);
    }
    test::TempFolder folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    FakeFileDialog dialog;
};

TEST_F(PlayOnTvCardChooser, FormAsksForOneMediaFile) {
    auto model = makeModel();
    model->choose(dialog);
    EXPECT_EQ(dialog.opened, 1);
    EXPECT_EQ(dialog.form.prompt, "Choose");
    EXPECT_EQ(dialog.form.message, "Choose a photo, video or song to play on a TV");
    EXPECT_EQ(dialog.form.types, (std::vector<std::string>{"image/*", "video/*", "audio/*"}));
}

TEST_F(PlayOnTvCardChooser, ChoicePicksOnTheMainQueue) {
    auto model = makeModel();
    model->choose(dialog);
    dialog.accept({"/films/clip.mp4"});
    EXPECT_FALSE(*model->picked) << "not before the main queue runs";
    queue->runPending();
    ASSERT_TRUE(*model->picked);
    EXPECT_EQ((*model->picked)->name(), "clip.mp4");
}

// Whatever file the dialog gives back is reported as chosen, so the panel
// can come back; a file of a kind no TV plays is ignored without a word.
TEST_F(PlayOnTvCardChooser, AChosenFileIsReportedEvenWhenIgnored) {
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> chosen;
        std::optional<std::string> picked;
        int reported;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, std::nullopt, 0},
        {"a file no TV plays", "/notes/list.txt", std::nullopt, 1},
        {"a film", "/films/clip.mp4", "clip.mp4", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel();
        model->error = std::string("Couldn't play on Den TV");
        int reported = 0;
        model->choose(dialog, [&] { ++reported; });
        c.chosen ? dialog.accept({*c.chosen}) : dialog.cancel();
        queue->runPending();
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(
            model->picked->has_value() ? (*model->picked)->name() : std::optional<std::string>(),
            c.picked);
        // Only a file the model takes clears what the card said.
        EXPECT_EQ(*model->error,
                  c.picked ? std::nullopt : std::optional<std::string>("Couldn't play on Den TV"));
    }
}

TEST_F(PlayOnTvCardChooser, ChoiceAfterTheModelIsGoneDoesNothing) {
    auto model = makeModel();
    model->choose(dialog);
    model.reset();
    dialog.accept({"/films/clip.mp4"});
    EXPECT_NO_FATAL_FAILURE(queue->runPending());
}

}  // namespace
}  // namespace pontil
