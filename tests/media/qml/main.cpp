// The media views render offscreen with the software scene graph, so they
// need no display and run the same on any machine; only the video test's
// child runs on the display its parent made.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>

#include "Pontil/ui/review/OffscreenScene.h"

Q_IMPORT_QML_PLUGIN(Pontil_UiPlugin)
Q_IMPORT_QML_PLUGIN(Pontil_MediaPlugin)

int main(int argc, char** argv) {
    // The video test's child draws on a display with OpenGL.
    if (!qEnvironmentVariableIsSet("PONTIL_VIDEO_CLIP"))
        pontil::OffscreenScene::useSoftwareOffscreen();
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
