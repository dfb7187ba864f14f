#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "PontilKit/tv/CastControl.h"
#include "PontilKit/tv/GoogleCast.h"
#include "tests/kit/CastReceiverPeer.h"
#include "tests/kit/TvAwait.h"
#include "tests/kit/TvPrinters.h"

namespace pontil {
namespace cast_control_tests {
namespace {

using namespace std::chrono_literals;
using kit_test::awaitDone;
using kit_test::awaitRead;
using kit_test::CastReceiver;
using Events = CastReceiver::Events;

// Nothing listens there: the receiver's fetch fails and it plays on anyway.
constexpr const char* kMedia = "http://127.0.0.1:9/film.mp4";

std::string text(const std::optional<ProtocolError>& error) {
    return error ? error->description() : "no error";
}

JSONObject dataOf(const JSONObject& message) {
    return CastReceiver::data(message);
}

class CastControlTest : public ::testing::Test {
  protected:
    // A control of a receiver started in the given modes.
    void start(std::vector<std::string> modes = {}, CastSettings settings = {}) {
        receiver_ = std::make_unique<CastReceiver>(std::move(modes));
        ASSERT_NE(receiver_->port(), 0) << "the Cast receiver didn't start";
        control_ = CastControl::make(receiver_->endpoint(), std::move(settings));
    }
    std::optional<ProtocolError> play(std::string mime = "video/mp4") {
        return awaitDone([&](auto done) { control_->play(kMedia, "Film", mime, 1000, done); });
    }
    // The media requests of one type the receiver got, once it has logged at
    // least `count` of them (its log may trail its answers).
    Events media(std::string_view type, size_t count = 0) const {
        EXPECT_TRUE(waitFor(GoogleCast::mediaNamespace, type, count)) << type;
        return CastReceiver::messages(receiver_->events(), GoogleCast::mediaNamespace, type);
    }
    bool waitFor(std::string_view channel, std::string_view type, size_t count) const {
        return receiver_->waitFor([&](const Events& events) {
            return CastReceiver::messages(events, channel, type).size() >= count;
        });
    }
    // Messages other than heartbeats, as "namespace-suffix type destination".
    std::vector<std::string> conversation() const {
        std::vector<std::string> out;
        for (const auto& m : CastReceiver::messages(receiver_->events())) {
            auto ns = CastReceiver::type(m, "namespace");
            if (ns == GoogleCast::heartbeat) continue;
            out.push_back(ns.substr(ns.rfind('.') + 1) + " " + CastReceiver::typeOf(m) + " " +
                          CastReceiver::type(m, "destination"));
        }
        return out;
    }

