#include <gtest/gtest.h>

#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"

namespace pontil {
namespace published_state_tests {
namespace {

using test::FakeDevice;
using test::FakeDeviceSetup;
using test::Pairing;

const std::string kA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
const std::string kB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb2";
const std::string kC = "ccccccccccccccccccccccccccccccc3";

class DrivesSpy : public PhoneDrives {
  public:
    using PhoneDrives::PhoneDrives;
    void show(const std::vector<std::pair<std::string, std::string>>& phones) override {
        shown.push_back(phones);
    }
    std::vector<std::vector<std::pair<std::string, std::string>>> shown;
};

class ShortcutsSpy : public GlobalShortcuts {
  public:
    void setEnabled(bool on) override {
        GlobalShortcuts::setEnabled(on);
        calls.push_back(on);
    }
    std::vector<bool> calls;
};

// A model over fakes whose registry the test fills with fake devices.
class ModelFixture {
  public:
    ModelFixture() {
        app.env.makeRequestWindow = [this] { return window; };
        app.env.customize = [this](AppComponents& c) {
            c.drives = drives = std::make_shared<DrivesSpy>(c.filesPlugin, c.connected);
            c.shortcuts = shortcuts;
        };
    }
    AppModel& model() {
        if (!app.model) app.make();
        return *app.model;
    }
    std::shared_ptr<Device> connect(const FakeDeviceSetup& setup) {
        fakes.push_back(std::make_unique<FakeDevice>(setup));
        model().components().connected->insert(fakes.back()->device);
        return fakes.back()->device;
    }
    std::optional<std::string> selected() { return app.defaults->string("selectedPhone"); }

