#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "PontilKit/tv/GoogleCast.h"
#include "PontilKit/tv/MediaFile.h"
#include "PontilKit/tv/MediaServer.h"
#include "PontilKit/tv/TvPlayer.h"
#include "tests/kit/CastReceiverPeer.h"
#include "tests/kit/MediaServerTestSupport.h"
#include "tests/kit/TestHttpServer.h"
#include "tests/kit/TvAwait.h"
#include "tests/kit/TvPrinters.h"

namespace pontil {
namespace tv_player_tests {
namespace {

using namespace std::chrono_literals;
using kit_test::awaitDone;
using kit_test::awaitRead;
using kit_test::CastReceiver;
using kit_test::TestHttpServer;
using Events = CastReceiver::Events;

std::string text(const std::optional<ProtocolError>& error) {
    return error ? error->description() : "no error";
}

// A DLNA renderer's control point that answers every action with `status`
// and records what it got; a Cast-played TV must leave it untouched.
class SoapRecorder {
  public:
    explicit SoapRecorder(int status = 200)
        : server_([status](const TestHttpServer::Request&) {
              return TestHttpServer::Response{status, "Status", {}, "", true, false};
          }) {}
    std::string url() const { return server_.url("/av"); }
    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        for (const auto& r : server_.requests()) {
            auto action = r.headers.at("soapaction");
            out.push_back(
                action.substr(action.find('#') + 1, action.size() - action.find('#') - 2));
        }
        return out;
    }