    std::unique_ptr<CastReceiver> receiver_;
    std::shared_ptr<CastControl> control_;
};

TEST_F(CastControlTest, PlayConnectsLaunchesAndLoadsInOrder) {
    PONTIL_NEED_NODE_PEERS();
    start();
    ASSERT_EQ(text(play("image/jpeg")), "no error");
    // The fetch is logged last, after the LOAD it serves.
    ASSERT_TRUE(receiver_->waitFor(
        [](const Events& events) { return CastReceiver::count(events, "fetch") == 1; }));
    EXPECT_EQ(conversation(), (std::vector<std::string>{
                                  "connection CONNECT receiver-0",
                                  "receiver LAUNCH receiver-0",
                                  "connection CONNECT transport-1",
                                  "media LOAD transport-1",
                              }));
    auto events = receiver_->events();
    auto launch = dataOf(CastReceiver::messages(events, GoogleCast::receiverNamespace).at(0));
    EXPECT_EQ(launch, GoogleCast::launch(1));
    auto load = dataOf(media("LOAD").at(0));
    EXPECT_EQ(load, GoogleCast::load(2, kMedia, "Film", "image/jpeg"));
    // The TV fetched the media from the start, as it does for a load.
    ASSERT_EQ(CastReceiver::count(events, "fetch"), 1u);
    for (const auto& e : events) {
        if (CastReceiver::type(e, "event") == "fetch") {
            EXPECT_EQ(CastReceiver::type(e, "range"), "bytes=0-");
        }
    }
}

struct PlayFailure {
    const char* mode;
    std::string error;
    // Short only where the launch is meant to time out.
    std::chrono::milliseconds load = 15s;
};

class CastControlPlayFailureTest : public CastControlTest,
                                   public ::testing::WithParamInterface<PlayFailure> {};

TEST_P(CastControlPlayFailureTest, PlayFailsWithTheTextForWhatWentWrong) {
    PONTIL_NEED_NODE_PEERS();
    CastSettings settings;
    settings.load = GetParam().load;
    start({GetParam().mode}, settings);
    EXPECT_EQ(text(play()), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, CastControlPlayFailureTest,
    ::testing::Values(PlayFailure{"launch-error", "the TV couldn't open its media player"},
                      // A status without the media player does not end the launch.
                      PlayFailure{"no-receiver", "the TV didn't answer LAUNCH", 300ms},
                      PlayFailure{"load-failed", "the TV refused LOAD"},
                      // A status naming the player ends the launch before its own answer.
                      PlayFailure{"early-status", "no error"}));

TEST_F(CastControlTest, ControlsReachTheLoadedMedia) {
    PONTIL_NEED_NODE_PEERS();
    start();
    ASSERT_EQ(text(play()), "no error");

    EXPECT_EQ(text(awaitDone([&](auto done) { control_->pause(done); })), "no error");
    auto state = awaitRead<CastState>([&](auto done) { control_->state(done); });
    EXPECT_EQ(state.value, CastState::paused);
    EXPECT_EQ(text(awaitDone([&](auto done) { control_->resume(done); })), "no error");
    state = awaitRead<CastState>([&](auto done) { control_->state(done); });
    EXPECT_EQ(state.value, CastState::playing);

    EXPECT_EQ(text(awaitDone([&](auto done) { control_->seek(-5000, done); })), "no error");
    EXPECT_EQ(text(awaitDone([&](auto done) { control_->seek(61'500, done); })), "no error");
    auto seeks = media("SEEK", 2);
    ASSERT_EQ(seeks.size(), 2u);
    EXPECT_EQ(dataOf(seeks[0]).at("currentTime").doubleValue(), 0.0);
    EXPECT_EQ(dataOf(seeks[1]).at("currentTime").doubleValue(), 61.5);
    auto position = awaitRead<CastPosition>([&](auto done) { control_->position(done); });
    ASSERT_TRUE(position.value) << text(position.error);
    EXPECT_GE(position.value->position, 61'500);
    EXPECT_LT(position.value->position, 61'500 + 60'000);
    EXPECT_EQ(position.value->duration, 300'000);

    // PLAY, PAUSE and SEEK all went to the loaded session.
    for (const char* type : {"PLAY", "PAUSE", "SEEK"}) {
        for (const auto& m : media(type)) {
            EXPECT_EQ(dataOf(m).at("mediaSessionId").intValue(), 1) << type;
        }
    }

    auto volume = awaitRead<int>([&](auto done) { control_->volume(done); });
    EXPECT_EQ(volume.value, 50);
    EXPECT_EQ(text(awaitDone([&](auto done) { control_->setVolume(150, done); })), "no error");
    ASSERT_TRUE(waitFor(GoogleCast::receiverNamespace, "SET_VOLUME", 1));
    auto sets =
        CastReceiver::messages(receiver_->events(), GoogleCast::receiverNamespace, "SET_VOLUME");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(dataOf(sets[0]).at("volume").objectValue()->at("level").doubleValue(), 1.0);
    volume = awaitRead<int>([&](auto done) { control_->volume(done); });
    EXPECT_EQ(volume.value, 100);
}

TEST_F(CastControlTest, ARefusedPlayNamesTheRequest) {
    PONTIL_NEED_NODE_PEERS();
    start({"invalid-player-state"});
    ASSERT_EQ(text(play()), "no error");
    EXPECT_EQ(text(awaitDone([&](auto done) { control_->resume(done); })), "the TV refused PLAY");
}

TEST(CastControlIdleTest, BeforeAnyPlayNothingIsSent) {
    // Nobody listens at the endpoint: whatever tried to connect would fail
    // with another text.
    auto control = CastControl::make({"127.0.0.1", 9});
    for (auto operation : {&CastControl::resume, &CastControl::pause}) {
        EXPECT_EQ(text(awaitDone([&](auto done) { (control.get()->*operation)(done); })),
                  "nothing is playing on the TV");
    }
    EXPECT_EQ(text(awaitDone([&](auto done) { control->seek(1000, done); })),
              "nothing is playing on the TV");
    EXPECT_EQ(text(awaitDone([&](auto done) { control->setVolume(10, done); })),
              "not connected to the TV");
    EXPECT_EQ(text(awaitRead<int>([&](auto done) { control->volume(done); }).error),
              "not connected to the TV");
    auto state = awaitRead<CastState>([&](auto done) { control->state(done); });
    EXPECT_EQ(state.value, CastState::stopped);
    EXPECT_EQ(state.error, std::nullopt);
    auto position = awaitRead<CastPosition>([&](auto done) { control->position(done); });
    EXPECT_EQ(position.value, std::nullopt);
    EXPECT_EQ(position.error, std::nullopt);
    EXPECT_EQ(text(awaitDone([&](auto done) { control->stop(done); })), "no error");
}

class CastControlStopTest : public CastControlTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(CastControlStopTest, StopEndsBothSessionsAndTheConnection) {
    PONTIL_NEED_NODE_PEERS();
    CastSettings settings;
    settings.request = 300ms;
    start({GetParam()}, settings);
    ASSERT_EQ(text(play()), "no error");
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(text(awaitDone([&](auto done) { control_->stop(done); })), "no error");
    auto took = std::chrono::steady_clock::now() - before;
    if (std::string(GetParam()) == "silent-after-load") {
        // Both requests waited out their time.
        EXPECT_GE(took, 600ms);
    }
    ASSERT_TRUE(receiver_->waitFor(
        [](const Events& events) { return CastReceiver::count(events, "disconnected") == 1; }));
    auto events = receiver_->events();
    auto mediaStop = CastReceiver::messages(events, GoogleCast::mediaNamespace, "STOP");
    ASSERT_EQ(mediaStop.size(), 1u);
    EXPECT_EQ(dataOf(mediaStop[0]).at("mediaSessionId").intValue(), 1);
    auto appStop = CastReceiver::messages(events, GoogleCast::receiverNamespace, "STOP");
    ASSERT_EQ(appStop.size(), 1u);
    EXPECT_EQ(dataOf(appStop[0]).at("sessionId").stringValue(), "session-1");

    // The session id outlives the stop; the player does not.
    EXPECT_EQ(text(awaitDone([&](auto done) { control_->pause(done); })),
              "the TV's media player isn't open");
    auto state = awaitRead<CastState>([&](auto done) { control_->state(done); });
    EXPECT_EQ(state.value, CastState::stopped);
    EXPECT_EQ(CastReceiver::messages(receiver_->events()).size(),
              CastReceiver::messages(events).size());
}

INSTANTIATE_TEST_SUITE_P(Receivers, CastControlStopTest,
                         ::testing::Values("answering", "silent-after-load"));

TEST_F(CastControlTest, AZeroDurationFallsBackToTheLastOneSeen) {
    PONTIL_NEED_NODE_PEERS();
    // The receiver reports 0, 300 s, 0, then 120 s.
    start({"duration-0"});
    ASSERT_EQ(text(play()), "no error");
    std::vector<int64_t> durations;
    for (int i = 0; i < 4; ++i) {
        auto position = awaitRead<CastPosition>([&](auto done) { control_->position(done); });
        ASSERT_TRUE(position.value) << text(position.error);
        durations.push_back(position.value->duration);
    }
    EXPECT_EQ(durations, (std::vector<int64_t>{0, 300'000, 300'000, 120'000}));
}

TEST_F(CastControlTest, AStatusReplacesTheSessionIdOnlyWhenItCarriesOne) {
    PONTIL_NEED_NODE_PEERS();
    // The load names session 1, the next status 7, later ones none.
    start({"session-changes"});
    ASSERT_EQ(text(play()), "no error");
    std::vector<int64_t> sessions;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(text(awaitDone([&](auto done) { control_->pause(done); })), "no error");
        auto pauses = media("PAUSE", sessions.size() + 1);
        sessions.push_back(dataOf(pauses.back()).at("mediaSessionId").intValue().value());
        ASSERT_TRUE(awaitRead<CastState>([&](auto done) { control_->state(done); }).value);
    }
    EXPECT_EQ(sessions, (std::vector<int64_t>{1, 7, 7}));
}

TEST_F(CastControlTest, ASecondPlayClosesTheFirstOnesConnection) {
    PONTIL_NEED_NODE_PEERS();
    start({"silence"});
    std::promise<std::optional<ProtocolError>> first, second;
    control_->play(kMedia, "One", "video/mp4", std::nullopt, [&](Result<void> r) {
        first.set_value(r ? std::nullopt : std::optional(r.error()));
    });
    ASSERT_TRUE(receiver_->waitFor([](const Events& events) {
        return CastReceiver::messages(events, GoogleCast::receiverNamespace, "LAUNCH").size() == 1;
    }));
    control_->play(kMedia, "Two", "video/mp4", std::nullopt, [&](Result<void> r) {
        second.set_value(r ? std::nullopt : std::optional(r.error()));
    });
    auto firstDone = first.get_future();
    ASSERT_EQ(firstDone.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(text(firstDone.get()), "the TV closed the connection");
    // The second waits for its own launch; a stop meanwhile ends it.
    ASSERT_TRUE(receiver_->waitFor([](const Events& events) {
        return CastReceiver::messages(events, GoogleCast::receiverNamespace, "LAUNCH").size() == 2;
    }));
    EXPECT_EQ(text(awaitDone([&](auto done) { control_->stop(done); })), "no error");
    auto secondDone = second.get_future();
    ASSERT_EQ(secondDone.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(text(secondDone.get()), "the TV closed the connection");
    EXPECT_TRUE(receiver_->waitFor(
        [](const Events& events) { return CastReceiver::count(events, "disconnected") == 2; }));
}

TEST_F(CastControlTest, CompletionsRunWhereTheSettingsSay) {
    PONTIL_NEED_NODE_PEERS();
    std::mutex mutex;
    std::condition_variable handed;
    std::vector<std::function<void()>> queue;
    CastSettings settings;
    settings.deliver = [&](std::function<void()> task) {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(task));
        handed.notify_all();
    };
    start({}, settings);
    std::atomic<bool> finished{false};
    control_->play(kMedia, "Film", "video/mp4", std::nullopt,
                   [&](Result<void> r) { finished = r.has_value(); });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(handed.wait_for(lock, 20s, [&] { return !queue.empty(); }));
    EXPECT_FALSE(finished);  // handed over, not run
    ASSERT_EQ(queue.size(), 1u);
    queue.front()();
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace cast_control_tests
}  // namespace pontil
