// The avatar view offscreen: initials on the name's colour, or the photo
// filling the circle; light and dark renders kept for review.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QQmlEngine>
#include <QQuickItem>

#include "Pontil/comms/Avatar.h"
#include "Pontil/ui/qml/QuickTheme.h"
#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/review/OffscreenScene.h"
#include "tests/support/QuickItems.h"

namespace pontil {
namespace {

bool near(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor rgb(Rgba c) {
    return QColor(c.red, c.green, c.blue);
}

// A square picture, left half red and right half green, as PNG bytes.
QByteArray photoBytes() {
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < 40; ++y)
        for (int x = 20; x < 40; ++x) image.setPixelColor(x, y, Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class AvatarViewQuick : public ::testing::Test {
  protected:
    void SetUp() override { UiModule::prepare(engine); }
    void TearDown() override { QuickTheme::instance()->setAppearance(QuickTheme::Light); }
    std::unique_ptr<OffscreenScene> load(const QByteArray& body) {
        QString error;
        auto scene = OffscreenScene::fromSource(
            engine, "import QtQuick\nimport Pontil.Comms\n" + body, &error);
        EXPECT_TRUE(scene) << error.toStdString();
        return scene;
    }
    QQuickItem* named(OffscreenScene& scene, const char* name) {
        return test::findItem(scene.root(), QString::fromLatin1(name));
    }

    QQmlEngine engine;
};

TEST_F(AvatarViewQuick, InitialsInWhiteOnTheNamesColourInBothAppearances) {
    for (bool dark : {false, true}) {
        QuickTheme::instance()->setAppearance(dark ? QuickTheme::Dark : QuickTheme::Light);
        auto scene = load(R"(Avatar { name: "John Smith"; size: 48 })");
        ASSERT_TRUE(scene);
        const QImage image = scene->grab();
        ASSERT_EQ(image.width(), 48);
        QQuickItem* initials = named(*scene, "avatarInitials");
        ASSERT_TRUE(initials);
        EXPECT_EQ(initials->property("text").toString(), "JS");
        EXPECT_EQ(initials->property("color").value<QColor>(), QColor(Qt::white));
        EXPECT_NEAR(initials->property("font").value<QFont>().pixelSize(), 48 * 0.38, 1);
        EXPECT_FALSE(named(*scene, "avatarPhoto")->isVisible());

        const auto tint = Avatar::tint(Avatar::color("John Smith"), dark);
        // Near the top and the bottom of the circle, clear of the letters.
        EXPECT_TRUE(near(image.pixelColor(24, 3), rgb(tint.top), 12));
        EXPECT_TRUE(near(image.pixelColor(24, 45), rgb(tint.bottom), 12));
        // The corners are outside the circle.
        EXPECT_FALSE(near(image.pixelColor(1, 1), rgb(tint.top), 40));
        // Somewhere in the middle the white letters are drawn.
        bool white = false;
        for (int x = 8; x < 40 && !white; ++x) white = near(image.pixelColor(x, 24), Qt::white, 30);
        EXPECT_TRUE(white);
        test::keepForReview(image, dark ? "avatar-initials-dark" : "avatar-initials-light");
    }
}

TEST_F(AvatarViewQuick, APhotoFillsTheCircleAndAnUndecodableOneFallsBack) {
    auto scene = load(R"(Avatar { size: 48; name: "Ann" })");
    ASSERT_TRUE(scene);
    scene->root()->setProperty("photo", photoBytes());
    const QImage image = scene->grab();
    EXPECT_TRUE(named(*scene, "avatarPhoto")->isVisible());
    EXPECT_FALSE(named(*scene, "avatarDisc")->isVisible());
    EXPECT_TRUE(near(image.pixelColor(10, 24), Qt::red));
    EXPECT_TRUE(near(image.pixelColor(38, 24), Qt::green));
    EXPECT_FALSE(near(image.pixelColor(1, 1), Qt::red, 60)) << "clipped to the circle";
    test::keepForReview(image, "avatar-photo");

    scene->root()->setProperty("photo", QByteArray("not an image"));
    scene->grab();
    EXPECT_FALSE(named(*scene, "avatarPhoto")->isVisible());
    EXPECT_TRUE(named(*scene, "avatarDisc")->isVisible());
}

TEST_F(AvatarViewQuick, NoLetterGivesTheHashSign) {
    auto scene = load(R"(Avatar { name: "+1 555 0100" })");
    ASSERT_TRUE(scene);
    scene->grab();
    EXPECT_EQ(scene->root()->width(), 36);
    EXPECT_EQ(named(*scene, "avatarInitials")->property("text").toString(), "#");
}

}  // namespace
}  // namespace pontil