    test::AppHarness app;
    std::shared_ptr<test::RecordingRequestWindow> window =
        std::make_shared<test::RecordingRequestWindow>();
    std::shared_ptr<DrivesSpy> drives;
    std::shared_ptr<ShortcutsSpy> shortcuts = std::make_shared<ShortcutsSpy>();
    std::vector<std::unique_ptr<FakeDevice>> fakes;
};

PontDropAsk askWithId(const std::string& id) {
    PontDropAsk ask;
    ask.offer.id = id;
    ask.offer.deviceId = kA;
    ask.deviceName = "Guest";
    return ask;
}

std::vector<std::string> idsOf(const std::vector<DeviceState>& states) {
    std::vector<std::string> ids;
    for (const auto& s : states) ids.push_back(s.id);
    return ids;
}

// ---------------------------------------------------------------- focus

TEST(PublishedStateFocus, NoDevicesLeavesEverythingEmptyAndAsksOnlyForDrops) {
    ModelFixture f;
    auto& model = f.model();
    model.pontDropAsks = {askWithId("drop-1")};
    model.publish();
    EXPECT_TRUE(model.devices->empty());
    EXPECT_EQ(*model.primaryId, std::nullopt);
    EXPECT_EQ(*model.phoneId, std::nullopt);
    EXPECT_EQ(f.window->updates.back(), std::vector<Request>{Request::pontDrop("drop-1")});
    ASSERT_FALSE(f.drives->shown.empty());
    EXPECT_TRUE(f.drives->shown.back().empty());
    EXPECT_EQ(model.nextPhone(), std::nullopt);
}

TEST(PublishedStateFocus, CapitalSortsFirstAndTheCarouselStepsThroughAndBack) {
    ModelFixture f;
    f.connect({.id = kA, .name = "alpha"});
    f.connect({.id = kB, .name = "Beta"});
    auto& model = f.model();
    model.publish();
    EXPECT_EQ(idsOf(*model.devices), (std::vector<std::string>{kB, kA}));
    EXPECT_EQ(*model.primaryId, kB);
    EXPECT_EQ(*model.phoneId, kB);

    model.showNextPhone();
    EXPECT_EQ(f.selected(), kA);
    EXPECT_EQ(*model.primaryId, kA);
    EXPECT_EQ(*model.phoneId, kA);

    model.showNextPhone();
    EXPECT_EQ(f.selected(), kB);
    EXPECT_EQ(*model.primaryId, kB);
    EXPECT_EQ(*model.phoneId, kB);
}

TEST(PublishedStateFocus, EqualNamesFallBackToTheSmallerIdInEveryOrder) {
    // Inserted larger id first: neither the focus nor the list may depend
    // on the registry's order.
    ModelFixture f;
    f.connect({.id = kC, .name = "Pixel"});
    f.connect({.id = kA, .name = "Pixel"});
    auto& model = f.model();
    for (int round = 0; round < 3; ++round) model.publish();
    EXPECT_EQ(*model.primaryId, kA);
    EXPECT_EQ(idsOf(*model.devices), (std::vector<std::string>{kA, kC}));
    EXPECT_EQ(model.nextPhone()->id, kC);
}

TEST(PublishedStateFocus, SelectedLaptopIsPrimaryWhileThePhoneFallsBackToTheName) {
    ModelFixture f;
    f.app.defaults->set("selectedPhone", JSONValue(kC));
    f.connect({.id = kA, .name = "Pixel"});
    f.connect({.id = kB, .name = "Nokia"});
    f.connect({.id = kC, .name = "Zed's laptop", .type = DeviceType::laptop});
    auto& model = f.model();
    model.publish();
    EXPECT_EQ(*model.primaryId, kC);
    EXPECT_EQ(*model.phoneId, kB);
}

TEST(PublishedStateFocus, SingleDeviceIsItsOwnNextAndStepsNowhere) {
    ModelFixture f;
    f.connect({.id = kA, .name = "Pixel"});
    auto& model = f.model();
    model.publish();
    ASSERT_TRUE(model.nextPhone());
    EXPECT_EQ(model.nextPhone()->id, kA);
    auto updates = f.window->updates.size();
    model.showNextPhone();
    EXPECT_EQ(f.selected(), std::nullopt);
    EXPECT_EQ(f.window->updates.size(), updates);
}

TEST(PublishedStateFocus, UnpairedPhoneIsListedButNeverFocused) {
    for (auto pairing : {Pairing::none, Pairing::requested, Pairing::requestedByPeer}) {
        SCOPED_TRACE(static_cast<int>(pairing));
        ModelFixture f;
        // Selected and first by name, yet not paired.
        f.app.defaults->set("selectedPhone", JSONValue(kA));
        f.connect({.id = kA, .name = "Aardvark", .pairing = pairing});
        f.connect({.id = kB, .name = "Zebra"});
        auto& model = f.model();
        model.publish();
        EXPECT_EQ(idsOf(*model.devices), (std::vector<std::string>{kA, kB}));
        EXPECT_EQ(*model.primaryId, kB);
        EXPECT_EQ(*model.phoneId, kB);
        EXPECT_EQ(model.nextPhone()->id, kB);
        // A paired phone is there, so the nearby report stays false.
        model.components().nearby->onNearby(true);
        f.app.queue->runPending();
        EXPECT_FALSE(*model.phoneNearby);
    }
}

TEST(PublishedStateFocus, FocusFollowsTheSelectionAcrossDisconnects) {
    ModelFixture f;
    f.app.defaults->set("selectedPhone", JSONValue(kB));
    f.connect({.id = kA, .name = "Alpha"});
    auto b = f.connect({.id = kB, .name = "Beta"});
    auto& model = f.model();
    model.publish();
    EXPECT_EQ(*model.primaryId, kB);
    model.components().connected->remove(b);
    model.publish();
    EXPECT_EQ(*model.primaryId, kA);
    model.components().connected->insert(b);
    model.publish();
    EXPECT_EQ(*model.primaryId, kB);
}

// ---------------------------------------------------------------- requests

TEST(PublishedStateRequests, OnlyThePeersAskGivesARequestAndOnlyPairingShowsTheCode) {
    struct Case {
        Pairing pairing;
        bool hasCode;
        size_t pairingRequests;
    } cases[] = {
        {Pairing::requestedByPeer, true, 1},
        {Pairing::requested, true, 0},
        {Pairing::paired, false, 0},
        {Pairing::none, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.pairing));
        ModelFixture f;
        f.connect({.id = kA, .name = "Pixel", .pairing = c.pairing});
        auto& model = f.model();
        model.pontDropAsks = {askWithId("drop-1")};
        model.publish();
        const auto& state = model.devices->front();
        EXPECT_EQ(state.code.has_value(), c.hasCode);
        if (c.hasCode) {
            EXPECT_EQ(state.code->size(), 8u);
            EXPECT_EQ(*state.code, f.fakes[0]->device->verificationCode());
        }
        std::vector<Request> expected;
        if (c.pairingRequests) expected.push_back(Request::pairing(kA));
        // Pairing requests come before the drops.
        expected.push_back(Request::pontDrop("drop-1"));
        EXPECT_EQ(f.window->updates.back(), expected);
    }
}

TEST(PublishedStateRequests, EveryAssignmentOfTheAsksShowsThemAgain) {
    ModelFixture f;
    auto& model = f.model();
    std::vector<PontDropAsk> asks{askWithId("one"), askWithId("two")};
    model.pontDropAsks = asks;
    model.pontDropAsks = asks;
    ASSERT_EQ(f.window->updates.size(), 2u);
    EXPECT_EQ(f.window->updates[0], f.window->updates[1]);
    EXPECT_EQ(f.window->updates[1],
              (std::vector<Request>{Request::pontDrop("one"), Request::pontDrop("two")}));
}

// ---------------------------------------------------------------- drives

TEST(PublishedStateDrives, OnlyPairedPhonesThatServeFilesGetALocation) {
    struct Case {
        const char* what;
        FakeDeviceSetup setup;
        bool shown;
    } cases[] = {
        {"no feature list", {.id = kA, .name = "P"}, true},
        {"files reported",
         {.id = kA, .name = "P", .reported = PhoneFeatures::of({PhoneFeature::files})},
         true},
        {"files not reported",
         {.id = kA, .name = "P", .reported = PhoneFeatures::of({PhoneFeature::media})},
         false},
        {"no files request",
         {.id = kA, .name = "P", .withoutIncoming = {std::string(PacketType::filesRequest)}},
         false},
        {"not paired", {.id = kA, .name = "P", .pairing = Pairing::none}, false},
        {"a laptop", {.id = kA, .name = "P", .type = DeviceType::laptop}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelFixture f;
        f.connect(c.setup);
        f.model().publish();
        std::vector<std::pair<std::string, std::string>> expected;
        if (c.shown) expected.emplace_back(kA, "P");
        EXPECT_EQ(f.drives->shown.back(), expected);
    }
}

// ---------------------------------------------------------------- device state

TEST(DeviceStateFields, FilledFromTheLinkTheDeviceAndEachPluginTable) {
    ModelFixture f;
    f.connect({.id = kA, .name = "Pixel"});
    f.connect({.id = kB, .name = "Quiet"});
    auto& model = f.model();
    const auto& c = model.components();
    {
        std::lock_guard guard(c.battery->lock);
        c.battery->levels[kA] = BatteryStatus::of(12, false);
    }
    {
        std::lock_guard guard(c.connectivity->lock);
        c.connectivity->reports[kA].signals = {{"1", {"LTE", 2}}, {"2", {"5G", 4}}};
    }
    {
        std::lock_guard guard(c.locations->lock);
        c.locations->locations[kA] = PhoneLocation{52.5, 13.4, 8, 1000};
    }
    model.publish();
    const auto& a = model.devices->at(0);
    EXPECT_EQ(a.host, "192.0.2.9");
    EXPECT_EQ(a.type, DeviceType::phone);
    EXPECT_EQ(a.battery, BatteryStatus::of(12, false));
    EXPECT_EQ(a.signal, (CellSignal{"5G", 4}));
    EXPECT_EQ(a.location, (PhoneLocation{52.5, 13.4, 8, 1000}));
    EXPECT_TRUE(a.isPaired);
    // A device the plugins know nothing of gets empty fields.
    const auto& b = model.devices->at(1);
    EXPECT_EQ(b.battery, std::nullopt);
    EXPECT_EQ(b.signal, std::nullopt);
    EXPECT_EQ(b.media, std::nullopt);
    EXPECT_EQ(b.location, std::nullopt);
}

TEST(DeviceStateFields, FlagsFollowTheAnnouncedIncomingTypes) {
    struct Case {
        std::string_view missing;
        bool canPontDrop, canRing, takesNotifications;
    } cases[] = {
        {"", true, true, true},
        {PacketType::pontDropRequest, false, true, true},
        {PacketType::findMyPhone, true, false, true},
        {PacketType::notification, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        ModelFixture f;
        FakeDeviceSetup setup{.id = kA, .name = "P"};
        if (!c.missing.empty()) setup.withoutIncoming = {std::string(c.missing)};
        f.connect(setup);
        f.model().publish();
        const auto& s = f.model().devices->front();
        EXPECT_EQ(s.canPontDrop, c.canPontDrop);
        EXPECT_EQ(s.canRing, c.canRing);
        EXPECT_EQ(s.takesNotifications, c.takesNotifications);
    }
}

TEST(DeviceStateFields, FeaturesAreTheOnesThePeerReported) {
    ModelFixture f;
    auto reported = PhoneFeatures::of({PhoneFeature::media});
    f.connect({.id = kA, .name = "P", .reported = reported});
    f.model().publish();
    EXPECT_EQ(f.model().devices->front().features, reported);
}

// ---------------------------------------------------------------- settings

TEST(PublishedStateSettings, StartValuesComeFromTheStoreWithoutRunningObservers) {
    struct Case {
        std::optional<JSONValue> mirrors, shortcuts, style;
        bool mirrorsOn, shortcutsOn;
        PhoneSwitcherStyle expectedStyle;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, true, true, PhoneSwitcherStyle::carousel},
        {JSONValue("no"), JSONValue("no"), JSONValue("dropdown"), true, true,
         PhoneSwitcherStyle::carousel},
        {JSONValue(false), JSONValue(false), JSONValue("row"), false, false,
         PhoneSwitcherStyle::dropdown},
    };
    for (const auto& c : cases) {
        ModelFixture f;
        if (c.mirrors) f.app.defaults->set("mirrorsNotifications", *c.mirrors);
        if (c.shortcuts) f.app.defaults->set("usesShortcuts", *c.shortcuts);
        if (c.style) f.app.defaults->set("switcherStyle", *c.style);
        auto& model = f.model();
        EXPECT_EQ(*model.mirrorsNotifications, c.mirrorsOn);
        EXPECT_EQ(*model.usesShortcuts, c.shortcutsOn);
        EXPECT_EQ(*model.switcherStyle, c.expectedStyle);
        // Nothing was written back at start.
        EXPECT_EQ(f.app.defaults->string("switcherStyle"),
                  c.style ? c.style->stringValue() : std::nullopt);
    }
}

TEST(PublishedStateSettings, AssignmentsStoreAndPushIntoThePlugins) {
    ModelFixture f;
    auto& model = f.model();
    model.switcherStyle = PhoneSwitcherStyle::dropdown;
    EXPECT_EQ(f.app.defaults->string("switcherStyle"), "row");
    model.switcherStyle = PhoneSwitcherStyle::carousel;
    EXPECT_EQ(f.app.defaults->string("switcherStyle"), "carousel");

    model.mirrorsNotifications = false;
    EXPECT_EQ(f.app.defaults->boolean("mirrorsNotifications"), false);
    {
        auto& plugin = *model.components().notifications;
        std::lock_guard guard(plugin.lock);
        EXPECT_FALSE(plugin.enabled);
    }

    f.shortcuts->calls.clear();
    model.usesShortcuts = false;
    model.usesShortcuts = false;
    EXPECT_EQ(f.app.defaults->boolean("usesShortcuts"), false);
    EXPECT_EQ(f.shortcuts->calls, (std::vector<bool>{false, false}));
}

}  // namespace
}  // namespace published_state_tests
}  // namespace pontil

