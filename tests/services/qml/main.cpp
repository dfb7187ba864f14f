// The device services' views render offscreen with the software scene
// graph, so they need no display and run the same on any machine.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>

#include "Pontil/ui/review/OffscreenScene.h"

Q_IMPORT_QML_PLUGIN(Pontil_UiPlugin)
Q_IMPORT_QML_PLUGIN(Pontil_ServicesPlugin)

int main(int argc, char** argv) {
    pontil::OffscreenScene::useSoftwareOffscreen();
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
