// The program: picks the platform's forms, builds the application model and
// shows the tray icon.
#include <QApplication>
#include <QtQml/QQmlExtensionPlugin>

#include "Pontil/AppScenes.h"
#include "Pontil/core/AppModel.h"
#include "Pontil/core/RequestWindowController.h"
#include "Pontil/core/qml/QuickRequestWindow.h"
#include "Pontil/platform/Log.h"
#include "Pontil/platform/linux/LinuxHostInfo.h"
#include "Pontil/platform/linux/QtFileDialog.h"
#include "Pontil/platform/linux/QtImageReader.h"
#include "Pontil/platform/linux/QtMainQueue.h"
#include "Pontil/platform/linux/X11WindowState.h"
#include "Pontil/platform/linux/XdgPaths.h"
#include "Pontil/ui/qml/MarkImages.h"
#include "PontilKit/WorkerPool.h"

Q_IMPORT_QML_PLUGIN(Pontil_UiPlugin)

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pontil");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(pontil::MarkImages::glyphIcon());

    auto queue = std::make_shared<pontil::QtMainQueue>();
    // Declared after the queue so it joins first: its jobs post there.
    pontil::WorkerPool workers(2);

    pontil::AppEnvironment env;
    env.main = queue;
    env.workers = &workers;
    env.defaults = pontil::Defaults::standard();
    env.paths = std::make_shared<pontil::XdgPaths>();
    env.host = std::make_shared<pontil::LinuxHostInfo>();
    env.fileDialog = std::make_shared<pontil::QtFileDialog>();
    env.images = std::make_shared<pontil::QtImageReader>();
    // The model asks for its request window on first use, which may come
    // while it is being made: the window finds the model when it shows.
    auto modelRef = std::make_shared<std::weak_ptr<pontil::AppModel>>();
    env.makeRequestWindow = [modelRef] {
        auto window = std::make_shared<pontil::QuickRequestWindow>(
            pontil::QuickRequestWindow::modelSource([modelRef] { return modelRef->lock(); }),
            &pontil::X11WindowState::keepFloating);
        return pontil::RequestWindowController::create(window);
    };
    auto model = pontil::AppModel::create(env);
    *modelRef = model;
    // Headless there is no panel to show a start failure; the log has it.
    model->error.observe([](const std::optional<std::string>& error) {
        if (error) pontil::Log("link").error(*error);
    });

    pontil::AppScenes scenes(model);
    scenes.showStatusItem();
    return app.exec();
}
