// The panel's tooltips: resting the pointer on a chip, an icon or a button
// shows its tooltip (the standard controls' ToolTip), which is also the
// item's accessible description; leaving hides it.
#include <QAccessible>
#include <QQuickWindow>

#include "PanelQuickFixture.h"

namespace pontil {
namespace {

class PanelTooltipsQuick : public PanelQuickFixture {
  protected:
    void SetUp() override {
        PanelQuickFixture::SetUp();
        PanelDevice pixel = device("p", "Pixel", DeviceType::phone);
        pixel.signal = CellSignal{"LTE", 3};
        PanelBridge::State state;
        state.devices = {pixel, device("b", "Beta", DeviceType::tablet)};
        state.primaryId = "p";
        state.nextPhone = state.devices[1];
        // The name line is a menu of the other paired device.
        state.switcherStyle = PhoneSwitcherStyle::dropdown;
        bridge.setState(state);
    }
    static QString description(QQuickItem* item) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
        return face ? face->text(QAccessible::Description) : QString();
    }
    void leave() {
        QQuickWindow* window = scene->root()->window();
        QTest::mouseMove(window, QPoint(window->width() - 1, window->height() - 1));
    }
};

TEST_F(PanelTooltipsQuick, HeroChipsIconsAndNameMenuShowTheirTooltipsOnHover) {
    scene = load(R"(
        Item {
            width: 330; height: 260
            DeviceHero { x: 10; y: 10; width: 310; bridge: panelBridge; deviceId: "p" }
        })");
    ASSERT_TRUE(scene);
    scene->grab();
    struct Case {
        const char* item;
        const char* tooltip;
    };
    const Case cases[] = {
        {"connectionChip", "Connected over Wi-Fi"},
        {"signalChip", "4G, 3 of 4 bars"},
        {"bell", "Pause notifications"},
        // An indicator without an action has its tooltip all the same.
        {"clipboardIcon", "Clipboard synced"},
        {"nameButton", "Switch to another device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        QQuickItem* item = named(c.item);
        ASSERT_NE(item, nullptr);
        QObject* tip = test::hoverUntilTooltip(item);
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->property("text").toString(), QString(c.tooltip));
        EXPECT_EQ(description(item), QString(c.tooltip));
        leave();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tip->property("visible").toBool(); }, 10000));
    }
    // The clipboard's icon still does nothing when clicked.
    click(named("clipboardIcon"));
    EXPECT_TRUE(model.calls.empty());
}

TEST_F(PanelTooltipsQuick, ThePeekAndThePickerShowTheirTooltipsOnHover) {
    scene = load(R"(
        Column {
            width: 380; spacing: 8
            PhoneCarousel { objectName: "carousel"; bridge: panelBridge; currentId: "p"; nextId: "b" }
            PhonePicker {
                offered: panelBridge.revision >= 0 ? panelBridge.pickerDevices() : []
                title: panelBridge.revision >= 0 ? panelBridge.pickerTitle() : ""
            }
            Item { width: 1; height: 60 }
        })");
    ASSERT_TRUE(scene);
    scene->grab();
    // Of the peek only its leading edge shows; the pointer rests there.
    QQuickItem* peek = named("peek");
    ASSERT_NE(peek, nullptr);
    QObject* tip = test::hoverUntilTooltip(peek, QPointF(10, peek->height() / 2));
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->property("text").toString(), "Show Beta");
    EXPECT_EQ(description(peek), "Show Beta");
    leave();

    QQuickItem* picker = named("pickerButton");
    ASSERT_NE(picker, nullptr);
    tip = test::hoverUntilTooltip(picker);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->property("text").toString(), "Choose the phone to show");
    EXPECT_EQ(description(picker), "Choose the phone to show");
}

}  // namespace
}  // namespace pontil
