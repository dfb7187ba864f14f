#include <gtest/gtest.h>

#include <atomic>

#include "Pontil/platform/fake/FakeFileDialog.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"

namespace pontil {
namespace pont_drop_state_tests {
namespace {

using Stage = PontDropSend::Stage;
using test::FakeDevice;
using namespace std::chrono_literals;

const std::string kPhone = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
const std::string kAbsent = "ccccccccccccccccccccccccccccccc3";
// The engine's wall clock at the queue's virtual zero; both move together.
constexpr SysMillis kStart{std::chrono::milliseconds(1'800'000'000'000)};

class AlertsSpy : public NotificationPlugin {
  public:
    using NotificationPlugin::NotificationPlugin;
    void announcePontDrop(const PontDrop::Offer& offer, const std::string& name, bool,
                          const std::string&) override {
        std::lock_guard guard(spyLock);
        announced.push_back(offer.id + " from " + name);
    }
    void withdrawPontDrop(const std::string& id) override {
        std::lock_guard guard(spyLock);
        withdrawn.push_back(id);
    }
    std::mutex spyLock;
    std::vector<std::string> announced;
    std::vector<std::string> withdrawn;
};

// A model whose PontDrop engine reads the main queue's virtual clock, so
// the engine's windows and the housekeeping tick move together.
class DropFixture {
  public:
    DropFixture() {
        app.env.fileDialog = dialog;
        app.env.makeRequestWindow = [this] { return window; };
        app.env.requestAttention = [this] { ++attention; };
        app.env.customize = [this](AppComponents& c) {
            auto engine = std::make_shared<PontDrop>([q = app.queue.get()] {
                return kStart + std::chrono::duration_cast<std::chrono::milliseconds>(q->now());
            });
            c.pontDropPlugin = plugin =
                std::make_shared<PontDropPlugin>(c.share, c.connected, engine);
            c.notifications = alerts =
                std::make_shared<AlertsSpy>(c.connected, nullptr, app.folder / "icons");
        };
    }
    AppModel& model() {
        if (!app.model) app.makeStarted();
        return *app.model;
    }
    FakeDevice& phone() {
        fakes.push_back(std::make_unique<FakeDevice>(
            test::FakeDeviceSetup{.id = kPhone, .name = "Pixel", .type = DeviceType::phone}));
        model().components().connected->insert(fakes.back()->device);
        return *fakes.back();
    }
    // Moves both clocks; the housekeeping tick runs every five seconds.
    void advance(std::chrono::milliseconds step) {
        app.queue->advance(step);
        app.queue->runPending();
    }
    std::optional<PontDropSend> shown(const std::string& id = kPhone) {
        app.queue->runPending();
        auto found = model().pontDropSends->find(id);
        if (found == model().pontDropSends->end()) return std::nullopt;
        return found->second;
    }
    // Reports as the plugin does from a link thread.
    void report(Stage stage, const std::string& offer, const std::string& device = kPhone) {
        plugin->onSend(device, PontDropSend{offer, stage, {}, {}});
        app.queue->runPending();
    }

