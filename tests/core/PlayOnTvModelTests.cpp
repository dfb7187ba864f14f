#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>

#include "Pontil/media/PlayOnTvModel.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/tv/HttpClient.h"
#include "tests/core/AppTestSupport.h"
#include "tests/support/TestFiles.h"

using namespace pontil;
using namespace std::chrono_literals;

namespace {

// A TV control whose every answer the test gives, on the test's thread,
// which plays the main thread.
class FakeControl : public TvControl {
  public:
    void play(std::string url, std::string, std::string mime, std::optional<int64_t>,
              TvCompletion done) override {
        calls.push_back("play " + url + " " + mime);
        plays.push_back(std::move(done));
    }
    void resume(TvCompletion done) override { record("resume", done); }
    void pause(TvCompletion done) override { record("pause", done); }
    void stop(TvCompletion done) override {
        calls.push_back("stop");
        stops.push_back(std::move(done));
    }
    void seek(int64_t ms, TvCompletion done) override {
        record("seek " + std::to_string(ms), done);
    }
    void position(TvReadCompletion<CastPosition> done) override {
        positions.push_back(std::move(done));
    }
    void state(TvReadCompletion<CastState> done) override { states.push_back(std::move(done)); }
    void volume(TvReadCompletion<int> done) override { done(std::optional<int>()); }
    void setVolume(int, TvCompletion done) override { done({}); }

    // Answers the pending state query, then the position query it leads to.
    void answer(Result<std::optional<CastState>> state,
                Result<std::optional<CastPosition>> position) {
        ASSERT_FALSE(states.empty());
        auto s = std::move(states.front());
        states.pop_front();
        s(state);
        ASSERT_FALSE(positions.empty());
        auto p = std::move(positions.front());
        positions.pop_front();
        p(position);
    }
    static void take(std::deque<TvCompletion>& from, Result<void> outcome) {
        ASSERT_FALSE(from.empty());
        auto done = std::move(from.front());
        from.pop_front();
        done(outcome);
    }

    std::vector<std::string> calls;
    std::deque<TvCompletion> plays, stops;
    std::deque<TvReadCompletion<CastState>> states;
    std::deque<TvReadCompletion<CastPosition>> positions;

  private:
    void record(std::string call, TvCompletion& done) {
        calls.push_back(std::move(call));
        done({});
    }
};

Result<void> failure() {
    return Unexpected(ProtocolError("the TV closed the connection"));
}

const TvRenderer castTv("cast:1", "Lounge", "", std::nullopt, CastEndpoint{"127.0.0.1", 8009});
const TvRenderer dlnaTv("uuid:2", "Bedroom", "http://127.0.0.1:1/av");

class PlayOnTvFixture {
  public:
    explicit PlayOnTvFixture(bool searchesNow = false) {
        PlayOnTvModel::Options options;
        options.finder = [this](PlayOnTvModel::FinderDone done) {
            searches.push_back(std::move(done));
        };
        options.players = [this](const TvRenderer& tv) {
            auto control = std::make_shared<FakeControl>();
            controls.push_back({tv.id, control});
            return control;
        };
        options.server = [this]() -> std::unique_ptr<MediaServer> {
            if (serverFails) throw ProtocolError("the media server couldn't open a port");
            return std::make_unique<MediaServer>();
        };
        model = std::make_unique<PlayOnTvModel>(queue, searchesNow, options);
        model->session.observe([this](const auto& s) { sessions.push_back(s); });
    }

    // Pending completions hold their player, which holds its control.
    ~PlayOnTvFixture() {
        for (auto& [id, control] : controls) {
            control->plays.clear();
            control->stops.clear();
            control->states.clear();
            control->positions.clear();
        }
    }

    FakeControl& control(size_t i) { return *controls.at(i).second; }
    FakeControl& last() { return *controls.back().second; }

