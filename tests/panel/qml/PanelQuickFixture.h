#pragma once

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

#include "Pontil/panel/qml/PanelBridge.h"
#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/review/OffscreenScene.h"
#include "tests/panel/RecordingPanelModel.h"
#include "tests/support/QuickItems.h"

namespace pontil {

// An engine with the component library and the panel's views, a recording
// model behind a bridge the views reach as `panelBridge`, and the theme on
// light.
class PanelQuickFixture : public testing::Test {
  protected:
    void SetUp() override {
        UiModule::prepare(engine);
        engine.rootContext()->setContextProperty(QStringLiteral("panelBridge"), &bridge);
        setDark(false);
    }
    void TearDown() override { setDark(false); }

    // The theme's header uses Qt's keywords, which the kit's headers rule
    // out here: the appearance is set as QML would.
    void setDark(bool dark) {
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport Pontil.Ui\nQtObject { property var theme: Theme }",
                          QUrl());
        std::unique_ptr<QObject> holder(component.create());
        ASSERT_TRUE(holder) << component.errorString().toStdString();
        auto* theme = holder->property("theme").value<QObject*>();
        ASSERT_TRUE(theme);
        theme->setProperty("appearance", dark ? 1 : 0);
    }

    std::unique_ptr<OffscreenScene> load(const QByteArray& body) {
        const QByteArray source = "import QtQuick\nimport Pontil.Ui\nimport Pontil.Panel\n" + body;
        QString error;
        auto loaded = OffscreenScene::fromSource(engine, source, &error);
        EXPECT_TRUE(loaded) << error.toStdString();
        return loaded;
    }
    QQuickItem* named(const char* name) {
        // From the window's content: popups sit in its overlay.
        QQuickItem* item =
            test::findItem(scene->root()->window()->contentItem(), QLatin1String(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }
    void click(QQuickItem* item) {
        ASSERT_TRUE(item);
        const QPoint at =
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(item->window(), Qt::LeftButton, {}, at);
    }
    // Keeps a render and reads the scene as a screen reader would.
    void saveForReview(const QString& name) {
        test::keepForReview(scene->grab(), name);
        test::expectAllNamed(scene->root()->window(), name);
    }

    static PanelDevice device(std::string id, std::string name, DeviceType type,
                              PairState state = PairState::paired) {
        PanelDevice d;
        d.id = std::move(id);
        d.name = std::move(name);
        d.type = type;
        d.pairState = state;
        return d;
    }

    QQmlEngine engine;
    test::RecordingPanelModel model;
    PanelBridge bridge{model};
    std::unique_ptr<OffscreenScene> scene;
};

}  // namespace pontil