    test::AppHarness app;
    std::shared_ptr<PontDropPlugin> plugin;
    std::shared_ptr<AlertsSpy> alerts;
    std::shared_ptr<FakeFileDialog> dialog = std::make_shared<FakeFileDialog>();
    std::shared_ptr<test::RecordingRequestWindow> window =
        std::make_shared<test::RecordingRequestWindow>();
    int attention = 0;
    std::vector<std::unique_ptr<FakeDevice>> fakes;
};

// ---------------------------------------------------------------- receiving mode

TEST(PontDropStateReceiving, TheTenMinuteWindowEndsAtATickAndLeavesTheSettings) {
    DropFixture f;
    auto& model = f.model();
    model.setPontDropReceiving(PontDrop::Receiving::everyoneFor10Minutes);
    auto end = kStart + 600'000ms;
    EXPECT_EQ(f.app.defaults->string("pontDropReceiving"), "everyoneFor10Minutes");
    EXPECT_EQ(f.app.defaults->integer("pontDropUntil"), end.time_since_epoch().count());
    EXPECT_EQ(*model.pontDropReceiving, PontDrop::Receiving::everyoneFor10Minutes);
    EXPECT_EQ(*model.pontDropUntil, end);

    f.advance(595s);
    EXPECT_EQ(*model.pontDropReceiving, PontDrop::Receiving::everyoneFor10Minutes);
    f.advance(10s);
    EXPECT_EQ(*model.pontDropReceiving, PontDrop::Receiving::off);
    EXPECT_FALSE(*model.pontDropUntil);
    // The stored end reads as off at the next start by itself.
    EXPECT_EQ(f.app.defaults->string("pontDropReceiving"), "everyoneFor10Minutes");
    EXPECT_EQ(f.app.defaults->integer("pontDropUntil"), end.time_since_epoch().count());
}

TEST(PontDropStateReceiving, ModesWithoutAWindowRemoveTheStoredEnd) {
    for (auto mode : {PontDrop::Receiving::everyone, PontDrop::Receiving::off}) {
        SCOPED_TRACE(std::string(PontDrop::Receiving(mode).rawValue()));
        DropFixture f;
        auto& model = f.model();
        model.setPontDropReceiving(PontDrop::Receiving::everyoneFor10Minutes);
        ASSERT_TRUE(f.app.defaults->integer("pontDropUntil"));
        model.setPontDropReceiving(mode);
        EXPECT_FALSE(f.app.defaults->value("pontDropUntil"));
        EXPECT_EQ(f.app.defaults->string("pontDropReceiving"),
                  PontDrop::Receiving(mode).rawValue());
        EXPECT_EQ(*model.pontDropReceiving, mode);
        EXPECT_FALSE(*model.pontDropUntil);
    }
}

TEST(PontDropStateReceiving, RestartRestoresTheStoredModeAndWindow) {
    const auto inside = kStart + 120'000ms;
    struct Case {
        const char* name;
        JSONValue mode;
        std::optional<JSONValue> until;
        PontDrop::Receiving shown;
        std::optional<SysMillis> shownUntil;
    } cases[] = {
        {"inside the window", JSONValue("everyoneFor10Minutes"),
         JSONValue(inside.time_since_epoch().count()), PontDrop::Receiving::everyoneFor10Minutes,
         inside},
        {"after the window", JSONValue("everyoneFor10Minutes"),
         JSONValue((kStart - 1ms).time_since_epoch().count()), PontDrop::Receiving::off,
         std::nullopt},
        {"timed without an end", JSONValue("everyoneFor10Minutes"), std::nullopt,
         PontDrop::Receiving::off, std::nullopt},
        {"everyone", JSONValue("everyone"), std::nullopt, PontDrop::Receiving::everyone,
         std::nullopt},
        {"unknown text", JSONValue("Everyone"), std::nullopt, PontDrop::Receiving::off,
         std::nullopt},
        {"not text", JSONValue(int64_t(2)), std::nullopt, PontDrop::Receiving::off, std::nullopt},
        {"end that is not a number", JSONValue("everyoneFor10Minutes"), JSONValue("soon"),
         PontDrop::Receiving::off, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DropFixture f;
        f.app.defaults->set("pontDropReceiving", c.mode);
        if (c.until) f.app.defaults->set("pontDropUntil", *c.until);
        auto& model = f.model();
        EXPECT_EQ(*model.pontDropReceiving, c.shown);
        EXPECT_EQ(*model.pontDropUntil, c.shownUntil);
    }
}

// ---------------------------------------------------------------- outgoing drops

TEST(PontDropStateSends, OnlyANewOfferOrTheShownOneChangesTheEntry) {
    struct Step {
        Stage stage;
        const char* offer;
        const char* device;
        std::optional<const char*> shownOffer;  // none: no entry
        std::optional<Stage> shownStage;
    };
    const Step steps[] = {
        {Stage::sending, "o1", "d1", std::nullopt, std::nullopt},  // no entry yet
        {Stage::waiting, "o1", "d1", "o1", Stage::waiting},
        {Stage::sending, "o9", "d1", "o1", Stage::waiting},  // another offer
        {Stage::sending, "o1", "d1", "o1", Stage::sending},
        {Stage::waiting, "o2", "d1", "o2", Stage::waiting},  // replaces
        {Stage::sending, "o1", "d1", "o2", Stage::waiting},  // the old one is gone
    };
    DropFixture f;
    f.model();
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.offer) + " " + std::to_string(int(s.stage)));
        f.report(s.stage, s.offer, s.device);
        auto shown = f.shown(s.device);
        ASSERT_EQ(shown.has_value(), s.shownOffer.has_value());
        if (!shown) continue;
        EXPECT_EQ(shown->id, *s.shownOffer);
        EXPECT_EQ(shown->stage, *s.shownStage);
    }
}

TEST(PontDropStateSends, AFinishedDropLingersSixSecondsAndSparesANewerOne) {
    for (auto final : {Stage::sent, Stage::declined, Stage::noAnswer, Stage::failed}) {
        SCOPED_TRACE(int(final));
        DropFixture f;
        f.model();
        f.report(Stage::waiting, "old");
        f.report(final, "old");
        f.advance(5999ms);
        ASSERT_TRUE(f.shown());
        EXPECT_EQ(f.shown()->stage, final);
        f.advance(1ms);
        EXPECT_FALSE(f.shown());
    }
    DropFixture f;
    f.model();
    f.report(Stage::waiting, "old");
    f.report(Stage::sent, "old");
    f.advance(3s);
    f.report(Stage::waiting, "new");
    f.advance(3s);  // the old drop's timer falls due here
    ASSERT_TRUE(f.shown());
    EXPECT_EQ(f.shown()->id, "new");
}

TEST(PontDropStateSends, AnUnansweredOfferEndsAsNoAnswerAfterSixtyFiveSeconds) {
    DropFixture f;
    auto& phone = f.phone();
    f.advance(1s);  // the request is not made on a tick
    auto file = f.app.folder.path() / "photo.jpg";
    test::writeFile(file, "12345");
    f.model().pontDrop({file}, std::string("hi"), kPhone);
    // The plugin reports the offer before it writes the request.
    ASSERT_TRUE(
        f.app.runUntil([&] { return f.shown().has_value() && !phone.channel->packets().empty(); }));
    EXPECT_EQ(f.shown()->stage, Stage::waiting);
    auto packets = phone.channel->packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].type, PacketType::pontDropRequest);
    EXPECT_EQ(packets[0].readString("id"), f.shown()->id);

    f.advance(64s);  // the tick at 65 s is just before the deadline at 66 s
    EXPECT_EQ(f.shown()->stage, Stage::waiting);
    f.advance(5s);
    ASSERT_TRUE(f.shown());
    EXPECT_EQ(f.shown()->stage, Stage::noAnswer);
    {
        std::lock_guard guard(f.plugin->lock);
        EXPECT_TRUE(f.plugin->pending.empty());
    }
    f.advance(6s);
    EXPECT_FALSE(f.shown());
}

