// What the keyboard and mouse card decides, without a display: the status
// line's rules in order, the picker's choices and what each saves, and when
// the access banner shows.
#include <gtest/gtest.h>

#include "Pontil/screen/KeyboardMouseCardPresenter.h"

namespace pontil {
namespace keyboard_mouse_card_presenter_tests {
namespace {

using P = KeyboardMouseCardPresenter;

P::State card(std::optional<std::string> target, std::optional<std::string> controller,
              std::optional<ScreenEdge> edge, bool access = true) {
    return {"B", "Studio", std::move(target), std::move(controller), edge, access};
}

TEST(KeyboardMouseCardStatus, TheFirstRuleThatAppliesWins) {
    struct Case {
        const char* what;
        P::State state;
        std::string status;
        bool active;
    } cases[] = {
        {"driving it", card("B", std::nullopt, ScreenEdge::right),
         "Using Studio. Press Esc three times to return.", true},
        {"driving it wins", card("B", "B", ScreenEdge::right),
         "Using Studio. Press Esc three times to return.", true},
        {"driven by it", card(std::nullopt, "B", std::nullopt), "Studio is using this computer.",
         true},
        {"another session", card("C", "C", std::nullopt), "Which side is Studio on?", false},
        {"no edge", card(std::nullopt, std::nullopt, std::nullopt), "Which side is Studio on?",
         false},
        {"an edge", card(std::nullopt, std::nullopt, ScreenEdge::top),
         "Move the pointer off the top edge.", false},
        {"another edge", card(std::nullopt, std::nullopt, ScreenEdge::bottom),
         "Move the pointer off the bottom edge.", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(P::status(c.state), c.status) << c.what;
        EXPECT_EQ(P::isActive(c.state), c.active) << c.what;
    }
}

TEST(KeyboardMouseCardPicker, ChoicesReadAndSaveTheirEdges) {
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& p : P::placements()) shown.emplace_back(p.raw, p.label);
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{"off", "Off"},
                                                                       {"left", "Left"},
                                                                       {"right", "Right"},
                                                                       {"top", "Above"},
                                                                       {"bottom", "Below"}}));
    // "Above" saves the top edge, "Off" removes the entry.
    EXPECT_EQ(P::edgeFor("top"), ScreenEdge::top);
    EXPECT_EQ(P::edgeFor("off"), std::nullopt);
    EXPECT_EQ(P::edgeFor("Above"), std::nullopt);
    for (auto edge : ScreenEdge::allCases)
        EXPECT_EQ(P::edgeFor(P::placement(card(std::nullopt, std::nullopt, edge))), edge);
    EXPECT_EQ(P::placement(card(std::nullopt, std::nullopt, std::nullopt)), "off");
}

TEST(KeyboardMouseCardBanner, OnlyASavedEdgeWithoutAccess) {
    EXPECT_TRUE(P::showsBanner(card(std::nullopt, std::nullopt, ScreenEdge::left, false)));
    EXPECT_FALSE(P::showsBanner(card(std::nullopt, std::nullopt, ScreenEdge::left, true)));
    EXPECT_FALSE(P::showsBanner(card(std::nullopt, std::nullopt, std::nullopt, false)));
}

}  // namespace
}  // namespace keyboard_mouse_card_presenter_tests
}  // namespace pontil
