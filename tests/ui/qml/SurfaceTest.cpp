#include <QMetaProperty>

#include "Pontil/ui/qml/QtDrawing.h"
#include "QuickFixture.h"

namespace pontil {
namespace {

class Surfaces : public QuickFixture {};

// A 160 x 80 card at (20, 20) on the window backdrop.
const QByteArray cardScene = R"(
    GlassBackdrop {
        width: 200; height: 120
        Card { x: 20; y: 20; width: 160; height: 80 }
    })";

int brightness(const QColor& c) {
    return c.red() + c.green() + c.blue();
}

TEST_F(Surfaces, CardIsTheCardFillWithAHairlineBorder) {
    auto scene = load(cardScene);
    ASSERT_TRUE(scene);
    const QImage image = scene->grab();
    const QColor card(0xFFFFFF), panel(0xF8F6F1);
    EXPECT_TRUE(sameColor(pixel(image, 100, 60), card));
    EXPECT_TRUE(sameColor(pixel(image, 22, 60), card));   // just inside the border
    EXPECT_TRUE(sameColor(pixel(image, 17, 60), panel));  // just outside it
    EXPECT_TRUE(sameColor(pixel(image, 3, 3), panel));
    // The 1-point border straddles the edge: half a pixel over the card, half
    // over the panel, on all four edges; darker than what lies under it, and
    // faint (8 % of the foreground).
    struct Edge {
        QPoint at;
        QColor under;
    };
    const Edge edges[] = {{{20, 60}, card},   {{19, 60}, panel},  {{179, 60}, card},
                          {{180, 60}, panel}, {{100, 20}, card},  {{100, 19}, panel},
                          {{100, 99}, card},  {{100, 100}, panel}};
    for (const Edge& e : edges) {
        const int b = brightness(pixel(image, e.at.x(), e.at.y()));
        EXPECT_LT(b, brightness(e.under) - 3 * 5) << e.at.x() << "," << e.at.y();
        EXPECT_GT(b, brightness(e.under) - 3 * 25) << e.at.x() << "," << e.at.y();
    }
    // The corner is rounded away: the rectangle's own corner shows the panel.
    EXPECT_TRUE(sameColor(pixel(image, 21, 21), panel));
}

TEST_F(Surfaces, ThemeFlipsBetweenLightAndDark) {
    auto scene = load(cardScene);
    ASSERT_TRUE(scene);
    QuickTheme::instance()->setAppearance(QuickTheme::Dark);
    QImage image = scene->grab();
    EXPECT_TRUE(sameColor(pixel(image, 100, 60), QColor(0x2A2925)));
    EXPECT_TRUE(sameColor(pixel(image, 3, 3), QColor(0x1E1D1A)));
    // On dark, the hairline is light.
    EXPECT_GT(brightness(pixel(image, 20, 60)), brightness(QColor(0x2A2925)));

    QuickTheme::instance()->setAppearance(QuickTheme::Light);
    image = scene->grab();
    EXPECT_TRUE(sameColor(pixel(image, 100, 60), QColor(0xFFFFFF)));
    EXPECT_TRUE(sameColor(pixel(image, 3, 3), QColor(0xF8F6F1)));
}

TEST_F(Surfaces, TintReplacesTheFallbackAndTheBorderStays) {
    auto scene = load(R"(
        Rectangle {
            width: 400; height: 60; color: "white"
            GlassSurface { x: 10; y: 10; width: 80; height: 40; cornerRadius: 8
                           tint: "#ff0000"; fallback: "#00ff00" }
            GlassSurface { x: 110; y: 10; width: 80; height: 40; cornerRadius: 8
                           fallback: "#00ff00" }
            GlassSurface { x: 210; y: 10; width: 80; height: 40; cornerRadius: 8 }
            GlassSurface { x: 310; y: 10; width: 80; height: 40; cornerRadius: 8
                           fallback: Theme.gold }
        })");
    ASSERT_TRUE(scene);
    const QImage image = scene->grab();
    EXPECT_TRUE(sameColor(pixel(image, 50, 30), QColor(0xFF0000)));
    EXPECT_TRUE(sameColor(pixel(image, 150, 30), QColor(0x00FF00)));
    EXPECT_TRUE(sameColor(pixel(image, 250, 30), QColor(0xFFFFFF)));  // Theme.card
    // Gold runs from the top-left corner to the bottom-right one.
    const QColor topLeft = pixel(image, 313, 13), middle = pixel(image, 350, 30),
                 bottomRight = pixel(image, 387, 47);
    EXPECT_GT(topLeft.green(), middle.green());
    EXPECT_GT(middle.green(), bottomRight.green());
    EXPECT_NEAR(middle.red(), (0xF6 + 0xBB) / 2, 6);
    // Every variant has its hairline (the mid-left edge pixel is darker than
    // the fill beside it).
    for (int x : {10, 110, 210}) {
        EXPECT_LT(brightness(pixel(image, x, 30)), brightness(pixel(image, x + 3, 30))) << x;
        EXPECT_LT(brightness(pixel(image, x - 1, 30)), brightness(QColor(Qt::white))) << x;
    }
}

TEST_F(Surfaces, CardPaddingInsetsTheContent) {
    auto scene = load(R"(
        Row {
            Card { objectName: "tight"; Rectangle { implicitWidth: 100; implicitHeight: 40 } }
            Card { objectName: "roomy"; padding: 14
                   Rectangle { implicitWidth: 100; implicitHeight: 40 } }
        })");
    ASSERT_TRUE(scene);
    auto size = [&](const char* name) {
        QObject* o = scene->root()->findChild<QObject*>(QLatin1String(name));
        return QSizeF(o->property("width").toReal(), o->property("height").toReal());
    };
    EXPECT_EQ(size("tight"), QSizeF(100, 40));  // the surface sits right round the content
    EXPECT_EQ(size("roomy"), QSizeF(128, 68));
    QObject* roomy = scene->root()->findChild<QObject*>(QStringLiteral("roomy"));
    QObject* background = roomy->property("background").value<QObject*>();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->property("cornerRadius").toReal(), 14);
}