namespace pontil {
namespace published_state_tests {
namespace {

// ---------------------------------------------------------------- two models

// Runs both models' queues until `condition` holds.
bool runBoth(test::AppHarness& a, test::AppHarness& b, const std::function<bool()>& condition) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
        a.queue->runPending();
        b.queue->runPending();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        a.queue->waitForDue(std::chrono::milliseconds(10));
    }
}

TEST(PublishedStateLoopback, TwoModelsPairAndFocusEachOther) {
    test::AppHarness a, b;
    const std::string idA = "1111111111111111111111111111111a";
    const std::string idB = "2222222222222222222222222222222b";
    a.defaults->set("deviceId", JSONValue(idA));
    b.defaults->set("deviceId", JSONValue(idB));
    auto windowA = std::make_shared<test::RecordingRequestWindow>();
    auto windowB = std::make_shared<test::RecordingRequestWindow>();
    a.env.makeRequestWindow = [windowA] { return windowA; };
    b.env.makeRequestWindow = [windowB] { return windowB; };
    auto& modelA = a.makeStarted();
    auto& modelB = b.makeStarted();

    modelA.link()->connect(modelB.link()->ownIdentity(), "127.0.0.1");
    ASSERT_TRUE(
        runBoth(a, b, [&] { return modelA.devices->size() == 1 && modelB.devices->size() == 1; }));
    modelA.components().connected->device(idB)->requestPair();
    ASSERT_TRUE(runBoth(a, b, [&] {
        return modelA.devices->front().pairState == PairState::requested &&
               modelB.devices->front().pairState == PairState::requestedByPeer;
    }));
    auto codeA = modelA.devices->front().code;
    auto codeB = modelB.devices->front().code;
    ASSERT_TRUE(codeA && codeB);
    EXPECT_EQ(codeA->size(), 8u);
    EXPECT_EQ(*codeA, *codeB);
    // Only the side that was asked shows a request.
    EXPECT_EQ(windowB->updates.back(), std::vector<Request>{Request::pairing(idA)});
    EXPECT_TRUE(windowA->updates.back().empty());
    EXPECT_EQ(*modelA.primaryId, std::nullopt);

    modelB.components().connected->device(idA)->accept();
    ASSERT_TRUE(runBoth(a, b, [&] {
        return modelA.devices->front().isPaired && modelB.devices->front().isPaired;
    }));
    EXPECT_EQ(*modelA.primaryId, idB);
    EXPECT_EQ(*modelB.primaryId, idA);
    EXPECT_EQ(modelA.devices->front().code, std::nullopt);
    EXPECT_TRUE(windowB->updates.back().empty());
}

}  // namespace
}  // namespace published_state_tests
}  // namespace pontil
