// The searching and hotspot cards' texts and buttons, and what the hotspot
// button does.
#include <gtest/gtest.h>

#include "Pontil/panel/PanelCardsPresenter.h"
#include "tests/panel/RecordingPanelModel.h"

namespace pontil {
namespace {

using Cards = PanelCardsPresenter;

TEST(PanelBannerSearching, TitleAndHintByNearbyDevices) {
    const auto none = Cards::searching(false);
    EXPECT_EQ(none.title, "Looking for your devices");
    EXPECT_EQ(none.hint, "Open Pontil on your phone or TV and make sure it's on the same Wi-Fi.");
    const auto some = Cards::searching(true);
    EXPECT_EQ(some.title, "Choose a device to pair");
    EXPECT_EQ(some.hint, "");
    // The rings run one second apart.
    EXPECT_EQ(Cards::ringDelay(1) - Cards::ringDelay(0), 1.0);
}

TEST(PanelBannerHotspot, DetailAndButtonByStatusAndRememberedName) {
    struct Case {
        std::optional<std::string> status, name;
        const char* detail;
        const char* button;
        bool cancels;
    } cases[] = {
        {std::nullopt, std::nullopt, "It's not on this Wi-Fi. Join its hotspot to connect.",
         "Use your phone's hotspot", false},
        {std::nullopt, "Pixel Hotspot", "It's not on this Wi-Fi. Turn on its hotspot to connect.",
         "Use Pixel Hotspot", false},
        {"Turning on your phone's hotspot…", "Pixel Hotspot", "Turning on your phone's hotspot…",
         "Cancel", true},
        {"Turn on your phone's hotspot and choose it from the Wi-Fi menu once.", std::nullopt,
         "Turn on your phone's hotspot and choose it from the Wi-Fi menu once.", "Cancel", true},
    };
    for (const Case& c : cases) {
        const auto card = Cards::hotspot(c.status, c.name);
        EXPECT_EQ(card.title, "Your phone is nearby");
        EXPECT_EQ(card.detail, c.detail);
        EXPECT_EQ(card.button, c.button);
        EXPECT_EQ(card.cancels, c.cancels);
    }
}

TEST(PanelBannerHotspot, ButtonJoinsOrCancels) {
    test::RecordingPanelModel model;
    Cards::hotspotPressed(model, false);
    Cards::hotspotPressed(model, true);
    EXPECT_EQ(model.calls, (std::vector<std::string>{"joinPhoneHotspot", "cancelPhoneHotspot"}));
}

}  // namespace
}  // namespace pontil
