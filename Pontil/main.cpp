// The program: picks the platform's forms, builds the application model and
// shows the tray icon.
#include <QApplication>
#include <QPointer>

#include "Pontil/AppScenes.h"
#include "Pontil/core/AppModel.h"
#include "Pontil/platform/Log.h"
#include "Pontil/platform/linux/LinuxHostInfo.h"
#include "Pontil/platform/linux/QtFileDialog.h"
#include "Pontil/platform/linux/QtImageReader.h"
#include "Pontil/platform/linux/QtMainQueue.h"
#include "Pontil/platform/linux/X11HotKeys.h"
#include "Pontil/platform/linux/XdgPaths.h"
#include "Pontil/ui/qml/MarkImages.h"
#include "PontilKit/WorkerPool.h"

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
    env.hotKeys = pontil::X11HotKeys::forDesktop();
    auto panel = std::make_shared<pontil::MenuBarPanel>();
    env.panel = panel;
    auto model = pontil::AppModel::create(env);
    // Headless there is no panel to show a start failure; the log has it.
    model->error.observe([](const std::optional<std::string>& error) {
        if (error) pontil::Log("link").error(*error);
    });

    pontil::AppScenes scenes(model);
    // The hot key and the tray icon toggle the same panel window.
    panel->setOwner([owner = QPointer<pontil::AppScenes>(&scenes)] {
        if (owner) owner->togglePanel();
    });
    scenes.showStatusItem();
    return app.exec();
}
