// The standard controls (Qt Quick Controls) in the look: every engine the
// component library prepares draws them with the Pontil style, and a
// tooltip shows on hover in the look's colours.
#include <QQuickWindow>
#include <QTest>

#include "QuickFixture.h"
#include "tests/support/QuickItems.h"

namespace pontil {
namespace {

class StandardControlsQuick : public QuickFixture {
  protected:
    std::unique_ptr<OffscreenScene> loadControls(const QByteArray& body) {
        return load("import QtQuick.Controls\n" + body);
    }
    // The colour most of the rectangle `item` covers in `image`, read at
    // its middle row a few points in from its leading edge.
    static QColor inside(const QImage& image, QQuickItem* item, qreal in = 6) {
        const QPointF p = item->mapToScene(QPointF(in, item->height() / 2));
        return image.pixelColor(int(p.x()), int(p.y()));
    }
    std::unique_ptr<OffscreenScene> scene;
};

TEST_F(StandardControlsQuick, ControlsDrawWithTheLooksPaletteInBothAppearances) {
    // Each control's own fill: the card colour for fields, lists and menus,
    // the accent for a slider's filled track. The Basic style would draw
    // them white on dark and in its own grey-blue.
    struct Case {
        const char* name;
        const char* qml;
        bool accent;  // else the card colour
    };
    const Case cases[] = {
        {"TextField", "TextField { objectName: 'probe'; width: 180; text: '' }", false},
        {"TextArea", "TextArea { objectName: 'probe'; width: 180; height: 60 }", false},
        {"ComboBox", "ComboBox { objectName: 'probe'; width: 180; model: ['One', 'Two'] }", false},
        {"Slider",
         "Slider { width: 180; value: 1\n"
         "  Component.onCompleted: background.children[0].objectName = 'probe' }",
         true},
    };
    for (bool dark : {false, true}) {
        QuickTheme::instance()->setAppearance(dark ? QuickTheme::Dark : QuickTheme::Light);
        const QColor card = QuickTheme::instance()->card();
        const QColor accent = QuickTheme::instance()->accent();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (dark ? " dark" : " light"));
            scene =
                loadControls(QByteArray("Rectangle { width: 200; height: 80; color: '#808080'\n") +
                             c.qml + " }");
            ASSERT_TRUE(scene);
            const QImage image = scene->grab();
            QQuickItem* probe = test::findItem(scene->root(), "probe");
            ASSERT_NE(probe, nullptr);
            EXPECT_TRUE(sameColor(inside(image, probe), c.accent ? accent : card));
        }
    }
}

TEST_F(StandardControlsQuick, MenuOpensOnTheCardColourWithItsEntries) {
    QuickTheme::instance()->setAppearance(QuickTheme::Dark);
    scene = loadControls(R"(
        Rectangle {
            width: 240; height: 160; color: '#808080'
            Menu {
                objectName: 'menu'
                x: 10; y: 10
                MenuItem { text: 'Settings…' }
                MenuSeparator {}
                MenuItem { text: 'Quit Pontil' }
            }
        })");
    ASSERT_TRUE(scene);
    QObject* menu = scene->root()->findChild<QObject*>("menu");
    ASSERT_NE(menu, nullptr);
    QMetaObject::invokeMethod(menu, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 10000));
    const QImage image = scene->grab();
    auto* background = menu->property("background").value<QQuickItem*>();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->property("cornerRadius").toDouble(),
              QuickTheme::instance()->menuRadius());
    EXPECT_TRUE(sameColor(inside(image, background, 2), QuickTheme::instance()->card()));
    EXPECT_EQ(menu->property("count").toInt(), 3);
}

TEST_F(StandardControlsQuick, ToolTipShowsOnHoverInTheLooksColoursAndGoesOnLeaving) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QuickTheme::instance()->setAppearance(dark ? QuickTheme::Dark : QuickTheme::Light);
        scene = load(R"(
            Rectangle {
                width: 240; height: 120; color: '#808080'
                Rectangle {
                    objectName: 'target'
                    x: 20; y: 20; width: 60; height: 24
                    HoverHandler { id: hover }
                    HoverTip { text: 'Choose the phone to show'; hovered: hover.hovered }
                }
                Rectangle { objectName: 'elsewhere'; x: 200; y: 90; width: 20; height: 20 }
            })");
        ASSERT_TRUE(scene);
        scene->grab();
        QQuickItem* target = test::findItem(scene->root(), "target");
        ASSERT_NE(target, nullptr);
        QObject* tip = target->findChild<QObject*>("hoverTip");
        ASSERT_NE(tip, nullptr);
        // Not before the pointer rests on it.
        EXPECT_FALSE(tip->property("visible").toBool());

        ASSERT_EQ(test::hoverUntilTooltip(target), tip);
        EXPECT_EQ(tip->property("text").toString(), "Choose the phone to show");
        const QImage image = scene->grab();
        auto* background = tip->property("background").value<QQuickItem*>();
        ASSERT_NE(background, nullptr);
        // Under the item, on the card colour.
        EXPECT_GE(background->mapToScene(QPointF(0, 0)).y(), target->y() + target->height());
        EXPECT_TRUE(sameColor(inside(image, background, 2), QuickTheme::instance()->card()));
        test::keepForReview(image, dark ? "tooltip-dark" : "tooltip-light");

        QTest::mouseMove(target->window(), QPoint(210, 100));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tip->property("visible").toBool(); }, 10000));
    }
}

TEST_F(StandardControlsQuick, ToolTipWithoutTextNeverShows) {
    scene = load(R"(
        Rectangle {
            width: 120; height: 60
            Rectangle {
                objectName: 'target'
                width: 60; height: 24
                HoverHandler { id: hover }
                HoverTip { text: ''; hovered: hover.hovered }
            }
        })");
    ASSERT_TRUE(scene);
    scene->grab();
    QQuickItem* target = test::findItem(scene->root(), "target");
    ASSERT_NE(target, nullptr);
    QObject* tip = target->findChild<QObject*>("hoverTip");
    ASSERT_NE(tip, nullptr);
    QTest::mouseMove(target->window(), QPoint(30, 12));
    // Past the delay: still nothing.
    QTest::qWait(1000);
    EXPECT_FALSE(tip->property("visible").toBool());
}

}  // namespace
}  // namespace pontil
