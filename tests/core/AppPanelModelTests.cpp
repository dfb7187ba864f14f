// The panel's cards acting on a real application model over fakes.
#include <gtest/gtest.h>

#include "Pontil/core/AppPanelModel.h"
#include "Pontil/platform/fake/FakePasteboard.h"
#include "Pontil/services/PhoneHotspot.h"
#include "tests/core/AppTestSupport.h"

namespace pontil {
namespace {

class AppPanelModelTest : public testing::Test {
  protected:
    void SetUp() override {
        app.env.pasteboard = pasteboard;
        app.make();
        panel = std::make_unique<AppPanelModel>(
            app.model, [this](const std::string& name) { opened.push_back(name); });
    }
    test::AppHarness app;
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::vector<std::string> opened;
    std::unique_ptr<AppPanelModel> panel;
};

TEST_F(AppPanelModelTest, SettingsWindowsAndStoresReachTheModel) {
    panel->storeSelectedPhone("phone-2");
    EXPECT_EQ(app.defaults->string("selectedPhone"), "phone-2");

    panel->setMirrorsNotifications(false);
    EXPECT_FALSE(panel->mirrorsNotifications());
    EXPECT_EQ(app.defaults->boolean("mirrorsNotifications"), false);

    panel->openWindow("messages");
    panel->setShowsDialer(true);
    EXPECT_EQ(opened, std::vector<std::string>{"messages"});
    EXPECT_TRUE(*app.model->components().messages->showsDialer);

    EXPECT_EQ(panel->pasteboardText(), std::nullopt);
    pasteboard->setString("https://example.org");
    EXPECT_EQ(panel->pasteboardText(), "https://example.org");

    EXPECT_EQ(panel->connectedDevice("nobody"), nullptr);
    EXPECT_FALSE(panel->sharesFiles("nobody"));
}

TEST_F(AppPanelModelTest, CancellingTheHotspotClearsItsStatus) {
    app.model->hotspotStatus = std::string("Turning on your phone's hotspot\u2026");
    panel->cancelPhoneHotspot();
    EXPECT_EQ(*app.model->hotspotStatus, std::nullopt);
}

TEST_F(AppPanelModelTest, AGoneModelMakesEveryCallANoOp) {
    app.dropModel();
    app.queue->runPending();
    panel->storeSelectedPhone("x");
    panel->publish();
    panel->ring("x");
    panel->cancelPhoneHotspot();
    EXPECT_FALSE(panel->mirrorsNotifications());
    EXPECT_EQ(panel->connectedDevice("x"), nullptr);
    EXPECT_EQ(app.defaults->string("selectedPhone"), std::nullopt);
}

TEST(AppPanelModelDevice, CopiesWhatTheCardsRead) {
    DeviceState state;
    state.id = "id";
    state.name = "Pixel";
    state.type = DeviceType::tablet;
    state.pairState = PairState::requestedByPeer;
    state.code = "12345678";
    state.battery = BatteryStatus{40, true, false};
    state.signal = CellSignal{"LTE", 3};
    state.features = PhoneFeatures::of({PhoneFeature::clipboard});
    state.canRing = true;
    const PanelDevice d = AppPanelModel::panelDevice(state);
    EXPECT_EQ(d.id, "id");
    EXPECT_EQ(d.name, "Pixel");
    EXPECT_EQ(d.type, DeviceType::tablet);
    EXPECT_EQ(d.pairState, PairState::requestedByPeer);
    EXPECT_EQ(d.code, "12345678");
    EXPECT_EQ(d.battery->charge, 40);
    EXPECT_EQ(d.signal->strength, 3);
    EXPECT_TRUE(d.features.contains(PhoneFeature::clipboard));
    EXPECT_FALSE(d.features.contains(PhoneFeature::messages));
    EXPECT_TRUE(d.canRing);
}

}  // namespace
}  // namespace pontil
