#include <QIcon>
#include <QMetaEnum>
#include <QPainter>

#include "Pontil/ui/qml/LucideImage.h"
#include "Pontil/ui/qml/LucideQml.h"
#include "QuickFixture.h"

namespace pontil {
namespace {

QString upperCamel(std::string_view name) {
    QString out;
    for (const QString& part : QString::fromUtf8(name.data(), name.size()).split(QLatin1Char('-')))
        out += part.left(1).toUpper() + part.mid(1);
    return out;
}

TEST(LucideQml, EnumerationNamesEveryIconAtItsIndex) {
    const QMetaEnum e = QMetaEnum::fromType<LucideQml::Icon>();
    ASSERT_EQ(e.keyCount(), Lucide::count);
    for (Lucide icon : Lucide::allCases()) {
        EXPECT_EQ(e.value(icon.index()), icon.index());
        EXPECT_EQ(QString::fromLatin1(e.key(icon.index())), upperCamel(icon.rawValue()));
    }
}

TEST(LucideImage, ImageIsASquareTemplateNamedAfterTheIcon) {
    const QImage image = LucideImage::image(Lucide::arrowLeft, 24, FontWeight::regular, 2);
    EXPECT_EQ(image.size(), QSize(48, 48));
    EXPECT_EQ(image.devicePixelRatio(), 2);
    EXPECT_EQ(image.text(QStringLiteral("Description")), QStringLiteral("arrow-left"));
    // Only black coverage: the view colours it.
    bool drew = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0) continue;
            drew = true;
            ASSERT_TRUE(sameColor(QColor(c.red(), c.green(), c.blue()), Qt::black, 2));
        }
    EXPECT_TRUE(drew);
}

TEST(LucideImage, DrawsNothingWithoutAPainter) {
    EXPECT_FALSE(
        LucideImage::paint(nullptr, QRectF(0, 0, 24, 24), Lucide::play, FontWeight::regular));
    QImage target(24, 24, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    QPainter idle;  // never begun on a device
    EXPECT_FALSE(
        LucideImage::paint(&idle, QRectF(0, 0, 24, 24), Lucide::play, FontWeight::regular));
}

TEST(LucideImage, SolidIconsAreFilledAndOutlinesStayHollow) {
    struct Case {
        Lucide icon;
        QPoint probe;  // in a 48-pixel image (2 pixels per grid unit)
        bool filled;
    };
    const Case cases[] = {
        {Lucide::play, {20, 24}, true},          // inside the triangle
        {Lucide::zap, {24, 24}, true},           // inside the bolt
        {Lucide::pause, {14, 24}, true},         // inside a bar
        {Lucide::circle, {24, 24}, false},       // the middle of the ring
        {Lucide::circlePause, {24, 24}, false},  // between the bars
        {Lucide::circle, {4, 24}, true},         // on the ring itself
    };
    for (const Case& c : cases) {
        const QImage image = LucideImage::image(c.icon, 48, FontWeight::regular);
        const int alpha = image.pixelColor(c.probe).alpha();
        EXPECT_EQ(alpha, c.filled ? 255 : 0) << c.icon.rawValue() << " at " << c.probe.x();
    }
}

// Opaque-ish pixels across the left side of the circle's ring, drawn ten
// pixels to the grid unit.
int ringThickness(int weight) {
    const QImage image = LucideImage::image(Lucide::circle, 240, weight);
    int n = 0;
    for (int x = 0; x < 60; ++x) n += image.pixelColor(x, 120).alpha() >= 128 ? 1 : 0;
    return n;
}

TEST(LucideImage, StrokeWidthFollowsTheWeightAndTheSize) {
    struct Case {
        int weight;
        int pixels;
    };
    const Case cases[] = {
        {FontWeight::light, 15},    {FontWeight::regular, 20}, {FontWeight::medium, 22},
        {FontWeight::semibold, 23}, {FontWeight::bold, 26},    {450, 20},
    };
    for (const Case& c : cases) EXPECT_NEAR(ringThickness(c.weight), c.pixels, 1) << c.weight;
}

TEST(LucideImage, IconDrawsAtAnySize) {
    const QIcon icon = LucideImage::icon(Lucide::play, FontWeight::regular);
    EXPECT_EQ(icon.name(), QStringLiteral("play"));
    for (int side : {16, 64}) {
        const QImage image = icon.pixmap(side, side).toImage();
        ASSERT_EQ(image.width(), side);
        EXPECT_EQ(image.pixelColor(side * 10 / 24, side / 2).alpha(), 255);
        EXPECT_EQ(image.pixelColor(side - 1, 0).alpha(), 0);
    }
}

class LucideIconItem : public QuickFixture {};

TEST_F(LucideIconItem, PlayIsFilledAndCircleIsHollow) {
    auto scene = load(R"(
        Rectangle {
            width: 96; height: 48; color: "white"
            LucideIcon {
                id: play; objectName: "play"; icon: Lucide.Play; size: 48
                // Assistive technology skips it rather than read its file
                // name ("play"): the control around it says what it does.
                property string spoken: play.Accessible.name
                property bool skipped: play.Accessible.ignored
            }
            LucideIcon { x: 48; icon: Lucide.Circle; size: 48 }
        })");
    ASSERT_TRUE(scene);
    const QImage image = scene->grab();
    EXPECT_TRUE(sameColor(pixel(image, 20, 24), Qt::black));       // play: filled
    EXPECT_TRUE(sameColor(pixel(image, 48 + 24, 24), Qt::white));  // circle: hollow
    EXPECT_TRUE(sameColor(pixel(image, 48 + 4, 24), Qt::black));   // its ring

    QObject* play = scene->root()->findChild<QObject*>(QStringLiteral("play"));
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->property("name").toString(), QStringLiteral("play"));
    EXPECT_EQ(play->property("spoken").toString(), QString());
    EXPECT_TRUE(play->property("skipped").toBool());
    EXPECT_EQ(play->property("implicitWidth").toReal(), 48);
    EXPECT_TRUE(play->property("solid").toBool());
    EXPECT_EQ(play->property("lineWidth").toReal(), 2.0);
}

