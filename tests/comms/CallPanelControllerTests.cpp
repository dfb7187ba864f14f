// The call panel's lifecycle over a host that records its panels, with the
// fades' ends on a virtual clock.
#include <gtest/gtest.h>

#include <map>

#include "Pontil/comms/CallPanelController.h"
#include "PontilKit/base/ManualMainQueue.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
using Point = CallPanelController::Point;
using Rect = CallPanelController::Rect;

class PanelHost : public CallPanelController::Host {
  public:
    struct Panel {
        Point at;
        bool fading = false;
        int fronted = 0;
    };
    std::optional<Rect> area = Rect{0, 30, 1920, 1050};
    // Panels on the screen, by number.
    std::map<int, Panel> panels;
    int made = 0;

    std::optional<Rect> workArea() const override { return area; }
    int open(Point at) override {
        panels[++made] = {at};
        return made;
    }
    void front(int panel) override { ++panels.at(panel).fronted; }
    void fadeOut(int panel) override { panels.at(panel).fading = true; }
    void close(int panel) override { panels.erase(panel); }

    int visible() const {
        int n = 0;
        for (const auto& [number, panel] : panels) n += panel.fading ? 0 : 1;
        return n;
    }
};

class CallPanelLifecycle : public ::testing::Test {
  protected:
    std::shared_ptr<PanelHost> host = std::make_shared<PanelHost>();
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    CallPanelController panel{host, main};
};

TEST_F(CallPanelLifecycle, FirstShowPlacesThePanelAtTheTopRightOfTheWorkArea) {
    panel.show();
    ASSERT_EQ(host->panels.size(), 1u);
    EXPECT_EQ(host->panels.begin()->second.at, (Point{1920 - 380 - 16, 30 + 12}));
    EXPECT_EQ(CallPanelController::placeIn(Rect{1920, 0, 1280, 1024}),
              (Point{1920 + 1280 - 396, 12}));
    EXPECT_EQ(CallPanelController::placeIn(std::nullopt), (Point{0, 0}));
}

TEST_F(CallPanelLifecycle, ASecondShowReFrontsWithoutMovingEvenAfterADrag) {
    panel.show();
    // The user drags the panel; the desktop has it elsewhere now.
    host->panels.at(1).at = {40, 500};
    panel.show();
    panel.show();
    ASSERT_EQ(host->panels.size(), 1u);
    EXPECT_EQ(host->panels.at(1).at, (Point{40, 500}));
    EXPECT_EQ(host->panels.at(1).fronted, 2);
    EXPECT_EQ(host->made, 1);
}

TEST_F(CallPanelLifecycle, HideWithNoPanelDoesNothing) {
    panel.hide();
    main->advance(1s);
    EXPECT_TRUE(host->panels.empty());
    EXPECT_EQ(host->made, 0);
}

TEST_F(CallPanelLifecycle, HideFadesThenClosesOnceTheFadeEnds) {
    panel.show();
    panel.hide();
    EXPECT_FALSE(panel.shown());
    ASSERT_EQ(host->panels.size(), 1u);
    EXPECT_TRUE(host->panels.at(1).fading);
    main->advance(199ms);
    EXPECT_EQ(host->panels.size(), 1u);
    main->advance(1ms);
    EXPECT_TRUE(host->panels.empty());
}

TEST_F(CallPanelLifecycle, ShowDuringTheFadeOutLeavesExactlyOnePanelOnceItEnds) {
    panel.show();
    main->advance(50ms);
    panel.hide();
    main->advance(100ms);
    panel.show();
    // The old one finishes its fade beside the fresh one.
    EXPECT_EQ(host->panels.size(), 2u);
    EXPECT_EQ(host->visible(), 1);
    main->advance(100ms);
    ASSERT_EQ(host->panels.size(), 1u);
    EXPECT_EQ(host->panels.begin()->first, 2);
    EXPECT_FALSE(host->panels.at(2).fading);
    EXPECT_EQ(panel.shown(), 2);
    // And a hide now closes the fresh one, not again the old one.
    panel.hide();
    main->advance(200ms);
    EXPECT_TRUE(host->panels.empty());
}

TEST_F(CallPanelLifecycle, AControllerGoneDuringTheFadeClosesItsPanelAtOnce) {
    auto lone = std::make_unique<CallPanelController>(host, main);
    lone->show();
    lone->hide();
    lone.reset();
    EXPECT_TRUE(host->panels.empty());
    main->advance(1s);
    EXPECT_EQ(host->made, 1);
}

}  // namespace
}  // namespace pontil
