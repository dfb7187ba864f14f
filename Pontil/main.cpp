// The program: hands its URLs to the running instance when there is one;
// else picks the platform's forms, builds the application model, shows the
// tray icon and serves URLs and intents on the session bus.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "Pontil/AppScenes.h"
#include "Pontil/BusIntents.h"
#include "Pontil/comms/CallPanelController.h"
#include "Pontil/comms/qml/CallAudioBridge.h"
#include "Pontil/comms/qml/NotificationShareBridge.h"
#include "Pontil/comms/qml/QuickCallPanel.h"
#include "Pontil/core/AppIntents.h"
#include "Pontil/core/AppModel.h"
#include "Pontil/core/AppUpdater.h"
#include "Pontil/core/RequestWindowController.h"
#include "Pontil/core/ShareInbox.h"
#include "Pontil/core/SharePicker.h"
#include "Pontil/core/UrlRouter.h"
#include "Pontil/core/qml/QuickRequestWindow.h"
#include "Pontil/core/qml/QuickSharePickerWindow.h"
#include "Pontil/media/qml/MediaCards.h"
#include "Pontil/media/qml/QuickTvRemoteWindowController.h"
#include "Pontil/platform/Log.h"
#include "Pontil/platform/MountDomainManager.h"
#include "Pontil/platform/linux/BlueZCentral.h"
#include "Pontil/platform/linux/BluezBluetooth.h"
#include "Pontil/platform/linux/BusNotificationObserver.h"
#include "Pontil/platform/linux/CanberraRinger.h"
#include "Pontil/platform/linux/DesktopNotifications.h"
#include "Pontil/platform/linux/InstanceLock.h"
#include "Pontil/platform/linux/LinuxHostInfo.h"
#include "Pontil/platform/linux/MprisLocalMedia.h"
#include "Pontil/platform/linux/NetworkManagerWifi.h"
#include "Pontil/platform/linux/PulseAudioOutput.h"
#include "Pontil/platform/linux/QtFileDialog.h"
#include "Pontil/platform/linux/QtImageReader.h"
#include "Pontil/platform/linux/QtMainQueue.h"
#include "Pontil/platform/linux/QtPasteboard.h"
#include "Pontil/platform/linux/QuickRenderer.h"
#include "Pontil/platform/linux/RefusalNotice.h"
#include "Pontil/platform/linux/SessionBusAddress.h"
#include "Pontil/platform/linux/SingleInstance.h"
#include "Pontil/platform/linux/UPowerWatch.h"
#include "Pontil/platform/linux/X11HotKeys.h"
#include "Pontil/platform/linux/X11Input.h"
#include "Pontil/platform/linux/X11LateClicks.h"
#include "Pontil/platform/linux/X11ScreenCapture.h"
#include "Pontil/platform/linux/X11WindowState.h"
#include "Pontil/platform/linux/XdgAppCatalog.h"
#include "Pontil/platform/linux/XdgPaths.h"
#include "Pontil/platform/linux/XdgWorkspace.h"
#include "Pontil/screen/qml/QuickRemoteDesktopWindowController.h"
#include "Pontil/screen/qml/QuickScreenWindowController.h"
#include "Pontil/screen/qml/ScreenCards.h"
#include "Pontil/services/qml/FindCardBridge.h"
#include "Pontil/services/qml/QuickFindAlert.h"
#include "Pontil/ui/qml/MarkImages.h"
#include "Pontil/ui/qml/UiModule.h"
#include "PontilKit/base/FileReplace.h"
#include "PontilKit/base/WorkerPool.h"

Q_IMPORT_QML_PLUGIN(Pontil_UiPlugin)
Q_IMPORT_QML_PLUGIN(Pontil_PanelPlugin)
Q_IMPORT_QML_PLUGIN(Pontil_SharePlugin)
Q_IMPORT_QML_PLUGIN(Pontil_ScreenPlugin)
Q_IMPORT_QML_PLUGIN(Pontil_ServicesPlugin)
Q_IMPORT_QML_PLUGIN(Pontil_CommsPlugin)
Q_IMPORT_QML_PLUGIN(Pontil_MediaPlugin)

namespace {

// --help and --version answer here and end, before a display, the session
// bus or the running instance is touched.
std::optional<int> answerAlone(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::printf(
                "Usage: pontil [--settings] [URL...]\n"
                "Links this computer with your phones, computers and TVs on the local network.\n"
                "\n"
                "  URL        a pontil: or tel: link, handed to the running Pontil\n"
                "  --settings open the settings window\n"
                "  --help     show this help and exit\n"
                "  --version  show the version and exit\n");
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("Pontil %s\n", pontil::AppUpdater::builtVersion().c_str());
            return 0;
        }
    }
    return std::nullopt;
}

