#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/media/PlayOnTvModel.h"
#include "PontilKit/base/WorkerPool.h"
#include "PontilKit/tv/DlnaControl.h"
#include "PontilKit/tv/HttpClient.h"
#include "PontilKit/tv/TvFinder.h"
#include "PontilKit/tv/TvPlayer.h"
#include "tests/core/AppTestSupport.h"
#include "tests/kit/TvNetworkPeers.h"
#include "tests/kit/TvPrinters.h"

// The play-on-TV model with the real search, media server and players,
// against real TVs in two namespaces the test makes (tests/kit/TvNetworkPeers.h).
// Everything on our side runs on one thread moved into our namespace; the
// threads it starts (workers, the media server) inherit that namespace, and
// those the process shares are moved there for the test.

namespace pontil {
namespace {

using namespace std::chrono_literals;
using kit_test::CastReceiver;
using kit_test::inTvNetwork;
using kit_test::kMedia;
using kit_test::poster;
using kit_test::RealTimeQueue;
using kit_test::TvNetwork;

// Our side: the model with the real finder, players and media server, its
// blocking work on a pool of its own.
struct OurSide {
    explicit OurSide(const std::filesystem::path& folder) {
        PlayOnTvModel::Options options;
        auto deliver = poster(driver.queue);
        TvExecutor worker = [this](std::function<void()> task) { pool.submit(std::move(task)); };
        options.finder = [deliver, worker](PlayOnTvModel::FinderDone done) {
            TvSearchSettings settings;
            settings.worker = worker;
            settings.deliver = deliver;
            TvFinder::search(3s, std::move(done), settings);
        };
        options.players = [deliver, worker](const TvRenderer& tv) {
            CastSettings cast;
            cast.deliver = deliver;
            DlnaSettings dlna;
            dlna.worker = worker;
            dlna.deliver = deliver;
            return std::make_shared<TvPlayer>(tv, cast, dlna);
        };
        model = std::make_unique<PlayOnTvModel>(driver.queue, true, options);
        model->session.observe([this](const auto& s) { sessions.push_back(s); });
        const std::string wav = kit_test::toneWav();
        for (const char* name : {"tone.wav", "second.wav"})
            std::ofstream(folder / name, std::ios::binary) << wav;
    }
    // The model goes first; late completions then find it gone.
    ~OurSide() { model.reset(); }

    bool searched() {
        return driver.runUntil([&] { return !*model->searching && !model->tvs->empty(); });
    }
    std::optional<TvRenderer> tvNamed(const std::string& name) const {
        for (const auto& tv : *model->tvs)
            if (tv.name == name) return tv;
        return std::nullopt;
    }
    bool sessionIs(CastState state) const {
        return *model->session && (*model->session)->state == state;
    }
    // The address the TV was given for the current local file.
    static std::string addressIn(const CastReceiver::Events& events) {
        auto loads = CastReceiver::messages(events, kMedia, "LOAD");
        if (loads.empty()) return {};
        auto load = CastReceiver::data(loads.back());
        auto media = load.find("media");
        if (media == load.end()) return {};
        return CastReceiver::type(media->second.objectValue().value_or(JSONObject{}), "contentId");
    }

