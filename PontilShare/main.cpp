// pontil-share: the "send to" command. Gathers the files, web addresses
// and texts given on its command line (and data on standard input) into a
// hand-over record, hands "pontil://share/<UUID>" to Pontil over the session
// bus (which starts Pontil when none runs) and ends: status 0 once Pontil
// has the URL, 1 when nothing was gathered (no record) or the hand-over
// failed (the record stays for Pontil to take later). With a display it
// shows the "Sending with Pontil" sheet meanwhile, closed 0.6 s after the
// hand-over.
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Pontil/platform/linux/RefusalNotice.h"
#include "Pontil/platform/linux/SessionBusAddress.h"
#include "Pontil/platform/linux/SingleInstance.h"
#include "Pontil/platform/linux/XdgPaths.h"
#include "Pontil/ui/qml/DesktopAppearance.h"
#include "Pontil/ui/qml/UiModule.h"
#include "PontilKit/base/FileReplace.h"
#include "PontilShare/ShareCommand.h"

Q_IMPORT_QML_PLUGIN(Pontil_UiPlugin)

namespace {

using namespace pontil;
using namespace std::chrono_literals;

std::optional<std::string> environment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The application's data folder, as the checked folder's name.
struct DataFolder final : Paths {
    explicit DataFolder(std::filesystem::path held) : held_(std::move(held)) {}
    std::filesystem::path applicationSupport() const override { return held_; }
    std::filesystem::path caches() const override { return {}; }
    std::filesystem::path downloads() const override { return {}; }
    std::filesystem::path phoneFiles() const override { return {}; }
    std::filesystem::path held_;
};

// `text` with the name `from` (a folder, at the start of a path) put as `to`.
std::string renamed(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from + "/"); at != std::string::npos;
         at = text.find(from + "/", at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A desktop to show the sheet on: an X or Wayland display, and not Qt's
// offscreen platform.
bool hasDisplay() {
    auto platform = environment("QT_QPA_PLATFORM");
    if (platform && *platform == "offscreen") return false;
    auto x = environment("DISPLAY"), wayland = environment("WAYLAND_DISPLAY");
    return (x && !x->empty()) || (wayland && !wayland->empty());
}

// The sheet, when there is a display.
std::unique_ptr<QQuickWindow> showSheet(QQmlEngine& engine) {
    QQmlComponent component(&engine);
    component.setData("import Pontil.SendTo\nSendingView {}\n",
                      QUrl(QStringLiteral("qrc:/pontil-share.qml")));
    auto* view = qobject_cast<QQuickItem*>(component.create());
    if (!view) {
        std::fprintf(stderr, "pontil-share: %s\n", qPrintable(component.errorString()));
        return nullptr;
    }
    auto window = std::make_unique<QQuickWindow>();
    window->setTitle(QStringLiteral("Pontil"));
    window->setFlags(Qt::Dialog);
    window->resize(int(view->width()), int(view->height()));
    window->setMinimumSize(window->size());
    window->setMaximumSize(window->size());
    view->setParentItem(window->contentItem());
    window->show();
    return window;
}

// Saves the record and hands its URL to Pontil; `done` gets the exit status.
void handOver(const ShareRequest& request, const std::filesystem::path& inbox,
              std::function<std::string(std::string)> shown, std::function<void(int)> done) {
    if (request.isEmpty()) {
        std::fputs("pontil-share: nothing to send\n", stderr);
        return done(1);
    }
    std::string url;
    try {
        url = request.save(inbox);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pontil-share: could not write the hand-over: %s\n",
                     shown(e.what()).c_str());
        return done(1);
    }
    auto bus = QDBusConnection::sessionBus();
    // Without a bus the call would never be answered, not even with an error.
    if (!bus.isConnected()) {
        std::fprintf(stderr, "pontil-share: could not reach Pontil: no session bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return done(1);
    }
    auto call =
        QDBusMessage::createMethodCall(SingleInstance::kService, SingleInstance::kPath,
                                       SingleInstance::kApplication, QStringLiteral("Open"));
    call << QStringList{QString::fromStdString(url)} << QVariantMap{};
    // Long enough for the bus to start Pontil first.
    auto* pending =
        new QDBusPendingCallWatcher(bus.asyncCall(call, 120000), QCoreApplication::instance());
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, pending,
                     [done, url](QDBusPendingCallWatcher* reply) {
                         reply->deleteLater();
                         if (reply->isError()) {
                             std::fprintf(stderr, "pontil-share: could not reach Pontil: %s\n",
                                          qPrintable(reply->error().message()));
                             return done(1);
                         }
                         done(0);
                     });
}

}  // namespace

int main(int argc, char** argv) {
    // A bus started here would start a second Pontil beside the user's.
    SessionBusAddress::neverStartOne();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(ShareCommand::kUsage.data(), stdout);
        return 0;
    }
    std::string why;
    auto items = ShareCommand::parse(arguments, &why);
    if (!items) {
        std::fprintf(stderr, "pontil-share: %s\n%s", why.c_str(), ShareCommand::kUsage.data());
        return 2;
    }

    // The data folder is opened and checked once, as the application checks
    // it; everything is written through the descriptor's name, so another
    // folder put in its place later gets nothing.
    const auto spelt = XdgPaths::applicationSupport(environment);
    auto checked = openCheckedFolder(spelt);
    if (!checked) {
        const std::string why = checked.error().description();
        std::fprintf(stderr, "pontil-share: could not write the hand-over: %s\n", why.c_str());
        // Started by a file manager, nobody reads the output.
        QCoreApplication app(argc, argv);
        showRefusalNotice(QStringLiteral("Pontil cannot send"),
                          "Nothing was sent: Pontil's data folder cannot be used (" + why + ").");
        return 1;
    }
    const std::filesystem::path held = "/proc/self/fd/" + std::to_string(*checked);
    auto shown = [&](std::string text) { return renamed(std::move(text), held, spelt); };

    const bool sheet = hasDisplay();
    std::unique_ptr<QCoreApplication> app;
    if (sheet)
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pontil"));
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    if (sheet) {
        engine = std::make_unique<QQmlEngine>();
        UiModule::prepare(*engine);
        DesktopAppearance::followInTheme(app.get());
        window = showSheet(*engine);
    }

    const auto inbox = ShareRequest::inbox(DataFolder(held));
    // Copies may take a while: off the main thread, so the sheet draws.
    std::thread gathering([&] {
        std::vector<std::string> skipped;
        auto request = ShareCollector(inbox).collect(*items, STDIN_FILENO, &skipped);
        // The record names each kept file where the folder really is: the
        // application takes only files inside the folder it checked.
        for (auto& file : request.files) file = realName(file);
        QMetaObject::invokeMethod(app.get(), [&, request, skipped] {
            for (const auto& line : skipped)
                std::fprintf(stderr, "pontil-share: left out %s\n", shown(line).c_str());
            handOver(request, inbox, shown, [&](int status) {
                if (status != 0 || !window) return QCoreApplication::exit(status);
                QTimer::singleShot(600ms, app.get(), [] { QCoreApplication::exit(0); });
            });
        });
    });
    int status = app->exec();
    gathering.join();
    return status;
}
