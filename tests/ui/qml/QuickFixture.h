#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <memory>

#include "Pontil/ui/qml/QuickTheme.h"
#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/review/OffscreenScene.h"

namespace pontil {

// An engine with the component library, the theme back on light, and
// helpers to render QML and read its pixels.
class QuickFixture : public testing::Test {
  protected:
    void SetUp() override {
        UiModule::prepare(engine);
        QuickTheme::instance()->setAppearance(QuickTheme::Light);
    }
    void TearDown() override { QuickTheme::instance()->setAppearance(QuickTheme::Light); }

    std::unique_ptr<OffscreenScene> load(const QByteArray& body) {
        const QByteArray source = "import QtQuick\nimport Pontil.Ui\n" + body;
        QString error;
        auto scene = OffscreenScene::fromSource(engine, source, &error);
        EXPECT_TRUE(scene) << error.toStdString();
        return scene;
    }

    static QColor pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

    QQmlEngine engine;
};

// Colours compared channel by channel, with a little room for rounding.
inline testing::AssertionResult sameColor(const QColor& actual, const QColor& expected,
                                          int tolerance = 1) {
    auto near = [&](int a, int b) { return std::abs(a - b) <= tolerance; };
    if (near(actual.red(), expected.red()) && near(actual.green(), expected.green()) &&
        near(actual.blue(), expected.blue()) && near(actual.alpha(), expected.alpha()))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << actual.name(QColor::HexArgb).toStdString() << " is not "
                                       << expected.name(QColor::HexArgb).toStdString();
}

}  // namespace pontil