TEST_F(LucideIconItem, FollowsTheThemeUnlessGivenAColour) {
    auto scene = load(R"(
        Rectangle {
            width: 96; height: 48; color: "#808080"
            LucideIcon { icon: Lucide.Play; size: 48 }
            LucideIcon { x: 48; icon: Lucide.Play; size: 48; color: Theme.accent }
        })");
    ASSERT_TRUE(scene);
    QImage image = scene->grab();
    EXPECT_TRUE(sameColor(pixel(image, 20, 24), Qt::black));
    EXPECT_TRUE(sameColor(pixel(image, 68, 24), QColor(0x0086C9)));
    QuickTheme::instance()->setAppearance(QuickTheme::Dark);
    image = scene->grab();
    EXPECT_TRUE(sameColor(pixel(image, 20, 24), Qt::white));
    EXPECT_TRUE(sameColor(pixel(image, 68, 24), QColor(0x3CC8FF)));
}

TEST_F(LucideIconItem, WeightSetsTheLineWidth) {
    auto scene = load(R"(
        Row {
            LucideIcon { objectName: "light"; icon: Lucide.X; weight: Font.Light }
            LucideIcon { objectName: "bold"; icon: Lucide.X; weight: Font.Bold }
            LucideIcon { objectName: "plain"; icon: Lucide.X }
        })");
    ASSERT_TRUE(scene);
    auto width = [&](const char* name) {
        return scene->root()
            ->findChild<QObject*>(QLatin1String(name))
            ->property("lineWidth")
            .toReal();
    };
    EXPECT_EQ(width("light"), 1.5);
    EXPECT_EQ(width("bold"), 2.6);
    EXPECT_EQ(width("plain"), 2.0);
}

TEST_F(LucideIconItem, LabelShowsItsTitleVerbatim) {
    auto scene = load(R"(
        LucideLabel { text: "<b>Send</b> %1"; icon: Lucide.Send })");
    ASSERT_TRUE(scene);
    QObject* title = nullptr;
    for (QObject* child : scene->root()->findChildren<QObject*>())
        if (child->property("textFormat").isValid()) title = child;
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("<b>Send</b> %1"));
    EXPECT_EQ(title->property("textFormat").toInt(), Qt::PlainText);
}

}  // namespace
}  // namespace pontil
