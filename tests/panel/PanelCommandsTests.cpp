#include <gtest/gtest.h>

#include "Pontil/panel/PanelActions.h"
#include "tests/panel/RecordingActions.h"

namespace pontil {
namespace {

using test::RecordingActions;

const std::vector<std::string> kMixedDrop = {
    "file:///home/ann/b.pdf",     "https://example.com/x.pdf",
    "file://nas/share/c.txt",     "::garbage::",
    "file:///home/ann/a%20b.png",
};

TEST(DropZoneDrop, OnlyTheLocalFilesReachTheSendInOrder) {
    RecordingActions zone, row;
    PanelCommands::dropOnZone(zone, kMixedDrop, "phone-1");
    PanelCommands::dropOnRow(row, kMixedDrop, "tablet-2");
    EXPECT_EQ(zone.calls,
              std::vector<std::string>{"sendFiles phone-1 /home/ann/b.pdf /home/ann/a b.png"});
    EXPECT_EQ(row.calls,
              std::vector<std::string>{"pontDrop tablet-2 /home/ann/b.pdf /home/ann/a b.png"});
}

// The drag was refused, yet a drop that reaches the view still hands the
// empty list on: for PontDrop it clears the device's earlier offer.
TEST(DropZoneDrop, ADropWhoseUrlsAllFallAwayStillCalls) {
    RecordingActions actions;
    PanelCommands::dropOnZone(actions, {"https://example.com/"}, "phone-1");
    PanelCommands::dropOnRow(actions, {}, "tablet-2");
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"sendFiles phone-1", "pontDrop tablet-2"}));
}

TEST(NearbyListPress, EachControlCallsItsAction) {
    struct Case {
        NearbyRow::Action action;
        std::vector<std::string> calls;
    } cases[] = {
        {NearbyRow::Action::pair, {"requestPair d"}},
        {NearbyRow::Action::notNow, {"rejectPair d"}},
        {NearbyRow::Action::show, {"show d"}},
        {NearbyRow::Action::spinner, {}},
    };
    for (const auto& c : cases) {
        RecordingActions actions;
        PanelCommands::press(actions, c.action, "d");
        EXPECT_EQ(actions.calls, c.calls) << int(c.action);
    }
}

}  // namespace
}  // namespace pontil