    // Plays a web address and lets the start task run up to the play command.
    FakeControl& playUrl(const TvRenderer& tv, std::string mime = "video/mp4") {
        model->play("http://media.example/a", "A", mime, tv);
        queue->runPending();
        return last();
    }
    // ... and the TV accepts it, which runs the first follow cycle's queries.
    FakeControl& playing(const TvRenderer& tv, std::string mime = "video/mp4") {
        FakeControl& c = playUrl(tv, std::move(mime));
        FakeControl::take(c.plays, {});
        return c;
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::vector<PlayOnTvModel::FinderDone> searches;
    std::vector<std::pair<std::string, std::shared_ptr<FakeControl>>> controls;
    std::vector<std::optional<TvSession>> sessions;
    bool serverFails = false;
    std::unique_ptr<PlayOnTvModel> model;
    test::TempFolder folder;
};

CastPosition at(int64_t position, int64_t duration) {
    return CastPosition{position, duration};
}

}  // namespace

// ---------------------------------------------------------------- searching

TEST(PlayOnTvSearch, SearchesAtOnceThenEveryThirtySecondsSkippingBusyTurns) {
    PlayOnTvFixture f(true);
    ASSERT_EQ(f.searches.size(), 1u);
    EXPECT_TRUE(*f.model->searching);
    f.queue->advance(29s);
    EXPECT_EQ(f.searches.size(), 1u);
    // The first search still runs: this turn is skipped.
    f.queue->advance(1s);
    EXPECT_EQ(f.searches.size(), 1u);
    f.searches[0]({dlnaTv});
    EXPECT_FALSE(*f.model->searching);
    f.queue->advance(30s);
    ASSERT_EQ(f.searches.size(), 2u);
    f.model->stopSearching();
    f.searches[1]({});
    f.queue->advance(5min);
    EXPECT_EQ(f.searches.size(), 2u);
}

TEST(PlayOnTvSearch, DropsASearchWhileOneRunsAndKeepsATvOneMissLong) {
    PlayOnTvFixture f;
    std::vector<bool> searching;
    f.model->searching.observe([&](bool s) { searching.push_back(s); });
    f.model->search();
    f.model->search();
    ASSERT_EQ(f.searches.size(), 1u);
    EXPECT_TRUE(f.model->tvs->empty());
    f.searches[0]({dlnaTv, castTv});
    // Sorted by name; `searching` ends only once the list is out.
    EXPECT_EQ(*f.model->tvs, (std::vector<TvRenderer>{dlnaTv, castTv}));
    EXPECT_EQ(searching, (std::vector<bool>{true, false}));
    f.model->search();
    f.searches[1]({castTv});
    EXPECT_EQ(f.model->tvs->size(), 2u);
    f.model->search();
    f.searches[2]({castTv});
    EXPECT_EQ(*f.model->tvs, std::vector<TvRenderer>{castTv});
}

// ---------------------------------------------------------------- picking

// Against the system's own type database, the chooser's.
TEST(PlayOnTvPick, TakesOnlyImagesVideoAndAudioByExtension) {
    struct Case {
        const char* name;
        std::optional<std::string> mime;
    };
    const Case cases[] = {
        {"notes.txt", std::nullopt},       {"README", std::nullopt},  {"holiday.JPG", "image/jpeg"},
        {"song.wav", "audio/x-wav"},       {"clip.mp4", "video/mp4"}, {"clip.ts", "video/mp2t"},
        {"shot.dng", "image/x-adobe-dng"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayOnTvFixture f;
        f.model->picked = MediaFile(f.folder / "earlier.mp4", "video/mp4");
        f.model->error = std::string("old");
        f.model->pick(f.folder / c.name);
        if (!c.mime) {
            // Ignored without a word: what was picked and said stays.
            ASSERT_TRUE(*f.model->picked);
            EXPECT_EQ(f.model->picked->value().name(), "earlier.mp4");
            EXPECT_EQ(*f.model->error, "old");
            EXPECT_TRUE(f.searches.empty());
            continue;
        }
        ASSERT_TRUE(*f.model->picked);
        EXPECT_EQ(f.model->picked->value().mime(), *c.mime);
        EXPECT_FALSE(*f.model->error);
        EXPECT_EQ(f.searches.size(), 1u);
    }
}

TEST(PlayOnTvPick, PlayWithoutAPickDoesNothingAndWithOneClearsItFirst) {
    PlayOnTvFixture f;
    f.model->play(castTv);
    f.queue->runPending();
    EXPECT_TRUE(f.controls.empty());
    EXPECT_FALSE(*f.model->session);

    std::ofstream(f.folder / "photo.jpg") << "jpeg";
    f.model->pick(f.folder / "photo.jpg");
    f.model->play(castTv);
    EXPECT_FALSE(*f.model->picked);
    ASSERT_TRUE(*f.model->session);
    EXPECT_EQ((*f.model->session)->kind, CastKind::photo);
    EXPECT_EQ((*f.model->session)->name, "photo.jpg");
    EXPECT_EQ((*f.model->session)->state, CastState::loading);
    EXPECT_TRUE(f.last().calls.empty());
}

// ---------------------------------------------------------------- starting

TEST(PlayOnTvStart, AWebAddressPlaysWithItsKindVideoWhenUnknown) {
    struct Case {
        const char* mime;
        CastKind kind;
    };
    const Case cases[] = {{"application/vnd.apple.mpegurl", CastKind::video},
                          {"audio/mpeg", CastKind::music},
                          {"image/png", CastKind::photo}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mime);
        PlayOnTvFixture f;
        FakeControl& control = f.playUrl(castTv, c.mime);
        EXPECT_EQ(control.calls,
                  std::vector<std::string>{std::string("play http://media.example/a ") + c.mime});
        ASSERT_TRUE(*f.model->session);
        EXPECT_EQ((*f.model->session)->kind, c.kind);
        EXPECT_EQ(**f.model->session, (TvSession{castTv, "A", c.kind, CastState::loading, 0, 0}));
    }
}

TEST(PlayOnTvStart, AFailedStartEndsTheSessionWithTheTvsName) {
    {
        PlayOnTvFixture f;
        FakeControl& control = f.playUrl(dlnaTv);
        FakeControl::take(control.plays, failure());
        EXPECT_FALSE(*f.model->session);
        EXPECT_EQ(*f.model->error, "Couldn't play on Bedroom");
        // The next play clears the error.
        f.playUrl(castTv);
        EXPECT_FALSE(*f.model->error);
    }
    {
        // The media server cannot be made: the TV is never asked.
        PlayOnTvFixture f;
        f.serverFails = true;
        std::ofstream(f.folder / "a.mp4") << "x";
        f.model->pick(f.folder / "a.mp4");
        f.model->play(castTv);
        f.queue->runPending();
        EXPECT_TRUE(f.last().calls.empty());
        EXPECT_FALSE(*f.model->session);
        EXPECT_FALSE(*f.model->picked);
        EXPECT_EQ(*f.model->error, "Couldn't play on Lounge");
    }
}

TEST(PlayOnTvStart, ANewPlayStopsThePreviousPlayerBeforePlaying) {
    PlayOnTvFixture f;
    FakeControl& first = f.playing(castTv);
    f.model->play("http://media.example/b", "B", "video/mp4", dlnaTv);
    f.queue->runPending();
    EXPECT_EQ(first.calls.back(), "stop");
    EXPECT_TRUE(f.control(1).calls.empty());
    FakeControl::take(first.stops, failure());  // ignored
    EXPECT_EQ(f.control(1).calls,
              std::vector<std::string>{"play http://media.example/b video/mp4"});
}

// A start whose player has been replaced touches nothing when it finishes.
TEST(PlayOnTvStart, AReplacedStartFinishingLateLeavesTheNewSessionAlone) {
    struct Case {
        const char* name;
        bool aSucceeds;
        bool bStartedFirst;
    };
    const Case cases[] = {
        {"A fails after B started", false, true},
        {"A fails before B's play goes out", false, false},
        {"A succeeds after B started", true, true},
        {"A succeeds before B's play goes out", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayOnTvFixture f;
        FakeControl& a = f.playUrl(castTv);
        f.model->play("http://media.example/b", "B", "video/mp4", castTv);
        f.queue->runPending();
        FakeControl& b = f.control(1);
        if (c.bStartedFirst) {
            FakeControl::take(a.stops, {});
            FakeControl::take(b.plays, {});
        }
        FakeControl::take(a.plays, c.aSucceeds ? Result<void>() : failure());
        if (!c.bStartedFirst) {
            FakeControl::take(a.stops, {});
            FakeControl::take(b.plays, {});
        }
        f.queue->runPending();
        EXPECT_FALSE(*f.model->error);
        ASSERT_TRUE(*f.model->session);
        EXPECT_EQ((*f.model->session)->name, "B");
        // Only B is followed: one query, and A is never asked.
        EXPECT_TRUE(a.states.empty());
        EXPECT_EQ(b.states.size(), 1u);
        b.answer(std::optional<CastState>(CastState::playing), std::optional(at(1000, 9000)));
        f.queue->advance(1s);
        EXPECT_EQ(b.states.size(), 1u);
        EXPECT_EQ((*f.model->session)->state, CastState::playing);
    }
}

// ---------------------------------------------------------------- following

TEST(PlayOnTvFollow, AppliesEachAnswerByTheRules) {
    using State = std::optional<CastState>;
    using Position = std::optional<CastPosition>;
    struct Step {
        Result<State> state;
        Result<Position> position;
        // Nothing: the session has ended.
        std::optional<std::pair<CastState, CastPosition>> expected;
    };
    struct Case {
        const char* name;
        const char* mime;
        std::vector<Step> steps;
    };
    const Result<State> failed = Unexpected(ProtocolError("no answer"));
    const Result<Position> noPosition = Unexpected(ProtocolError("no answer"));
    const auto s = [](CastState v) { return Result<State>(State(v)); };
    const auto p = [](int64_t pos, int64_t dur) {
        return Result<Position>(Position(at(pos, dur)));
    };
    const std::vector<Case> cases = {
        {"stopped before playing keeps the session",
         "video/mp4",
         {{s(CastState::stopped), p(0, 0), std::pair(CastState::stopped, at(0, 0))},
          {s(CastState::loading), p(0, 0), std::pair(CastState::loading, at(0, 0))}}},
        {"music that played ends when stopped",
         "audio/mpeg",
         {{s(CastState::playing), p(500, 60000), std::pair(CastState::playing, at(500, 60000))},
          {s(CastState::stopped), p(0, 0), std::nullopt}}},
        {"after a pause a stop ends too",
         "video/mp4",
         {{s(CastState::paused), p(500, 60000), std::pair(CastState::paused, at(500, 60000))},
          {s(CastState::stopped), p(0, 0), std::nullopt}}},
        {"a photo is never ended by stopped",
         "image/jpeg",
         {{s(CastState::playing), p(0, 0), std::pair(CastState::playing, at(0, 0))},
          {s(CastState::stopped), p(0, 0), std::pair(CastState::stopped, at(0, 0))},
          {s(CastState::stopped), p(0, 0), std::pair(CastState::stopped, at(0, 0))}}},
        {"a duration of 0 keeps the last one",
         "video/mp4",
         {{s(CastState::playing), p(1000, 90000), std::pair(CastState::playing, at(1000, 90000))},
          {s(CastState::playing), p(2000, 0), std::pair(CastState::playing, at(2000, 90000))},
          {s(CastState::playing), p(3000, -1), std::pair(CastState::playing, at(3000, 90000))}}},
        {"failed or empty answers keep the values",
         "video/mp4",
         {{s(CastState::playing), p(1000, 90000), std::pair(CastState::playing, at(1000, 90000))},
          {failed, noPosition, std::pair(CastState::playing, at(1000, 90000))},
          {Result<State>(State()), Result<Position>(Position()),
           std::pair(CastState::playing, at(1000, 90000))}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayOnTvFixture f;
        FakeControl& control = f.playing(castTv, c.mime);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = c.steps[i];
            if (i > 0) {
                EXPECT_TRUE(control.states.empty());
                f.queue->advance(1s);
            }
            size_t published = f.sessions.size();
            control.answer(step.state, step.position);
            // Every cycle publishes, changed or not.
            EXPECT_EQ(f.sessions.size(), published + 1);
            if (!step.expected) {
                EXPECT_FALSE(*f.model->session);
                f.queue->advance(10s);
                EXPECT_TRUE(control.states.empty());
                // Ending tells the TV nothing.
                EXPECT_EQ(control.calls.size(), 1u);
                break;
            }
            ASSERT_TRUE(*f.model->session);
            EXPECT_EQ((*f.model->session)->state, step.expected->first);
            EXPECT_EQ((*f.model->session)->position, step.expected->second.position);
            EXPECT_EQ((*f.model->session)->duration, step.expected->second.duration);
        }
    }
}

TEST(PlayOnTvFollow, EndsWhenThePlayerMovesToAnotherTv) {
    PlayOnTvFixture f;
    FakeControl& first = f.playing(castTv);
    f.model->play("http://media.example/b", "B", "video/mp4", dlnaTv);
    // The old cycle's answers come in after the switch: nothing is applied.
    first.answer(std::optional<CastState>(CastState::stopped), std::optional<CastPosition>());
    f.queue->advance(5s);
    EXPECT_TRUE(first.states.empty());
    EXPECT_EQ((*f.model->session)->name, "B");
    EXPECT_EQ((*f.model->session)->state, CastState::loading);
}

// ---------------------------------------------------------------- controls

TEST(PlayOnTvControls, PauseResumeSeekAndStop) {
    PlayOnTvFixture f;
    FakeControl& control = f.playUrl(castTv);
    // Loading: pause.
    f.model->togglePause();
    EXPECT_EQ((*f.model->session)->state, CastState::paused);
    f.model->togglePause();
    EXPECT_EQ((*f.model->session)->state, CastState::playing);
    f.model->seek(42000);
    EXPECT_EQ((*f.model->session)->position, 42000);
    EXPECT_EQ(control.calls, (std::vector<std::string>{"play http://media.example/a video/mp4",
                                                       "pause", "resume", "seek 42000"}));
    f.model->stop();
    EXPECT_FALSE(*f.model->session);
    EXPECT_EQ(control.calls.back(), "stop");
    // The start that was still under way does nothing when it ends.
    FakeControl::take(control.plays, {});
    f.queue->runPending();
    EXPECT_TRUE(control.states.empty());
    EXPECT_FALSE(*f.model->session);
}

TEST(PlayOnTvControls, WithoutAPlayerNothingIsSent) {
    PlayOnTvFixture f;
    f.model->session = TvSession{castTv, "x", CastKind::video, CastState::playing, 0, 0};
    f.model->togglePause();
    f.model->seek(5);
    EXPECT_EQ((*f.model->session)->state, CastState::playing);
    EXPECT_EQ((*f.model->session)->position, 0);
    f.model->stop();
    EXPECT_FALSE(*f.model->session);
    EXPECT_TRUE(f.controls.empty());
}

// ---------------------------------------------------------------- media server

TEST(PlayOnTvServer, ASecondLocalFileRetiresTheFirstAddress) {
    PlayOnTvFixture f;
    std::ofstream(f.folder / "one.mp4") << "first file";
    std::ofstream(f.folder / "two.mp4") << "second file";
    auto playLocal = [&](const char* name) {
        f.model->pick(f.folder / name);
        f.model->play(castTv);
        f.queue->runPending();
        if (f.controls.size() > 1) FakeControl::take(f.control(f.controls.size() - 2).stops, {});
        auto call = f.last().calls.at(0);
        return call.substr(5, call.find(' ', 5) - 5);
    };
    auto get = [](const std::string& url) {
        HttpClient::Request request;
        request.url = url;
        return HttpClient::perform(request);
    };
    std::string first = playLocal("one.mp4");
    EXPECT_EQ(get(first).status, 200);
    EXPECT_EQ(get(first).body, "first file");
    std::string second = playLocal("two.mp4");
    EXPECT_EQ(get(first).status, 404);
    EXPECT_EQ(get(second).body, "second file");
    f.model->stop();
    EXPECT_EQ(get(second).status, 404);
}

// ---------------------------------------------------------------- the application's model

TEST(PlayOnTvApp, TheModelHasOneThatSearchesAtOnceWithTheGivenFinder) {
    test::AppHarness app;
    int searches = 0;
    app.env.searchesTvs = true;
    app.env.findTvs = [&](PlayOnTvModel::FinderDone done) {
        ++searches;
        done({castTv});
    };
    auto& model = app.make();
    auto tvs = model.components().playOnTv;
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(*tvs->tvs, std::vector<TvRenderer>{castTv});
    app.queue->advance(PlayOnTvModel::searchEvery);
    EXPECT_EQ(searches, 2);
    EXPECT_EQ(model.components().playOnTv, tvs);
}
