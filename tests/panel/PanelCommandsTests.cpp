#include <gtest/gtest.h>

#include "Pontil/panel/PanelActions.h"

namespace pontil {
namespace {

using Paths = std::vector<std::filesystem::path>;

// Writes down every call, one line each, with the files it got.
class RecordingActions final : public PanelActions {
  public:
    void sendFiles(const Paths& files, const std::string& id) override {
        add("sendFiles " + id, files);
    }
    void chooseFiles(const std::string& id) override { add("chooseFiles " + id); }
    void pontDrop(const Paths& files, const std::string& id) override {
        add("pontDrop " + id, files);
    }
    void chooseFilesToPontDrop(const std::string& id) override {
        add("chooseFilesToPontDrop " + id);
    }
    void cancelPontDrop(const std::string& id) override { add("cancelPontDrop " + id); }
    void answerPontDrop(const std::string& id, bool accept) override {
        add("answer " + id + (accept ? " accept" : " decline"));
    }
    void setPontDropReceiving(PontDrop::Receiving mode) override {
        add("receiving " + std::string(mode.rawValue()));
    }
    void requestPair(const std::string& id) override { add("requestPair " + id); }
    void rejectPair(const std::string& id) override { add("rejectPair " + id); }
    void show(const std::string& id) override { add("show " + id); }
    void clearRecent() override { add("clearRecent"); }

    std::vector<std::string> calls;

  private:
    void add(std::string call, const Paths& files = {}) {
        for (const auto& f : files) {
            call += ' ';
            call += f.string();
        }
        calls.push_back(std::move(call));
    }
};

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
