#pragma once
// The real menu panel over a real model, offscreen, as the panel and card
// suites show it: `view` and `scene` are the fixture's own, kept by it.

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <memory>

#include "Pontil/core/AppModel.h"
#include "Pontil/core/qml/PanelCards.h"
#include "Pontil/panel/qml/MenuPanelView.h"
#include "Pontil/ui/qml/QuickTheme.h"
#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/review/OffscreenScene.h"

namespace pontil::test {

// Shows the panel over `model` with `cards` as the features' cards. Use
// with ASSERT_NO_FATAL_FAILURE.
inline void showPanel(QQmlEngine& engine, const std::shared_ptr<AppModel>& model, PanelCards cards,
                      std::unique_ptr<MenuPanelView>& view,
                      std::unique_ptr<OffscreenScene>& scene) {
    MenuPanelView::Actions actions;
    actions.cards = std::move(cards);
    view = std::make_unique<MenuPanelView>(model, std::move(actions));
    UiModule::prepare(engine);
    engine.rootContext()->setContextProperty("panelView", view.get());
    QString error;
    scene = OffscreenScene::fromSource(engine,
                                       "import QtQuick\nimport Pontil.Panel\n"
                                       "MenuPanel { view: panelView; fitsWindow: false }",
                                       &error);
    ASSERT_TRUE(scene) << error.toStdString();
}

// The scene before the view it binds to, and the light look back for the
// next test.
inline void closePanel(std::unique_ptr<MenuPanelView>& view,
                       std::unique_ptr<OffscreenScene>& scene) {
    QuickTheme::instance()->setAppearance(QuickTheme::Light);
    scene.reset();
    view.reset();
}

}  // namespace pontil::test