    WorkerPool pool{4};
    RealTimeQueue driver;
    std::unique_ptr<PlayOnTvModel> model;
    std::vector<std::optional<TvSession>> sessions;
};

int statusOf(const std::string& url) {
    try {
        HttpClient::Request request;
        request.url = url;
        request.timeout = 5s;
        return HttpClient::perform(request).status;
    } catch (const ProtocolError&) {
        return 0;
    }
}

size_t countOf(const CastReceiver& receiver, std::string_view type) {
    return CastReceiver::messages(receiver.events(), kMedia, type).size();
}

TEST(PlayOnTvEndToEnd, PlaysOnTheCastTvThenTheRendererAndStops) {
    test::TempFolder folder;
    TvNetwork tvs(true);
    PONTIL_NEED_TV_NETWORK(tvs, true);

    inTvNetwork(tvs, [&] {
        OurSide us(folder.path());
        CastReceiver& receiver = *tvs.receiver;

        // The first search lists both TVs.
        ASSERT_TRUE(us.searched());
        ASSERT_EQ(us.model->tvs->size(), 2u);
        auto cast = us.tvNamed("Lounge");
        auto dlna = us.tvNamed("Bedroom");
        ASSERT_TRUE(cast && dlna);
        EXPECT_EQ(*cast, tvs.castTv());
        EXPECT_TRUE(tvs.isRenderer(*dlna)) << dlna->id << " at " << dlna->avTransportUrl;

        // A picked WAV plays on the Cast TV: loading, then playing.
        us.model->pick(folder.path() / "tone.wav");
        ASSERT_TRUE(*us.model->picked);
        us.model->play(*cast);
        ASSERT_TRUE(*us.model->session);
        EXPECT_EQ((*us.model->session)->state, CastState::loading);
        EXPECT_EQ((*us.model->session)->kind, CastKind::music);
        ASSERT_TRUE(us.driver.runUntil([&] { return us.sessionIs(CastState::playing); }));
        ASSERT_TRUE(us.driver.runUntil([&] { return (*us.model->session)->duration > 0; }));
        EXPECT_EQ((*us.model->session)->duration, 300'000);
        EXPECT_EQ((*us.model->session)->name, "tone.wav");

        // The receiver fetched it from our server, by range.
        ASSERT_TRUE(us.driver.runUntil(
            [&] { return CastReceiver::count(receiver.events(), "fetch") == 1; }));
        auto events = receiver.events();
        std::string first = OurSide::addressIn(events);
        EXPECT_TRUE(first.starts_with(std::string("http://") + kit_test::ourAddress + ":"))
            << first;
        auto loads = CastReceiver::messages(events, kMedia, "LOAD");
        ASSERT_EQ(loads.size(), 1u);
        auto media = CastReceiver::data(loads[0]).at("media").objectValue().value_or(JSONObject{});
        EXPECT_EQ(CastReceiver::type(media, "contentType"), "audio/x-wav");
        std::vector<std::string> fetches;
        for (const auto& e : events)
            if (CastReceiver::type(e, "event") == "fetch")
                fetches.push_back(CastReceiver::type(e, "range") + " " +
                                  std::to_string(e.at("status").intValue().value_or(0)));
        EXPECT_EQ(fetches, std::vector<std::string>{"bytes=0- 206"});

        // Pause and seek reach the receiver; the seek makes it fetch from there on.
        us.model->togglePause();
        EXPECT_TRUE(us.sessionIs(CastState::paused));
        ASSERT_TRUE(us.driver.runUntil([&] { return countOf(receiver, "PAUSE") == 1; }));
        size_t published = us.sessions.size();
        us.model->seek(20'000);
        ASSERT_TRUE(us.driver.runUntil([&] { return countOf(receiver, "SEEK") == 1; }));
        auto seek = CastReceiver::messages(receiver.events(), kMedia, "SEEK").at(0);
        EXPECT_EQ(CastReceiver::data(seek).at("currentTime").doubleValue(), 20.0);
        ASSERT_TRUE(us.driver.runUntil(
            [&] { return CastReceiver::count(receiver.events(), "fetch") == 2; }));
        for (const auto& e : receiver.events()) {
            if (CastReceiver::type(e, "event") != "fetch") continue;
            EXPECT_EQ(e.at("status").intValue(), 206) << CastReceiver::type(e, "range");
        }
        // What the TV reports then: paused at 20 seconds. The seek's own
        // publication and a follow already under way come first.
        ASSERT_TRUE(us.driver.runUntil([&] { return us.sessions.size() >= published + 3; }));
        EXPECT_TRUE(us.sessionIs(CastState::paused));
        EXPECT_EQ((*us.model->session)->position, 20'000);

        // A second file plays on the renderer: the Cast TV is stopped, and
        // the first file's address is no longer served.
        us.model->pick(folder.path() / "second.wav");
        us.model->play(*dlna);
        EXPECT_EQ((*us.model->session)->tv, *dlna);
        ASSERT_TRUE(us.driver.runUntil([&] { return us.sessionIs(CastState::playing); }))
            << tvs.logs();
        ASSERT_TRUE(us.driver.runUntil([&] { return countOf(receiver, "STOP") == 1; }));
        EXPECT_EQ(statusOf(first), 404);
        ASSERT_TRUE(us.driver.runUntil([&] { return (*us.model->session)->duration > 0; }));
        EXPECT_EQ((*us.model->session)->duration, 30'000);

        // stop() ends the session at once and tells the renderer.
        us.model->stop();
        EXPECT_FALSE(*us.model->session);
        DlnaSettings settings;
        settings.worker = [&us](std::function<void()> task) { us.pool.submit(std::move(task)); };
        DlnaControl control(*dlna, settings);
        auto state = kit_test::pollUntil<CastState>(
            [&](auto done) { control.state(done); },
            [](CastState s) { return s == CastState::stopped; }, 15s);
        EXPECT_EQ(state, CastState::stopped) << tvs.logs();
    });
}

TEST(PlayOnTvEndToEnd, TheCastTvsIdleAfterPlayingEndsTheSessionAndStopSendsStop) {
    test::TempFolder folder;
    TvNetwork tvs(false);
    PONTIL_NEED_TV_NETWORK(tvs, false);

    inTvNetwork(tvs, [&] {
        OurSide us(folder.path());
        CastReceiver& receiver = *tvs.receiver;
        ASSERT_TRUE(us.searched());
        auto cast = us.tvNamed("Lounge");
        ASSERT_TRUE(cast);

        auto playWav = [&] {
            us.model->pick(folder.path() / "tone.wav");
            us.model->play(*cast);
            return us.driver.runUntil([&] { return us.sessionIs(CastState::playing); });
        };

        // The media ends on the TV: the next follow sees IDLE after PLAYING
        // and ends the session without telling the TV anything.
        ASSERT_TRUE(playWav()) << us.model->error->value_or("no error");
        receiver.finish();
        ASSERT_TRUE(us.driver.runUntil([&] { return !*us.model->session; }));
        EXPECT_TRUE(us.driver.runUntil(
            [&] { return CastReceiver::count(receiver.events(), "finished") == 1; }));
        EXPECT_EQ(countOf(receiver, "STOP"), 0u);
        EXPECT_FALSE(*us.model->error);

        // Played again, stop() ends the session at once and sends STOP.
        ASSERT_TRUE(playWav()) << us.model->error->value_or("no error");
        us.model->stop();
        EXPECT_FALSE(*us.model->session);
        ASSERT_TRUE(us.driver.runUntil([&] { return countOf(receiver, "STOP") == 1; }));
        EXPECT_EQ(statusOf(OurSide::addressIn(receiver.events())), 404);
    });
}

// The application's own model, with the default search, built with the
// core's test set-up on our side.
TEST(PlayOnTvEndToEnd, TheApplicationsModelListsTheTvsOnItsNetwork) {
    TvNetwork tvs(true);
    PONTIL_NEED_TV_NETWORK(tvs, true);

    inTvNetwork(tvs, [&] {
        test::AppHarness app;
        app.env.findTvs = nullptr;
        app.env.searchesTvs = true;
        auto& model = app.make();
        auto playOnTv = model.components().playOnTv;
        ASSERT_TRUE(playOnTv);
        EXPECT_TRUE(*playOnTv->searching) << "it searches at once";
        ASSERT_TRUE(app.runUntil([&] { return !*playOnTv->searching; }));
        auto found = *playOnTv->tvs;
        ASSERT_EQ(found.size(), 2u) << tvs.logs();
        EXPECT_TRUE(tvs.isRenderer(found[0])) << found[0].id;
        EXPECT_EQ(found[1], tvs.castTv());
        EXPECT_EQ(model.components().playOnTv, playOnTv);
    });
}

}  // namespace
}  // namespace pontil