  private:
    TestHttpServer server_;
};

// The ranges the media server was asked for.
class RangeLog {
  public:
    void add(std::optional<std::string_view> range) {
        std::lock_guard lock(mutex_);
        ranges_.emplace_back(range.value_or("(none)"));
    }
    std::vector<std::string> ranges() const {
        std::lock_guard lock(mutex_);
        return ranges_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> ranges_;
};

template <class T>
std::optional<T> read(TvPlayer& player, void (TvPlayer::*operation)(TvReadCompletion<T>)) {
    auto outcome = awaitRead<T>([&](auto done) { (player.*operation)(done); });
    EXPECT_EQ(outcome.error, std::nullopt);
    return outcome.value;
}

TEST(TvPlayerTest, ATvWithACastEndpointPlaysByCastEndToEnd) {
    PONTIL_NEED_NODE_PEERS();
    CastReceiver receiver;
    ASSERT_NE(receiver.port(), 0) << "the Cast receiver didn't start";
    SoapRecorder dlna;
    auto log = std::make_shared<RangeLog>();
    MediaServer::Options options;
    options.listenAddress = "127.0.0.1";
    options.onRequest = [log](std::string_view, std::optional<std::string_view> range) {
        log->add(range);
    };
    MediaServer server(options);
    kit_test::MediaFolder folder;
    auto url =
        server.share(std::make_shared<MediaFile>(folder.write("holiday.mp4", 600'000), "video/mp4"),
                     "127.0.0.1");

    TvPlayer player(
        TvRenderer{"tv-1", "Living room", dlna.url(), std::nullopt, receiver.endpoint()});
    ASSERT_EQ(text(awaitDone(
                  [&](auto done) { player.play(url, "Holiday", "video/mp4", 600'000, done); })),
              "no error");
    EXPECT_EQ(read(player, &TvPlayer::state), CastState::playing);
    auto position = read(player, &TvPlayer::position);
    ASSERT_TRUE(position);
    EXPECT_EQ(position->duration, 300'000);

    // A copy drives the same connection and media.
    TvPlayer copy = player;
    EXPECT_EQ(text(awaitDone([&](auto done) { copy.pause(done); })), "no error");
    EXPECT_EQ(read(player, &TvPlayer::state), CastState::paused);
    EXPECT_EQ(text(awaitDone([&](auto done) { player.resume(done); })), "no error");
    EXPECT_EQ(read(copy, &TvPlayer::state), CastState::playing);

    // Halfway through the five minutes is halfway through the file.
    EXPECT_EQ(text(awaitDone([&](auto done) { player.seek(150'000, done); })), "no error");
    position = read(player, &TvPlayer::position);
    ASSERT_TRUE(position);
    EXPECT_GE(position->position, 150'000);
    EXPECT_EQ(text(awaitDone([&](auto done) { player.setVolume(30, done); })), "no error");
    EXPECT_EQ(read(player, &TvPlayer::volume), 30);

    EXPECT_EQ(text(awaitDone([&](auto done) { player.stop(done); })), "no error");
    EXPECT_TRUE(receiver.waitFor(
        [](const Events& events) { return CastReceiver::count(events, "disconnected") == 1; }));
    EXPECT_EQ(read(player, &TvPlayer::state), CastState::stopped);

    EXPECT_EQ(log->ranges(), (std::vector<std::string>{"bytes=0-", "bytes=300000-"}));
    EXPECT_TRUE(dlna.actions().empty());
    std::vector<std::string> mediaTypes;
    for (const auto& m : CastReceiver::messages(receiver.events(), GoogleCast::mediaNamespace)) {
        mediaTypes.push_back(CastReceiver::typeOf(m));
    }
    EXPECT_EQ(mediaTypes,
              (std::vector<std::string>{"LOAD", "GET_STATUS", "GET_STATUS", "PAUSE", "GET_STATUS",
                                        "PLAY", "GET_STATUS", "SEEK", "GET_STATUS", "STOP"}));
}

TEST(TvPlayerTest, ATvWithoutACastEndpointPlaysByDlna) {
    SoapRecorder dlna;
    TvPlayer player(TvRenderer{"uuid:tv", "Bedroom", dlna.url()});
    EXPECT_EQ(text(awaitDone([&](auto done) {
                  player.play("http://127.0.0.1:9/a.mp4", "A", "video/mp4", 10, done);
              })),
              "no error");
    EXPECT_EQ(text(awaitDone([&](auto done) { player.pause(done); })), "no error");
    EXPECT_EQ(dlna.actions(), (std::vector<std::string>{"SetAVTransportURI", "Play", "Pause"}));
}

TEST(TvPlayerTest, ErrorsOfEitherControlPassThroughUnchanged) {
    PONTIL_NEED_NODE_PEERS();
    CastReceiver receiver({"launch-error"});
    ASSERT_NE(receiver.port(), 0) << "the Cast receiver didn't start";
    SoapRecorder refusing(500);
    struct Case {
        TvRenderer tv;
        std::string error;
    };
    const Case cases[] = {
        {TvRenderer{"cast", "Cast", refusing.url(), std::nullopt, receiver.endpoint()},
         "the TV couldn't open its media player"},
        {TvRenderer{"dlna", "DLNA", refusing.url()}, "SetAVTransportURI failed with HTTP 500"},
    };
    for (const auto& c : cases) {
        TvPlayer player(c.tv);
        EXPECT_EQ(text(awaitDone([&](auto done) {
                      player.play("http://127.0.0.1:9/a.mp4", "A", "video/mp4", 10, done);
                  })),
                  c.error)
            << c.tv.id;
    }
}

TEST(TvPlayerTest, DroppingAPlayerAfterAFailedPlayClosesItsConnection) {
    PONTIL_NEED_NODE_PEERS();
    CastReceiver receiver({"launch-error"});
    ASSERT_NE(receiver.port(), 0) << "the Cast receiver didn't start";
    {
        TvPlayer player(TvRenderer{"cast", "Cast", "", std::nullopt, receiver.endpoint()});
        ASSERT_EQ(text(awaitDone([&](auto done) {
                      player.play("http://127.0.0.1:9/a.mp4", "A", "video/mp4", 10, done);
                  })),
                  "the TV couldn't open its media player");
        // The failed launch keeps its connection while the player lives.
        auto volume = awaitRead<int>([&](auto done) { player.volume(done); });
        EXPECT_EQ(volume.value, 50);
        EXPECT_EQ(CastReceiver::count(receiver.events(), "disconnected"), 0u);
    }
    EXPECT_TRUE(receiver.waitFor(
        [](const Events& events) { return CastReceiver::count(events, "disconnected") == 1; }));
}

}  // namespace
}  // namespace tv_player_tests
}  // namespace pontil
