// The switcher: the stored style, when the carousel shows and what its peek
// does, and the windows' picker.
#include <gtest/gtest.h>

#include "Pontil/panel/PhoneSwitcherPresenter.h"
#include "tests/panel/RecordingPanelModel.h"

namespace pontil {
namespace phone_switcher_tests {
namespace {

using Switcher = PhoneSwitcherPresenter;

PanelDevice make(std::string id, std::string name, DeviceType type = DeviceType::phone,
                 PairState state = PairState::paired) {
    PanelDevice d;
    d.id = std::move(id);
    d.name = std::move(name);
    d.type = type;
    d.pairState = state;
    return d;
}

TEST(PhoneSwitcherStyleParsing, OnlyRowGivesTheDropdown) {
    struct Case {
        std::optional<std::string> raw;
        PhoneSwitcherStyle style;
    } cases[] = {
        {"row", PhoneSwitcherStyle::dropdown},      {std::nullopt, PhoneSwitcherStyle::carousel},
        {"carousel", PhoneSwitcherStyle::carousel}, {"dropdown", PhoneSwitcherStyle::carousel},
        {"Row", PhoneSwitcherStyle::carousel},      {"", PhoneSwitcherStyle::carousel},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Switcher::storedStyle(c.raw), c.style) << c.raw.value_or("(none)");
}

TEST(PhoneSwitcherCarousel, ShowsOnlyForAnotherNextDeviceInTheCarouselStyle) {
    const auto next = make("b", "Beta");
    EXPECT_TRUE(Switcher::showsCarousel(PhoneSwitcherStyle::carousel, "a", next));
    EXPECT_FALSE(Switcher::showsCarousel(PhoneSwitcherStyle::dropdown, "a", next));
    EXPECT_FALSE(Switcher::showsCarousel(PhoneSwitcherStyle::carousel, "b", next));  // alone
    EXPECT_FALSE(Switcher::showsCarousel(PhoneSwitcherStyle::carousel, "a", std::nullopt));
    EXPECT_EQ(Switcher::peekLabel(make("t", "Living room", DeviceType::tv)), "Show Living room");
    // Only the first 28 points of the peek, chevron included, are visible.
    EXPECT_EQ(Switcher::kCarouselWidth - Switcher::kHeroWidth - Switcher::kSpacing, 28);

    test::RecordingPanelModel model;
    Switcher::showNext(model);
    EXPECT_EQ(model.calls, std::vector<std::string>{"showNextPhone"});
}

TEST(PhoneSwitcherPicker, CountsPairedDevicesAndTitlesTheFocusedOne) {
    const auto alpha = make("a", "Alpha");
    const auto mac = make("m", "Mac", DeviceType::laptop);
    const auto guest = make("g", "Guest", DeviceType::phone, PairState::requestedByPeer);
    const auto asked = make("q", "Asked", DeviceType::phone, PairState::requested);
    struct Case {
        std::vector<PanelDevice> devices;
        std::optional<std::string> primary;
        bool shown;
        const char* title;
    } cases[] = {
        {{alpha}, "a", false, "Alpha"},
        {{alpha, guest, asked}, "a", false, "Alpha"},  // unpaired ones never count
        {{alpha, mac}, "m", true, "Mac"},              // a computer counts like a phone
        {{alpha, mac}, "g", true, "Phone"},            // focused id not offered
        {{alpha, mac}, std::nullopt, true, "Phone"},
        {{}, std::nullopt, false, "Phone"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Switcher::pickerShown(c.devices), c.shown) << c.devices.size();
        EXPECT_EQ(Switcher::pickerTitle(c.devices, c.primary), c.title);
    }
    std::vector<std::string> ids;
    for (const auto& d : Switcher::pickerDevices({mac, guest, alpha})) ids.push_back(d.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"m", "a"}));
}

TEST(PhoneSwitcherPicker, OnWritesTheChoiceBeforePublishingOffDoesNothing) {
    test::RecordingPanelModel model;
    Switcher::pickerToggled(model, "a", false);
    EXPECT_TRUE(model.calls.empty());
    Switcher::pickerToggled(model, "m", true);
    EXPECT_EQ(model.calls, (std::vector<std::string>{"selectedPhone m", "publish"}));
}

}  // namespace
}  // namespace phone_switcher_tests
}  // namespace pontil