TEST_F(Surfaces, ThemePropertiesMatchThePaletteInBothAppearances) {
    auto* theme = QuickTheme::instance();
    struct Case {
        const char* name;
        const Theme::Dynamic* dynamic;
        Rgba (*fixed)(Theme::Appearance);
    };
    const Case cases[] = {
        {"accent", &Theme::accent, nullptr},
        {"accentStrong", &Theme::accentStrong, nullptr},
        {"onAccent", &Theme::onAccent, nullptr},
        {"tint", &Theme::tint, nullptr},
        {"ok", &Theme::ok, nullptr},
        {"okTint", &Theme::okTint, nullptr},
        {"warn", &Theme::warn, nullptr},
        {"panel", &Theme::panel, nullptr},
        {"card", &Theme::card, nullptr},
        {"thumb", &Theme::thumb, nullptr},
        {"track", &Theme::track, nullptr},
        {"device", &Theme::device, nullptr},
        {"screen", &Theme::screen, nullptr},
        {"border", nullptr, &Theme::border},
        {"dash", nullptr, &Theme::dash},
        {"primary", nullptr, &Theme::primary},
        {"secondary", nullptr, &Theme::secondary},
    };
    for (auto [qml, model] : {std::pair{QuickTheme::Light, Theme::Appearance::light},
                              std::pair{QuickTheme::Dark, Theme::Appearance::dark}}) {
        theme->setAppearance(qml);
        for (const Case& c : cases) {
            const Rgba want = c.dynamic ? c.dynamic->resolve(model) : c.fixed(model);
            EXPECT_EQ(theme->property(c.name).value<QColor>(), QtDrawing::color(want))
                << c.name << (qml == QuickTheme::Dark ? " dark" : " light");
        }
        auto* gold = theme->property("gold").value<LinearFill*>();
        ASSERT_NE(gold, nullptr);
        EXPECT_EQ(gold->gradient(), Theme::gold());
    }
}

}  // namespace
}  // namespace pontil