TEST(PontDropStateSends, DropsAndCancelsNeedAConnectedDeviceAndAShownDrop) {
    DropFixture f;
    auto& phone = f.phone();
    f.model().pontDrop({}, std::string("hello"), kAbsent);
    f.model().cancelPontDrop(kPhone);
    f.app.runUntil([] { return true; });
    EXPECT_TRUE(f.model().pontDropSends->empty());
    EXPECT_TRUE(phone.channel->packets().empty());

    f.model().pontDrop({}, std::string("hello"), kPhone);
    ASSERT_TRUE(
        f.app.runUntil([&] { return f.shown().has_value() && !phone.channel->packets().empty(); }));
    auto offer = f.shown()->id;
    f.model().cancelPontDrop(kPhone);
    EXPECT_FALSE(f.shown());
    auto packets = phone.channel->packets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1].type, PacketType::pontDropCancel);
    EXPECT_EQ(packets[1].readString("id"), offer);
    std::lock_guard guard(f.plugin->lock);
    EXPECT_TRUE(f.plugin->pending.empty());
}

TEST(PontDropStateSends, ChoosingFilesNamesTheDeviceAndDropsWhatWasChosen) {
    DropFixture f;
    auto& phone = f.phone();
    f.model().chooseFilesToPontDrop(kAbsent);
    EXPECT_EQ(f.dialog->message,
              "Choose files to PontDrop to this device. They'll be asked to accept.");
    f.model().chooseFilesToPontDrop(kPhone);
    EXPECT_EQ(f.dialog->prompt, "PontDrop");
    EXPECT_EQ(f.dialog->message, "Choose files to PontDrop to Pixel. They'll be asked to accept.");
    auto file = f.app.folder.path() / "notes.txt";
    test::writeFile(file, "abc");
    f.dialog->accept({file});
    ASSERT_TRUE(
        f.app.runUntil([&] { return f.shown().has_value() && !phone.channel->packets().empty(); }));
    auto packets = phone.channel->packets();
    ASSERT_EQ(packets.size(), 1u);
    auto offer = PontDrop::offer(kPhone, packets[0]);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->items, (std::vector<PontDrop::Item>{{"notes.txt", 3}}));
    EXPECT_FALSE(offer->text);
}

