// The device hero's ring, chips, status icons and name line, and what its
// bell and name menu do.
#include <gtest/gtest.h>

#include "Pontil/panel/DeviceHeroPresenter.h"
#include "tests/panel/RecordingPanelModel.h"

namespace pontil {
namespace device_hero_tests {
namespace {

using Hero = DeviceHeroPresenter;

PanelDevice make(std::string id, std::string name, DeviceType type,
                 PairState state = PairState::paired) {
    PanelDevice d;
    d.id = std::move(id);
    d.name = std::move(name);
    d.type = type;
    d.pairState = state;
    return d;
}

TEST(DeviceHeroRing, ByTypeAndBattery) {
    struct Case {
        DeviceType type;
        bool reported;
        Hero::Ring ring;
    } cases[] = {
        {DeviceType::phone, true, Hero::Ring::charge},
        {DeviceType::phone, false, Hero::Ring::unknown},
        {DeviceType::tablet, false, Hero::Ring::unknown},
        {DeviceType::laptop, true, Hero::Ring::charge},
        {DeviceType::laptop, false, Hero::Ring::none},
        {DeviceType::desktop, false, Hero::Ring::none},
        {DeviceType::tv, false, Hero::Ring::none},
    };
    for (const Case& c : cases) {
        PanelDevice d = make("x", "X", c.type);
        if (c.reported) d.battery = BatteryStatus{50, false, false};
        EXPECT_EQ(Hero::ring(d), c.ring) << c.type.rawValue() << " " << c.reported;
    }
    EXPECT_EQ(Hero::artWidth(DeviceType::laptop), 30);
    EXPECT_EQ(Hero::artWidth(DeviceType::desktop), 30);
    EXPECT_EQ(Hero::artWidth(DeviceType::tv), 40);
}

TEST(DeviceHeroChips, ConnectionAlwaysAndSignalTooltips) {
    PanelDevice d = make("p", "Pixel", DeviceType::phone);
    // Wi-Fi unless the link is known to run by wire, in words and glyph.
    struct Connection {
        LinkMedium medium;
        const char* tooltip;
        Lucide::Value icon;
    };
    for (const Connection& c : {
             Connection{LinkMedium::wifi, "Connected over Wi-Fi", Lucide::wifi},
             Connection{LinkMedium::unknown, "Connected over Wi-Fi", Lucide::wifi},
             Connection{LinkMedium::wired, "Connected over the local network", Lucide::network},
         }) {
        d.medium = c.medium;
        const auto chip = Hero::connectionChip(d);
        EXPECT_EQ(chip.text, "Connected");
        EXPECT_EQ(chip.tooltip, c.tooltip);
        EXPECT_EQ(int(chip.icon), int(c.icon)) << c.tooltip;
    }
    d.medium = LinkMedium::unknown;

    EXPECT_EQ(Hero::signalTooltip(d), std::nullopt);  // no report, no chip
    struct Case {
        const char* network;
        int64_t strength;
        const char* tooltip;
    } cases[] = {
        {"LTE", 0, "No signal"},       {"LTE", -1, "No signal"},     {"LTE", 3, "4G, 3 of 4 bars"},
        {"Unknown", 2, "2 of 4 bars"}, {"5G", 4, "5G, 4 of 4 bars"},
    };
    for (const Case& c : cases) {
        d.signal = CellSignal{c.network, c.strength};
        EXPECT_EQ(Hero::signalTooltip(d), c.tooltip) << c.network << c.strength;
    }
}

TEST(DeviceHeroStatus, RowByFeaturesAndBellByMirroring) {
    using Icons = std::vector<Lucide::Value>;
    struct Case {
        PhoneFeatures features;
        bool mirrors;
        Icons icons;
    } cases[] = {
        {PhoneFeatures::all(), true, {Lucide::bell, Lucide::clipboard}},  // no list: all
        {PhoneFeatures::all(), false, {Lucide::bellOff, Lucide::clipboard}},
        {PhoneFeatures::of({PhoneFeature::clipboard}), true, {Lucide::clipboard}},
        {PhoneFeatures::of({PhoneFeature::notifications}), true, {Lucide::bell}},
        {PhoneFeatures::of({PhoneFeature::media}), true, {}},
        {PhoneFeatures::of({}), true, {}},
    };
    for (const Case& c : cases) {
        PanelDevice d = make("p", "Pixel", DeviceType::phone);
        d.features = c.features;
        Icons icons;
        for (const auto& i : Hero::statusIcons(d, c.mirrors)) icons.push_back(i.icon);
        EXPECT_EQ(icons, c.icons);
    }

    PanelDevice d = make("p", "Pixel", DeviceType::phone);
    const auto on = Hero::statusIcons(d, true);
    const auto off = Hero::statusIcons(d, false);
    EXPECT_TRUE(on[0].isOn && on[0].switches);
    EXPECT_EQ(on[0].tooltip, "Pause notifications");
    EXPECT_EQ(on[0].accessibilityLabel, "Notifications on");
    EXPECT_FALSE(off[0].isOn);
    EXPECT_EQ(off[0].tooltip, "Turn on notifications");
    EXPECT_EQ(off[0].accessibilityLabel, "Notifications paused");
    // The clipboard only shows, and shows synced whatever the mirroring.
    EXPECT_TRUE(off[1].isOn);
    EXPECT_FALSE(off[1].switches);
    EXPECT_EQ(off[1].tooltip, "Clipboard synced");
    EXPECT_EQ(off[1].accessibilityLabel, "Clipboard synced");
}

TEST(DeviceHeroName, MenuOrPlainByStyleAndCandidates) {
    const PanelDevice pixel = make("p", "Pixel", DeviceType::phone);
    const PanelDevice mac = make("m", "Studio", DeviceType::desktop);
    const PanelDevice tv = make("t", "Living room", DeviceType::tv);
    const PanelDevice stranger =
        make("s", "Stranger", DeviceType::phone, PairState::requestedByPeer);
    struct Case {
        PhoneSwitcherStyle style;
        std::vector<PanelDevice> devices;
        std::vector<std::string> candidates;
        bool menu;
    } cases[] = {
        {PhoneSwitcherStyle::dropdown, {pixel}, {}, false},
        {PhoneSwitcherStyle::dropdown, {pixel, stranger}, {}, false},  // unpaired never offered
        {PhoneSwitcherStyle::dropdown, {tv, pixel, mac}, {"t", "m"}, true},  // list's order
        {PhoneSwitcherStyle::carousel, {tv, pixel, mac}, {"t", "m"}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> ids;
        for (const auto& d : Hero::nameCandidates(pixel, c.devices)) ids.push_back(d.id);
        EXPECT_EQ(ids, c.candidates);
        EXPECT_EQ(Hero::nameIsMenu(c.style, pixel, c.devices), c.menu);
    }
}

TEST(DeviceHeroActions, BellFlipsAndStoresAndTheMenuWritesTheChoiceBeforePublishing) {
    test::RecordingPanelModel model;
    Hero::toggleNotifications(model);
    Hero::toggleNotifications(model);
    Hero::choose(model, "t");
    EXPECT_EQ(model.calls,
              (std::vector<std::string>{"mirrorsNotifications off", "mirrorsNotifications on",
                                        "selectedPhone t", "publish"}));
}

}  // namespace
}  // namespace device_hero_tests
}  // namespace pontil
