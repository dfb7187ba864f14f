#include <gtest/gtest.h>

#include <functional>

#include "Pontil/panel/MenuPanelPlan.h"

namespace pontil {
namespace menu_panel_plan_tests {
namespace {

using Plan = MenuPanelPlan;
using Kind = Plan::Kind;
using Transition = Plan::Transition;

Plan::Device device(std::string id, std::string name, DeviceType type,
                    PairState state = PairState::paired) {
    Plan::Device d;
    d.id = std::move(id);
    d.name = std::move(name);
    d.type = type;
    d.pairState = state;
    d.features = PhoneFeatures::of({});
    return d;
}

std::vector<Kind> kinds(const std::vector<Plan::Element>& plan) {
    std::vector<Kind> out;
    for (const auto& e : plan) out.push_back(e.kind);
    return out;
}

const Plan::Element* find(const std::vector<Plan::Element>& plan, Kind kind) {
    for (const auto& e : plan)
        if (e.kind == kind) return &e;
    return nullptr;
}

struct PlanCase {
    const char* name;
    std::function<void(Plan::Input&)> setUp;
    std::vector<Kind> expected;
};

class MenuPanelPlanTable : public testing::TestWithParam<PlanCase> {};

TEST_P(MenuPanelPlanTable, CardsInOrder) {
    Plan::Input in;
    in.deviceName = "box";
    GetParam().setUp(in);
    EXPECT_EQ(kinds(Plan::make(in)), GetParam().expected);
}

const Plan::Device kPixel = [] {
    auto d = device("p1", "Pixel", DeviceType::phone);
    return d;
}();

INSTANTIATE_TEST_SUITE_P(
    MenuPanel, MenuPanelPlanTable,
    testing::Values(
        PlanCase{"noDevices",
                 [](Plan::Input&) {},
                 {Kind::header, Kind::searching, Kind::playOnTv, Kind::footer}},
        PlanCase{"onlyUnpaired",
                 [](Plan::Input& in) {
                     in.devices = {device("a", "A", DeviceType::phone, PairState::notPaired),
                                   device("b", "B", DeviceType::laptop, PairState::notPaired)};
                 },
                 {Kind::header, Kind::searching, Kind::playOnTv, Kind::nearby, Kind::footer}},
        PlanCase{"hotspotUnderSearchingWhenPhoneNearby",
                 [](Plan::Input& in) { in.phoneNearby = true; },
                 {Kind::header, Kind::searching, Kind::hotspot, Kind::playOnTv, Kind::footer}},
        PlanCase{"hotspotWhileJoining",
                 [](Plan::Input& in) { in.hotspotStatus = "Turning on your phone's hotspot…"; },
                 {Kind::header, Kind::searching, Kind::hotspot, Kind::playOnTv, Kind::footer}},
        PlanCase{"pairedPhoneDropdown",
                 [](Plan::Input& in) {
                     in.devices = {kPixel};
                     in.primaryId = "p1";
                     in.switcherStyle = PhoneSwitcherStyle::dropdown;
                     in.nextPhoneId = "other";
                 },
                 {Kind::header, Kind::hero, Kind::quickActions, Kind::dropZone, Kind::playOnTv,
                  Kind::footer}},
        PlanCase{"carouselWithOnePhoneIsHero",
                 [](Plan::Input& in) {
                     in.devices = {kPixel};
                     in.primaryId = "p1";
                     in.nextPhoneId = "p1";
                 },
                 {Kind::header, Kind::hero, Kind::quickActions, Kind::dropZone, Kind::playOnTv,
                  Kind::footer}},
        PlanCase{"carouselWithoutNextIsHero",
                 [](Plan::Input& in) {
                     in.devices = {kPixel};
                     in.primaryId = "p1";
                 },
                 {Kind::header, Kind::hero, Kind::quickActions, Kind::dropZone, Kind::playOnTv,
                  Kind::footer}},
        PlanCase{"carouselWithTwoPhones",
                 [](Plan::Input& in) {
                     in.devices = {kPixel, device("p2", "Zed", DeviceType::phone)};
                     in.primaryId = "p1";
                     in.nextPhoneId = "p2";
                 },
                 {Kind::header, Kind::carousel, Kind::quickActions, Kind::dropZone, Kind::playOnTv,
                  Kind::footer}},
        PlanCase{"laptop",
                 [](Plan::Input& in) {
                     auto d = device("l", "Book", DeviceType::laptop);
                     d.features = PhoneFeatures::all();
                     d.takesNotifications = true;
                     in.devices = {d};
                     in.primaryId = "l";
                     in.sharesNotifications = true;
                 },
                 {Kind::header, Kind::hero, Kind::quickActions, Kind::screenShare,
                  Kind::keyboardMouse, Kind::dropZone, Kind::playOnTv, Kind::footer}},
        PlanCase{"tabletWithMessages",
                 [](Plan::Input& in) {
                     auto d = device("t", "Tab", DeviceType::tablet);
                     d.features = PhoneFeatures::of({PhoneFeature::messages});
                     in.devices = {d};
                     in.primaryId = "t";
                 },
                 {Kind::header, Kind::hero, Kind::quickActions, Kind::callAudio, Kind::dropZone,
                  Kind::playOnTv, Kind::footer}},
        PlanCase{"phoneWithoutMessagesNoCallAudio",
                 [](Plan::Input& in) {
                     in.devices = {kPixel};
                     in.primaryId = "p1";
                 },
                 {Kind::header, Kind::hero, Kind::quickActions, Kind::dropZone, Kind::playOnTv,
                  Kind::footer}},
        PlanCase{"tvGetsNeither",
                 [](Plan::Input& in) {
                     auto d = device("tv", "Telly", DeviceType::tv);
                     d.features = PhoneFeatures::all();
                     d.takesNotifications = true;
                     in.devices = {d};
                     in.primaryId = "tv";
                     in.sharesNotifications = true;
                 },
                 {Kind::header, Kind::hero, Kind::quickActions, Kind::dropZone, Kind::playOnTv,
                  Kind::footer}},
        PlanCase{"everyDeviceCard",
                 [](Plan::Input& in) {
                     auto d = kPixel;
                     d.features = PhoneFeatures::all();
                     d.hasLocation = d.hasMedia = d.takesNotifications = true;
                     in.devices = {d};
                     in.primaryId = "p1";
                     in.finding = "p1";
                     in.sharesNotifications = true;
                 },
                 {Kind::header, Kind::hero, Kind::find, Kind::nowPlaying, Kind::quickActions,
                  Kind::callAudio, Kind::notificationShare, Kind::dropZone, Kind::playOnTv,
                  Kind::footer}},
        PlanCase{"mediaNeedsFeature",
                 [](Plan::Input& in) {
                     auto d = kPixel;
                     d.hasMedia = true;
                     in.devices = {d};
                     in.primaryId = "p1";
                 },
                 {Kind::header, Kind::hero, Kind::quickActions, Kind::dropZone, Kind::playOnTv,
                  Kind::footer}},
        PlanCase{"bothBannersErrorFirst",
                 [](Plan::Input& in) {
                     in.error = "Could not start: address in use";
                     in.localNetworkBlocked = true;
                 },
                 {Kind::header, Kind::errorBanner, Kind::localNetworkBanner, Kind::searching,
                  Kind::playOnTv, Kind::footer}},
        PlanCase{"fileBannersAfterTheErrorInTheirOrder",
                 [](Plan::Input& in) {
                     in.error = "Could not start: address in use";
                     in.fileNotices = {"Could not read the settings", "Could not read the records"};
                     in.localNetworkBlocked = true;
                 },
                 {Kind::header, Kind::errorBanner, Kind::fileBanner, Kind::fileBanner,
                  Kind::localNetworkBanner, Kind::searching, Kind::playOnTv, Kind::footer}},
        PlanCase{"receivingBannerBetweenTvAndNearby",
                 [](Plan::Input& in) {
                     in.devices = {device("a", "A", DeviceType::phone, PairState::notPaired)};
                     in.pontDropReceiving = PontDrop::Receiving::everyoneFor10Minutes;
                     in.hasRecent = true;
                 },
                 {Kind::header, Kind::searching, Kind::playOnTv, Kind::receivingBanner,
                  Kind::nearby, Kind::recent, Kind::footer}},
        PlanCase{
            "receivingEveryone",
            [](Plan::Input& in) { in.pontDropReceiving = PontDrop::Receiving::everyone; },
            {Kind::header, Kind::searching, Kind::playOnTv, Kind::receivingBanner, Kind::footer}},
        PlanCase{"bundleNoticeBeforeFooter",
                 [](Plan::Input& in) {
                     in.notificationsAvailable = false;
                     in.hasRecent = true;
                 },
                 {Kind::header, Kind::searching, Kind::playOnTv, Kind::recent, Kind::bundleNotice,
                  Kind::footer}},
        PlanCase{"twoAsksOneCard",
                 [](Plan::Input& in) { in.pontDropAskIds = {"o1", "o2"}; },
                 {Kind::header, Kind::pontDropAsk, Kind::searching, Kind::playOnTv, Kind::footer}}),
    [](const auto& info) { return std::string(info.param.name); });

// The focus and what each card is handed.
class MenuPanelFocus : public testing::Test {
  protected:
    void SetUp() override {
        in.devices = {device("a", "Alpha", DeviceType::phone, PairState::notPaired),
                      device("p1", "Pixel", DeviceType::phone),
                      device("r", "Requester", DeviceType::laptop, PairState::requestedByPeer)};
        in.primaryId = "p1";
    }
    Plan::Input in;
};

TEST_F(MenuPanelFocus, RequestedByPeerTakesOverAndLeavesNearby) {
    auto plan = Plan::make(in);
    EXPECT_EQ(kinds(plan), (std::vector<Kind>{Kind::header, Kind::pairing, Kind::playOnTv,
                                              Kind::nearby, Kind::footer}));
    EXPECT_EQ(find(plan, Kind::pairing)->deviceId, "r");
    EXPECT_EQ(find(plan, Kind::pairing)->transition, Transition::fadeScale);
    EXPECT_EQ(find(plan, Kind::nearby)->nearbyIds, (std::vector<std::string>{"a"}));
}

TEST_F(MenuPanelFocus, OurOwnRequestTakesOverToo) {
    in.devices[2].pairState = PairState::requested;
    EXPECT_EQ(find(Plan::make(in), Kind::pairing)->deviceId, "r");
}

TEST_F(MenuPanelFocus, FocusReturnsToPrimaryOncePairingEnds) {
    in.devices[2].pairState = PairState::notPaired;
    auto plan = Plan::make(in);
    EXPECT_EQ(find(plan, Kind::pairing), nullptr);
    EXPECT_EQ(find(plan, Kind::hero)->deviceId, "p1");
    EXPECT_EQ(find(plan, Kind::nearby)->nearbyIds, (std::vector<std::string>{"a", "r"}));
}

TEST_F(MenuPanelFocus, PrimaryNotConnectedFocusesNothing) {
    in.devices.pop_back();
    in.primaryId = "gone";
    auto plan = Plan::make(in);
    ASSERT_NE(find(plan, Kind::searching), nullptr);
    EXPECT_TRUE(find(plan, Kind::searching)->hasNearby);
    EXPECT_EQ(find(plan, Kind::nearby)->nearbyIds, (std::vector<std::string>{"a"}));
}

TEST_F(MenuPanelFocus, FindCardOnlyForTheFocusedPhoneWithALocation) {
    in.devices.pop_back();
    in.devices[1].features = PhoneFeatures::of({PhoneFeature::location});
    struct Case {
        std::optional<std::string> finding;
        bool hasLocation;
        bool shows;
    };
    for (auto c : {Case{"p1", true, true}, Case{"a", true, false}, Case{"p1", false, false},
                   Case{std::nullopt, true, false}}) {
        in.finding = c.finding;
        in.devices[1].hasLocation = c.hasLocation;
        EXPECT_EQ(find(Plan::make(in), Kind::find) != nullptr, c.shows)
            << c.finding.value_or("-") << " " << c.hasLocation;
    }
}

TEST_F(MenuPanelFocus, NotificationShareWaitsForAnUnreadableDatabase) {
    in.devices.pop_back();
    in.devices[1].takesNotifications = true;
    in.sharesNotifications = true;
    in.canReadNotifications = true;
    EXPECT_EQ(find(Plan::make(in), Kind::notificationShare), nullptr);
    in.canReadNotifications = false;
    EXPECT_NE(find(Plan::make(in), Kind::notificationShare), nullptr);
    in.sharesNotifications = false;
    EXPECT_EQ(find(Plan::make(in), Kind::notificationShare), nullptr);
}

TEST_F(MenuPanelFocus, CarouselIsHandedCurrentAndNext) {
    in.devices.pop_back();
    in.devices.push_back(device("p2", "Zed", DeviceType::phone));
    in.nextPhoneId = "p2";
    auto plan = Plan::make(in);
    auto card = find(plan, Kind::carousel);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->deviceId, "p1");
    EXPECT_EQ(card->otherId, "p2");
}

TEST(MenuPanel, AskCardFollowsTheFirstAskByItsId) {
    Plan::Input in;
    in.pontDropAskIds = {"o1", "o2"};
    auto first = *find(Plan::make(in), Kind::pontDropAsk);
    EXPECT_EQ(first.otherId, "o1");
    EXPECT_EQ(first.transition, Transition::fadeScale);
    // Answering the first brings the second in as a new card, so it gets
    // its own entrance rather than a text change.
    in.pontDropAskIds.erase(in.pontDropAskIds.begin());
    auto second = *find(Plan::make(in), Kind::pontDropAsk);
    EXPECT_EQ(second.otherId, "o2");
    EXPECT_NE(second.key, first.key);
}

TEST(MenuPanel, BannersCarryTheirTextsAndActions) {
    Plan::Input in;
    in.error = "Could not start: boom";
    in.localNetworkBlocked = true;
    in.notificationsAvailable = false;
    in.deviceName = "workstation";
    auto plan = Plan::make(in);
    auto error = find(plan, Kind::errorBanner);
    EXPECT_EQ(error->icon, "triangleAlert");
    EXPECT_EQ(error->text, "Could not start: boom");
    EXPECT_EQ(error->actionLabel, std::nullopt);
    EXPECT_EQ(find(plan, Kind::fileBanner), nullptr);
    in.fileNotices = {"first", "second"};
    plan = Plan::make(in);
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : plan)
        if (e.kind == Kind::fileBanner) {
            EXPECT_EQ(e.icon, "triangleAlert");
            EXPECT_EQ(e.actionLabel, std::nullopt);
            files.emplace_back(e.key, e.text);
        }
    // One card each, told apart across plans.
    EXPECT_EQ(files, (std::vector<std::pair<std::string, std::string>>{
                         {"fileBanner:0", "first"}, {"fileBanner:1", "second"}}));
    auto network = find(plan, Kind::localNetworkBanner);
    EXPECT_EQ(network->icon, "wifi");
    EXPECT_EQ(network->text,
              "Let Pontil through the firewall so your devices can find this computer.");
    EXPECT_EQ(network->actionLabel, "Open Settings");
    auto bundle = find(plan, Kind::bundleNotice);
    EXPECT_EQ(bundle->icon, "bellOff");
    EXPECT_EQ(bundle->text,
              "Notifications need the app bundle. Build it with macos/scripts/bundle.sh.");
    EXPECT_EQ(find(plan, Kind::footer)->text, "workstation");
}

TEST(MenuPanel, TransitionsOfTheConditionalCards) {
    Plan::Input in;
    auto d = device("p1", "Pixel", DeviceType::phone);
    d.features = PhoneFeatures::all();
    d.hasLocation = d.hasMedia = d.takesNotifications = true;
    in.devices = {d};
    in.primaryId = "p1";
    in.finding = "p1";
    in.sharesNotifications = true;
    in.pontDropReceiving = PontDrop::Receiving::everyone;
    auto plan = Plan::make(in);
    EXPECT_EQ(find(plan, Kind::find)->transition, Transition::fadeFromTop);
    EXPECT_EQ(find(plan, Kind::nowPlaying)->transition, Transition::fadeFromTop);
    EXPECT_EQ(find(plan, Kind::notificationShare)->transition, Transition::fadeFromTop);
    EXPECT_EQ(find(plan, Kind::receivingBanner)->transition, Transition::fade);
    EXPECT_EQ(find(plan, Kind::quickActions)->transition, Transition::standard);
    in.devices.clear();
    in.phoneNearby = true;
    plan = Plan::make(in);
    EXPECT_EQ(find(plan, Kind::searching)->transition, Transition::fade);
    EXPECT_EQ(find(plan, Kind::hotspot)->transition, Transition::fadeFromTop);
}

}  // namespace
}  // namespace menu_panel_plan_tests
}  // namespace pontil
