#include <gtest/gtest.h>

#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"

namespace pontil {
namespace {

using test::FakeDevice;
using test::FakeDeviceSetup;
using test::Pairing;

std::string idOf(int n) {
    std::string id(32, 'a');
    id.back() = char('0' + n);
    return id;
}

class BrowserFixture {
  public:
    BrowserFixture() { app.env.collationLocale = "en_US"; }
    AppModel& model() {
        if (!app.model) app.make();
        return *app.model;
    }
    void connect(const FakeDeviceSetup& setup) {
        fakes.push_back(std::make_unique<FakeDevice>(setup));
        model().components().connected->insert(fakes.back()->device);
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& d : model().describeForBrowser().devices) out.push_back(d.name);
        return out;
    }

    test::AppHarness app;
    std::vector<std::unique_ptr<FakeDevice>> fakes;
};

TEST(BrowserStateDescription, NamesSortAsTheFileManagerDoes) {
    BrowserFixture f;
    f.connect({.id = idOf(1), .name = "Pixel 10"});
    f.connect({.id = idOf(2), .name = "Pixel 9"});
    f.connect({.id = idOf(3), .name = "pixel 2"});
    f.connect({.id = idOf(4), .name = "Galaxy Tab", .type = DeviceType::tablet});
    EXPECT_EQ(f.names(),
              (std::vector<std::string>{"Galaxy Tab", "pixel 2", "Pixel 9", "Pixel 10"}));
}

TEST(BrowserStateDescription, ListsOnlyPairedDevicesThatAreNotComputers) {
    BrowserFixture f;
    f.connect({.id = idOf(1), .name = "Desk", .type = DeviceType::desktop});
    f.connect({.id = idOf(2), .name = "Book", .type = DeviceType::laptop});
    f.connect({.id = idOf(3), .name = "Stranger", .pairing = Pairing::none});
    f.connect({.id = idOf(4), .name = "Asking", .pairing = Pairing::requestedByPeer});
    f.connect({.id = idOf(5), .name = "Pixel"});
    f.connect({.id = idOf(6), .name = "Telly", .type = DeviceType::tv});
    auto state = f.model().describeForBrowser();
    ASSERT_EQ(state.devices.size(), 2u);
    EXPECT_EQ(state.devices[0], (BrowserDevice{idOf(5), "Pixel", "phone", true, true}));
    EXPECT_EQ(state.devices[1].type, "tv");
}

TEST(BrowserStateDescription, CallAndTextNeedTheMessagesFeatureAndTheRequestTypes) {
    const auto messages = PhoneFeatures::of({PhoneFeature::messages});
    const auto media = PhoneFeatures::of({PhoneFeature::media});
    const std::string call(PacketType::callRequest), sms(PacketType::smsRequest);
    struct Case {
        const char* what;
        DeviceType type;
        std::optional<PhoneFeatures> reported;
        std::vector<std::string> without;
        bool canCall, canText;
    } cases[] = {
        {"phone, no feature list", DeviceType::phone, std::nullopt, {}, true, true},
        {"phone with messages", DeviceType::phone, messages, {}, true, true},
        {"phone without messages", DeviceType::phone, media, {}, false, false},
        {"phone, no call type", DeviceType::phone, std::nullopt, {call}, false, true},
        {"phone, no sms type", DeviceType::phone, std::nullopt, {sms}, true, false},
        {"tv, no feature list", DeviceType::tv, std::nullopt, {}, true, true},
        {"tv without messages", DeviceType::tv, media, {}, false, false},
        {"tv without the types", DeviceType::tv, messages, {call, sms}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BrowserFixture f;
        f.connect({.id = idOf(1),
                   .name = "Device",
                   .type = c.type,
                   .reported = c.reported,
                   .withoutIncoming = c.without});
        auto devices = f.model().describeForBrowser().devices;
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0].canCall, c.canCall);
        EXPECT_EQ(devices[0].canText, c.canText);
    }
}

TEST(BrowserStateDescription, TheEmptyStateStillSaysReadyWithTheComputersName) {
    BrowserFixture f;
    auto state = f.model().describeForBrowser();
    EXPECT_EQ(state, (BrowserState{"ready", "Test Host", "macos", {}, {}}));
}

TEST(BrowserStateDescription, TvsKeepTheOrderTheyWereFoundIn) {
    BrowserFixture f;
    auto& model = f.model();
    model.components().playOnTv->tvs =
        std::vector<TvRenderer>{TvRenderer("tv-2", "Kitchen", "http://192.0.2.2/av"),
                                TvRenderer("tv-1", "Bedroom", "http://192.0.2.1/av")};
    EXPECT_EQ(model.describeForBrowser().tvs,
              (std::vector<BrowserTv>{{"tv-2", "Kitchen"}, {"tv-1", "Bedroom"}}));
}

TEST(BrowserStatePhone, AnIdNamesAPairedDeviceAndNoIdThePrimaryPhone) {
    BrowserFixture f;
    f.connect({.id = idOf(1), .name = "Stranger", .pairing = Pairing::none});
    f.connect({.id = idOf(2), .name = "Book", .type = DeviceType::laptop});
    f.connect({.id = idOf(3), .name = "Pixel"});
    auto& model = f.model();
    EXPECT_EQ(model.browserPhone(idOf(1)), nullptr);
    EXPECT_EQ(model.browserPhone(idOf(9)), nullptr);
    ASSERT_NE(model.browserPhone(idOf(2)), nullptr);
    EXPECT_EQ(model.browserPhone(idOf(2))->id(), idOf(2));
    ASSERT_NE(model.browserPhone(std::nullopt), nullptr);
    EXPECT_EQ(model.browserPhone(std::nullopt)->id(), idOf(3));
    // The companion asks through its callbacks.
    EXPECT_EQ(model.components().browsers->phone(std::nullopt)->id(), idOf(3));
    EXPECT_EQ(model.components().browsers->state().devices.size(), 1u);
}

}  // namespace
}  // namespace pontil