// Log lines with the checked data folders named as the user knows them.
class ShownPathsSink final : public pontil::LogSink {
  public:
    explicit ShownPathsSink(std::shared_ptr<pontil::LogSink> inner) : inner_(std::move(inner)) {}
    void write(std::string_view category, pontil::LogLevel level,
               std::string_view message) override {
        inner_->write(category, level, pontil::XdgPaths::shown(std::string(message)));
    }

  private:
    std::shared_ptr<pontil::LogSink> inner_;
};

int signalPipe[2] = {-1, -1};

// SIGTERM and SIGINT (the session ending, Ctrl+C) quit as "Quit Pontil"
// does, through the event loop, so everything closes in order.
void quitOnSignals(QObject* owner) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        char byte;
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        pontil::Log("app").info("Quitting on a signal");
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = [](int) {
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (auto answered = answerAlone(argc, argv)) return *answered;
    // A bus started for this program alone would find no other Pontil.
    pontil::SessionBusAddress::neverStartOne();
    pontil::QuickRenderer::prepare();
    QApplication app(argc, argv);
    quitOnSignals(&app);
    QApplication::setApplicationName("Pontil");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(pontil::MarkImages::glyphIcon());
    // A click read after the user turned elsewhere takes no keyboard back.
    pontil::X11LateClicks::ignore();

    // Every argument is a URL to open (the desktop entry passes %U), but
    // "--settings", the entry's Settings action: the settings window, in the
    // running instance when there is one.
    QStringList urls = QApplication::arguments().mid(1);
    const bool settings = urls.removeAll(QStringLiteral("--settings")) > 0;
    pontil::SingleInstance instance;
    QString why;
    switch (instance.claim(urls, &why, settings ? QStringLiteral("settings") : QString())) {
        case pontil::SingleInstance::Claim::forwarded:
            return 0;
        case pontil::SingleInstance::Claim::failed:
            pontil::Log("app").error("Could not reach the running Pontil: " + why.toStdString());
            return 1;
        case pontil::SingleInstance::Claim::alone:
            pontil::Log("app").info("No session bus (" + why.toStdString() +
                                    "); Pontil runs alone");
            break;
        case pontil::SingleInstance::Claim::owner:
            break;
    }
    // One program per user's data folders, also where the bus name cannot
    // tell (another bus, or none): a second one would rewrite the first
    // one's files (the browser bridge's port among them). The files follow
    // $HOME, the bridges' endpoints the home the user database names, so
    // both folders are locked. Taken before anything is written there; a
    // program that cannot take the data folder's runs nothing.
    const pontil::XdgPaths folders;
    auto alreadyRuns = [](const pontil::InstanceLock::Refusal& refusal) {
        const std::string holder =
            refusal.holder ? " (process " + std::to_string(*refusal.holder) + ")" : "";
        pontil::Log("app").error("Pontil already runs for this user" + holder +
                                 ", on another session bus or none; this one ends");
        return 1;
    };
    pontil::InstanceLock::Refusal refusal;
    auto lock = pontil::InstanceLock::take(
        pontil::InstanceLock::fileIn(folders.applicationSupport()), &refusal);
    if (!lock && refusal.held) return alreadyRuns(refusal);
    if (!lock) {
        const std::string why = "Pontil cannot make sure it runs only once for this user (" +
                                refusal.message + "); this one ends";
        pontil::Log("app").error(why);
        pontil::showRefusalNotice(QStringLiteral("Pontil cannot start"), why);
        return 1;
    }
    // The home the user database names may be missing or not the user's to
    // write (an account without a home of its own, a read-only network
    // home): then only the bridges that publish there stay off.
    const auto endpoints = folders.phoneFiles().parent_path();
    std::unique_ptr<pontil::InstanceLock> endpointLock;
    bool publishesEndpoints = true;
    std::error_code notSame;
    if (!std::filesystem::equivalent(endpoints, folders.applicationSupport(), notSame)) {
        pontil::InstanceLock::Refusal refused;
        endpointLock =
            pontil::InstanceLock::take(pontil::InstanceLock::fileIn(endpoints), &refused);
        if (!endpointLock && refused.held) return alreadyRuns(refused);
        if (!endpointLock) {
            pontil::Log("app").error(
                "Phone files in the file manager and the browser companion are off: " +
                refused.message);
            publishesEndpoints = false;
        }
    }
    // From here on every file of the data folders is found in the folders
    // that were checked, through the descriptors the locks hold: another
    // folder put in their place later is never written to.
    pontil::XdgPaths::useCheckedFolder(folders.applicationSupport(), lock->folder());
    if (publishesEndpoints)
        pontil::XdgPaths::useCheckedFolder(endpoints,
                                           endpointLock ? endpointLock->folder() : lock->folder());
    pontil::Log::setProcessSink(std::make_shared<ShownPathsSink>(pontil::Log::processSink()));
    // What the program keeps is the user's alone. The cache folder is
    // checked once as the data folder is, and used by the real name of the
    // folder checked (nothing on the way to it is another user's to
    // change), which the viewers and the browser that open its files can
    // follow; its descriptor stays open. One that cannot serve is not
    // replaced: this run keeps no cache (no icons, album art or temporary
    // files), so nothing of the user's is made in a folder another user
    // chose, and nothing is left behind.
    std::optional<std::filesystem::path> cacheFolder;
    if (auto cache = pontil::openCheckedFolder(folders.uncheckedCaches()); !cache) {
        pontil::Log("app").error(cache.error().description() + "; this run keeps no cache");
    } else {
        // Made in the folder checked, through its descriptor, and private
        // before any part of the program makes them wider.
        for (const char* own : {"AlbumArt", "AppIcons", "NotificationIcons", "Temporary"})
            if (auto made = pontil::makePrivateFolderIn(*cache, own); !made)
                pontil::Log("app").error(made.error().description());
        cacheFolder = pontil::realName("/proc/self/fd/" + std::to_string(*cache));
        pontil::XdgPaths::useCheckedFolder(folders.uncheckedCaches(), *cacheFolder);
    }
    // Where Mesa could draw OpenGL only on the processor, Qt Quick's own
    // software renderer draws the windows for far less.
    if (pontil::QuickRenderer::prefersSoftware(pontil::QuickRenderer::facts())) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        pontil::Log("app").info("Windows are drawn in software: no direct rendering here");
    }

    // Every view of the program, windows made at start among them, is made in
    // this one engine: an engine runs a loader thread for as long as it
    // lives. Declared before all that makes views, so it goes after them.
    QQmlEngine engine;
    pontil::UiModule::prepare(engine);

    auto queue = std::make_shared<pontil::QtMainQueue>();
    // Declared after the queue so it joins first: its jobs post there.
    pontil::WorkerPool workers(2);

    pontil::AppEnvironment env;
    env.main = queue;
    env.publishesEndpoints = publishesEndpoints;
    env.workers = &workers;
    env.defaults = pontil::Defaults::standard();
    if (auto kept = env.defaults->keptInMemory()) pontil::Log("app").error("Settings: " + *kept);
    env.paths = std::make_shared<pontil::XdgPaths>();
    env.host = std::make_shared<pontil::LinuxHostInfo>();
    env.fileDialog = std::make_shared<pontil::QtFileDialog>();
    env.images = std::make_shared<pontil::QtImageReader>();
    env.domains = std::make_shared<pontil::MountDomainManager>(
        env.paths->applicationSupport() / "Files", pontil::MountDomainManager::spawnAndWait,
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) /
            "pontil-files",
        // File managers list GTK's bookmarks as places: the phones show there by name.
        std::filesystem::path(
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString()) /
            "gtk-3.0/bookmarks");
    // The model asks for its request window on first use, which may come
    // while it is being made: the window finds the model when it shows.
    auto modelRef = std::make_shared<std::weak_ptr<pontil::AppModel>>();
    auto requestWindow = std::make_shared<std::weak_ptr<pontil::QuickRequestWindow>>();
    env.makeRequestWindow = [&engine, modelRef, requestWindow] {
        auto window = std::make_shared<pontil::QuickRequestWindow>(
            engine,
            pontil::QuickRequestWindow::modelSource([modelRef] { return modelRef->lock(); }),
            &pontil::X11WindowState::keepFloating, &pontil::X11WindowState::listInSwitcher);
        *requestWindow = window;
        return pontil::RequestWindowController::create(window);
    };
    // A new request flags its window as urgent; the keyboard stays where the
    // user is typing.
    env.requestAttention = [requestWindow] {
        auto window = requestWindow->lock();
        if (window && window->visible()) pontil::X11WindowState::demandAttention(*window->window());
    };
    env.workspace = std::make_shared<pontil::XdgWorkspace>();
    env.pasteboard = std::make_shared<pontil::QtPasteboard>();
    // Call audio over BlueZ and oFono; without a system bus, no controller.
    env.bluetooth = std::make_shared<pontil::BluezBluetooth>(QDBusConnection::systemBus());
    // The nearby search over BlueZ, the phone's hotspot through NetworkManager.
    env.bleCentral = std::make_shared<pontil::BlueZCentral>(QDBusConnection::systemBus());
    env.wifi = std::make_shared<pontil::NetworkManagerWifi>(QDBusConnection::systemBus());
    env.notifications = pontil::DesktopNotifications::forSession();
    // This computer's battery changes from UPower; without it, read again
    // every minute.
    env.power = std::make_shared<pontil::UPowerWatch>(QDBusConnection::systemBus());
    env.notificationObserver = pontil::BusNotificationObserver::forSession(cacheFolder);
    env.apps =
        std::make_shared<pontil::XdgAppCatalog>(pontil::XdgAppCatalog::standardDataFolders());
    env.hotKeys = pontil::X11HotKeys::forDesktop();
    // Made here, on the main thread, whose event loop hears the players' changes.
    env.localMedia = std::make_shared<pontil::MprisLocalMedia>();
    env.input = pontil::X11Input::forDesktop();
    env.screens = pontil::X11ScreenRecorder::forDesktop();
    env.loginItem = std::make_shared<pontil::LoginItem>(pontil::LoginItem::standardFolder(),
                                                        pontil::LoginItem::runningProgram());
    auto panel = std::make_shared<pontil::MenuBarPanel>();
    env.panel = panel;
    // One connection to the sound server for every stream of the program.
    env.sound = std::make_shared<pontil::PulseAudioOutput>(
        std::make_shared<pontil::PulseAudioConnection>());
    // Each feature's views put their window controllers in place of the
    // core's stand-ins, one after another.
    std::vector<std::function<void(pontil::AppComponents&)>> views;
    views.push_back([&engine, main = env.main, defaults = env.defaults,
                     pasteboard = env.pasteboard](pontil::AppComponents& c) {
        c.screenWindow = std::make_shared<pontil::QuickScreenWindowController>(
            engine, c.screen, main, defaults, pasteboard);
    });
    views.push_back([&engine, defaults = env.defaults](pontil::AppComponents& c) {
        c.desktopWindow = std::make_shared<pontil::QuickRemoteDesktopWindowController>(
            engine, c.desktop, defaults);
        // Another computer's screen is asked for at this one's main screen's
        // size in pixels, read when asked (screens come and go).
        c.desktop->mainScreen = []() -> std::optional<pontil::PixelSize> {
            const QScreen* screen = QGuiApplication::primaryScreen();
            if (!screen) return std::nullopt;
            const double scale = screen->devicePixelRatio();
            return pontil::PixelSize{int64_t(screen->size().width() * scale),
                                     int64_t(screen->size().height() * scale)};
        };
    });
    views.push_back([&engine, modelRef, defaults = env.defaults](pontil::AppComponents& c) {
        c.remoteWindow = std::make_shared<pontil::QuickTvRemoteWindowController>(
            engine, [modelRef] { return modelRef->lock(); }, defaults);
    });
    // The call panel floats above the others, on every desktop, and Alt+Tab
    // reaches it, as the taskbar lists it; it finds the model when a call
    // shows.
    views.push_back([&engine, modelRef, main = env.main](pontil::AppComponents& c) {
        auto panels = std::make_shared<pontil::QuickCallPanel>(
            engine, [modelRef] { return modelRef->lock(); }, &pontil::X11WindowState::keepAbove,
            &pontil::X11WindowState::composited);
        c.callPanel = std::make_shared<pontil::CallPanelController>(panels, main);
    });
    // A phone looking for this computer: the alert above the other windows
    // and the theme's alarm sound.
    views.push_back([&engine](pontil::AppComponents& c) {
        c.find->alert = std::make_shared<pontil::QuickFindAlert>(
            engine, &pontil::X11WindowState::keepFloating, &pontil::X11WindowState::listInSwitcher);
        c.find->ringer = std::make_shared<pontil::CanberraRinger>();
    });
    env.customize = [views = std::move(views)](pontil::AppComponents& c) {
        for (const auto& put : views) put(c);
    };
    auto model = pontil::AppModel::create(env);
    *modelRef = model;
    // Headless there is no panel to show a start failure; the log has it.
    model->error.observe([](const std::optional<std::string>& error) {
        if (error) pontil::Log("link").error(*error);
    });

    // Each device's pairing as it changes: a code shows while a pairing is
    // asked either way.
    auto pairing = std::make_shared<std::map<std::string, std::string>>();
    model->devices.observe([pairing](const std::vector<pontil::DeviceState>& list) {
        std::map<std::string, std::string> now;
        for (const auto& device : list) {
            auto state = device.code ? "asked" : device.isPaired ? "paired" : "";
            now[device.id] = state;
            if ((*pairing)[device.id] == state) continue;
            if (device.code) pontil::Log("app").info("Pairing asked with " + device.name);
            if (!device.code && device.isPaired)
                pontil::Log("app").info("Paired with " + device.name);
        }
        *pairing = std::move(now);
    });

    // The cards the features' views bring into the panel.
    pontil::PanelCards cards;
    pontil::NotificationShareBridge::addTo(cards);
    pontil::CallAudioBridge::addTo(cards);
    pontil::FindCardBridge::addTo(cards);
    cards.add(pontil::ScreenCards::all());
    cards.add(pontil::MediaCards::all());
    pontil::AppScenes scenes(engine, model, std::move(cards));
    // The hot key and the tray icon toggle the same panel window.
    panel->setOwner(
        [owner = QPointer<pontil::AppScenes>(&scenes)] {
            if (owner) owner->togglePanel();
        },
        [owner = QPointer<pontil::AppScenes>(&scenes)](const std::string& card) {
            if (owner) owner->showPanel(QString::fromStdString(card));
        });
    scenes.showStatusItem();

    std::weak_ptr<pontil::AppModel> weak = model;
    // Hand-overs of the "send to" command; the picker window is made on
    // first use.
    auto inbox = pontil::ShareInbox::create(queue, pontil::ShareRequest::inbox(*env.paths),
                                            pontil::ShareInbox::Model::of(model));
    inbox->setPickerFactory([&engine, weak, queue](pontil::ShareInbox& owner) {
        auto deliver = [&owner](const pontil::ShareRequest& request,
                                const pontil::DeviceState& device) { owner.send(request, device); };
        auto picker = std::make_unique<pontil::SharePicker>(
            pontil::SharePicker::Model::of(weak.lock(), deliver), queue);
        picker->setWindow(std::make_shared<pontil::QuickSharePickerWindow>(
            engine, *picker, &pontil::X11WindowState::keepFloating));
        return picker;
    });
    pontil::UrlRouter::Actions actions;
    actions.togglePanel = [&scenes, panel] {
        panel->toggle();
        pontil::Log("app").debug(scenes.panelShown() ? "Panel shown" : "Panel hidden");
    };
    actions.primaryId = [weak]() -> std::optional<std::string> {
        auto self = weak.lock();
        return self ? *self->primaryId : std::nullopt;
    };
    actions.ring = [weak](const std::string& id) {
        if (auto self = weak.lock()) self->ring(id);
    };
    actions.mirror = [weak](const std::string& id) {
        if (auto self = weak.lock()) self->mirror(id);
    };
    actions.shareHandOver = [inbox](const std::string& url) { inbox->open(url); };
    actions.dial = [weak](const std::string& number) {
        if (auto self = weak.lock()) self->dial(number, std::nullopt, std::nullopt);
    };
    pontil::UrlRouter router(queue, std::move(actions));
    auto open = [&router](const QStringList& list) {
        std::vector<std::string> batch;
        for (const auto& url : list) batch.push_back(url.toStdString());
        router.open(std::move(batch));
    };
    instance.onOpen = [open](const QStringList& list) {
        pontil::Log("app").info("Opening " + std::to_string(list.size()) +
                                " URL(s) from another instance");
        open(list);
    };
    instance.onActivate = [] { pontil::Log("app").info("Another instance was started"); };
    // No URL opens a window; the settings window opens by its action name.
    instance.onAction = [&scenes](const QString& action) {
        if (action != QLatin1String("settings")) return false;
        scenes.open(action);
        pontil::Log("app").info("Settings window shown");
        return true;
    };
    if (!urls.isEmpty()) open(urls);
    if (settings) instance.onAction(QStringLiteral("settings"));

    auto temporary = env.paths->caches() / "Temporary";
    auto intents = std::make_shared<pontil::AppIntents>(pontil::AppIntents::of(model), queue,
                                                        &workers, temporary);
    pontil::BusIntents busIntents(intents);
    instance.serve(pontil::BusIntents::kInterface, pontil::BusIntents::introspection(),
                   [&busIntents](const QDBusMessage& call, const QDBusConnection& bus) {
                       busIntents.handle(call, bus);
                   });
    return app.exec();
}