// ---------------------------------------------------------------- incoming asks

TEST(PontDropStateAsks, AnUnansweredAskLeavesAfterSixtySeconds) {
    DropFixture f;
    auto& model = f.model();
    PontDrop::Offer offer{"offer-1", kPhone, {{"a.png", 10}}, std::nullopt};
    auto incoming =
        f.plugin->drop->onRequest(kPhone, PontDrop::requestPacket(offer), /*isPaired=*/true);
    ASSERT_TRUE(incoming && incoming->askedOffer());
    {
        std::lock_guard guard(f.plugin->lock);
        f.plugin->asking[offer.id] = kPhone;
    }
    f.plugin->onAsk(PontDropAsk{offer, "Pixel", DeviceType::phone, true});
    EXPECT_EQ(f.alerts->announced, std::vector<std::string>{"offer-1 from Pixel"});
    f.app.queue->runPending();
    ASSERT_EQ(model.pontDropAsks->size(), 1u);
    EXPECT_EQ(f.attention, 1);
    ASSERT_FALSE(f.window->updates.empty());
    EXPECT_EQ(f.window->updates.back(), std::vector<Request>{Request::pontDrop("offer-1")});

    f.advance(55s);
    EXPECT_EQ(model.pontDropAsks->size(), 1u);
    f.advance(5s);
    EXPECT_TRUE(model.pontDropAsks->empty());
    EXPECT_EQ(f.alerts->withdrawn, std::vector<std::string>{"offer-1"});
    EXPECT_TRUE(f.window->updates.back().empty());
    std::lock_guard guard(f.plugin->lock);
    EXPECT_TRUE(f.plugin->asking.empty());
}

TEST(PontDropStateAsks, AnEndedAskLeavesOnlyItselfAndLateReportsAreDropped) {
    DropFixture f;
    auto& model = f.model();
    for (const char* id : {"a", "b", "c"})
        f.plugin->onAsk(PontDropAsk{{id, kPhone, {}, "t"}, "Pixel", DeviceType::phone, false});
    f.plugin->onAskEnded("b");
    f.app.queue->runPending();
    std::vector<std::string> left;
    for (const auto& ask : *model.pontDropAsks) left.push_back(ask.offer.id);
    EXPECT_EQ(left, (std::vector<std::string>{"a", "c"}));

    // Once the model is gone the reports touch nothing and still alert.
    auto plugin = f.plugin;
    f.app.dropModel();
    plugin->onAsk(PontDropAsk{{"d", kPhone, {}, "t"}, "Pixel", DeviceType::phone, false});
    plugin->onSend(kPhone, PontDropSend{"d", Stage::waiting, {}, {}});
    plugin->onActivity(Activity{});
    f.app.queue->runPending();
    EXPECT_EQ(f.alerts->announced.size(), 4u);
    EXPECT_EQ(f.attention, 4);
}

// ---------------------------------------------------------------- recent list

TEST(PontDropStateActivity, PluginEntriesReachTheRecentListInPlace) {
    DropFixture f;
    auto& model = f.model();
    Activity sending;
    sending.kind = Activity::Kind::sending;
    sending.title = "a.png";
    Activity other;
    other.kind = Activity::Kind::text;
    f.plugin->onActivity(sending);
    f.plugin->onActivity(other);
    auto sent = sending;
    sent.kind = Activity::Kind::sent;
    f.plugin->onActivity(sent);
    f.app.queue->runPending();
    ASSERT_EQ(model.recent->size(), 2u);
    EXPECT_EQ((*model.recent)[0].id, other.id);
    EXPECT_EQ((*model.recent)[1], sent);
}

}  // namespace
}  // namespace pont_drop_state_tests
}  // namespace pontil
