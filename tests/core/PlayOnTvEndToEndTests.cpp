#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Pontil/media/PlayOnTvModel.h"
#include "PontilKit/base/EventLoopGroup.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "PontilKit/base/WorkerPool.h"
#include "PontilKit/tv/CastChannel.h"
#include "PontilKit/tv/DlnaControl.h"
#include "PontilKit/tv/GoogleCast.h"
#include "PontilKit/tv/HttpClient.h"
#include "PontilKit/tv/TvFinder.h"
#include "PontilKit/tv/TvPlayer.h"
#include "tests/core/AppTestSupport.h"
#include "tests/kit/CastReceiverPeer.h"
#include "tests/kit/TvPrinters.h"
#include "tests/kit/TvSearchPeers.h"
#include "tests/support/Needs.h"

// The play-on-TV model with the real search, media server and players,
// against real TVs in two namespaces the test makes: a castv2 receiver on
// port 8009 behind a multicast-dns responder, and gmediarender. Everything
// on our side runs on one thread moved into our namespace; the threads it
// starts (workers, the media server) inherit that namespace, and those the
// process shares are moved there for the test.

namespace pontil {
namespace {

using namespace std::chrono_literals;
using kit_test::CastReceiver;
using kit_test::NamespacePair;

// The Cast receiver answers on an address of its own on the TV's side: a
// renderer at a Cast receiver's host counts as that receiver and is left out.
constexpr const char* kCastAddress = "10.213.7.3";
constexpr int kRendererPort = 49494;
const std::string kMedia(GoogleCast::mediaNamespace);

TvExecutor poster(const std::shared_ptr<MainQueue>& queue) {
    return [weak = std::weak_ptr<MainQueue>(queue)](std::function<void()> job) {
        if (auto q = weak.lock()) q->post(std::move(job));
    };
}

// Runs a manual queue as the main thread would: jobs as they come, and its
// clock moved on with real time, so the one-second follow runs as it would.
class RealTimeQueue {
  public:
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = 40s) {
        auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            catchUp();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            queue->waitForDue(20ms);
        }
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();

  private:
    void catchUp() {
        auto now = std::chrono::steady_clock::now();
        queue->advance(now - last_);
        last_ = now;
        queue->runPending();
    }
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The process-wide threads our side uses, the Cast loops and the shared
// workers, may have been started outside our namespace by an earlier test
// of the same process. This moves each of them into it for the test, and
// back to the process's own namespace afterwards.
class SharedThreadsIn {
  public:
    explicit SharedThreadsIn(const NamespacePair& ns) {
        home_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        int there = ::open(("/run/netns/" + ns.us).c_str(), O_RDONLY | O_CLOEXEC);
        moved_ = home_ >= 0 && there >= 0 && moveAll(there);
        if (there >= 0) ::close(there);
    }
    ~SharedThreadsIn() {
        if (home_ < 0) return;
        moveAll(home_);
        ::close(home_);
    }
    SharedThreadsIn(const SharedThreadsIn&) = delete;
    SharedThreadsIn& operator=(const SharedThreadsIn&) = delete;

    bool moved() const { return moved_; }

  private:
    // Every thread takes one task and holds it until all have theirs, so no
    // worker takes two.
    static bool moveAll(int fd) {
        EventLoopGroup& loops = CastChannel::loops();
        WorkerPool& pool = WorkerPool::shared();
        auto all = std::make_shared<std::latch>(std::ptrdiff_t(loops.size() + pool.size()));
        auto failed = std::make_shared<std::atomic<int>>(0);
        auto move = [fd, all, failed] {
            if (::setns(fd, CLONE_NEWNET) != 0) ++*failed;
            all->arrive_and_wait();
        };
        for (size_t i = 0; i < loops.size(); ++i) asio::post(loops.loop(i), move);
        for (size_t i = 0; i < pool.size(); ++i) pool.submit(move);
        all->wait();
        return *failed == 0;
    }

    int home_ = -1;
    bool moved_ = false;
};

// The TV's side: the namespaces, the Cast receiver's own address, its
// responder and the receiver itself, and (when asked) a gmediarender.
class TvNetwork {
  public:
    explicit TvNetwork(bool withRenderer) : uuid_("pontil-tv-" + ns.tvLink) {
        if (!ns.ready) return;
        if (kit_test::run({"ip", "-n", ns.tv, "addr", "add", std::string(kCastAddress) + "/24",
                           "dev", ns.tvLink}) != 0) {
            why = "cannot add the Cast receiver's address";
            return;
        }
        kit_test::CastTvRecord lounge{"Lounge-1", "lounge-1", "Lounge", 8009, kCastAddress};
        responder = std::make_unique<kit_test::CastResponder>(
            ns, std::vector<kit_test::CastAnswer>{{{}, {lounge}}});
        receiver = std::make_unique<CastReceiver>(
            std::vector<std::string>{"listen=" + std::string(kCastAddress) + ":8009"},
            std::vector<std::string>{"ip", "netns", "exec", ns.tv});
        if (withRenderer)
            renderer = std::make_unique<kit_test::Renderer>(ns, "Bedroom", uuid_, kRendererPort);
    }

    // From our side of the pair.
    bool waitReady() {
        if (!responder->waitReady()) return fail("the mDNS responder did not start");
        if (receiver->port() != 8009) return fail("the Cast receiver did not start");
        if (renderer && !renderer->waitReady()) return fail("gmediarender did not start");
        return true;
    }

    TvRenderer castTv() const {
        return TvRenderer("cast:lounge-1", "Lounge", "", std::nullopt,
                          CastEndpoint{kCastAddress, 8009});
    }
    bool isRenderer(const TvRenderer& tv) const {
        return tv.id == "uuid:" + uuid_ && tv.name == "Bedroom" && !tv.cast &&
               tv.host() == kit_test::tvAddress;
    }

    std::string logs() const {
        std::string text = "responder log:\n" + (responder ? responder->log() : "") + "\n";
        if (renderer) text += "gmediarender log:\n" + renderer->log() + "\n";
        return text;
    }

    NamespacePair ns;
    std::string why;
    std::unique_ptr<kit_test::CastResponder> responder;
    std::unique_ptr<CastReceiver> receiver;
    std::unique_ptr<kit_test::Renderer> renderer;

  private:
    bool fail(std::string text) {
        why = std::move(text);
        return false;
    }
    std::string uuid_;
};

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

#define PONTIL_NEED_TV_NETWORK(network, withRenderer)            \
    do {                                                         \
        PONTIL_NEED_NAMESPACES((network).ns);                    \
        if ((withRenderer) && !kit_test::onPath("gmediarender")) \
            PONTIL_SKIP() << "gmediarender is not installed";    \
        PONTIL_NEED_NODE_PEERS();                                \
        ASSERT_TRUE((network).why.empty()) << (network).why;     \
    } while (0)

// Runs `body` on a thread of our side's namespace, with the process-wide
// threads moved there too, once the TVs are ready.
void inTvNetwork(TvNetwork& tvs, const std::function<void()>& body) {
    std::thread([&] {
        ASSERT_TRUE(tvs.ns.enterUs());
        SharedThreadsIn shared(tvs.ns);
        ASSERT_TRUE(shared.moved());
        ASSERT_TRUE(tvs.waitReady()) << tvs.why;
        body();
    }).join();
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
