// The request window on a real X display, for the tests that look at it
// from outside with the desktop's tools. It shows one pairing request and
// asks for attention as a new request does, and prints "SHOWN <window id>"; with `--shot PATH` it
// saves the whole screen a moment later and prints "SAVED". On SIGUSR1 the first request is
// withdrawn and a second one takes its place in the window, and it prints "NEXT". Each answer
// prints "ANSWER accept" or "ANSWER decline"; with `--queue` the first answer brings the second
// request in the first one's place, as a second phone waiting does, and it prints "NEXT". With
// `--hold` it stops itself (SIGSTOP) as soon as its window is asked to map, before it reads
// anything back, so a test can click as the window maps and resume it with SIGCONT. Each mouse
// press it reads prints "PRESS" before the program's own handling takes it, so a test knows when a
// click made while the probe was held has been read; each key press it reads, a key's repeats
// too, prints "KEY". It runs until it is ended.
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include "Pontil/core/RequestWindowController.h"
#include "Pontil/core/qml/QuickRequestWindow.h"
#include "Pontil/platform/linux/X11LateClicks.h"
#include "Pontil/platform/linux/X11WindowState.h"
#include "Pontil/ui/qml/UiModule.h"

Q_IMPORT_QML_PLUGIN(Pontil_UiPlugin)

namespace {
volatile std::sig_atomic_t nextAsked = 0;

// Installed last, so it sees each event first.
class PressLog final : public QAbstractNativeEventFilter {
  public:
    PressLog() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection) return;
        const char name[] = "XInputExtension";
        auto* reply = xcb_query_extension_reply(
            connection, xcb_query_extension(connection, std::strlen(name), name), nullptr);
        if (reply && reply->present) xinput_ = reply->major_opcode;
        std::free(reply);
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & 0x7f;
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        // XInput 2's ButtonPress is its event type 4.
        if (kind == XCB_BUTTON_PRESS ||
            (kind == XCB_GE_GENERIC && xinput_ && generic->extension == xinput_ &&
             generic->event_type == 4)) {
            std::printf("PRESS\n");
            std::fflush(stdout);
        }
        if (kind == XCB_KEY_PRESS) {
            std::printf("KEY\n");
            std::fflush(stdout);
        }
        return false;
    }

  private:
    uint8_t xinput_ = 0;
};
}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGUSR1, [](int) { nextAsked = 1; });
    QGuiApplication app(argc, argv);
    // As the program does.
    pontil::X11LateClicks::ignore();
    PressLog pressLog;
    app.installNativeEventFilter(&pressLog);
    QQmlEngine engine;
    pontil::UiModule::prepare(engine);
    using pontil::QuickRequestWindow;
    QuickRequestWindow::Source source;
    source.alive = [] { return true; };
    source.prompt = [](const pontil::Request&) {
        return std::optional<QuickRequestWindow::Prompt>(QuickRequestWindow::Prompt{
            "phone", "Ada's Phone",
            QuickRequestWindow::Pairing{"Pair with Ada's Phone?", "Same code on your phone?",
                                        "4F2A 9C1E", false}});
    };
    // Set once the controller is made.
    std::function<void()> answered;
    source.answer = [&answered](const pontil::Request&, bool accepted) {
        std::printf("ANSWER %s\n", accepted ? "accept" : "decline");
        std::fflush(stdout);
        if (answered) answered();
    };
    auto window =
        std::make_shared<QuickRequestWindow>(engine, source, &pontil::X11WindowState::keepFloating);
    auto controller = pontil::RequestWindowController::create(window);
    controller->update({pontil::Request::pairing("phone-1")});
    if (!window->window() || !window->visible()) {
        std::fprintf(stderr, "the request window did not show\n");
        return 1;
    }
    // As the program does when a request comes in while its window shows.
    pontil::X11WindowState::demandAttention(*window->window());
    std::printf("SHOWN %llu\n", static_cast<unsigned long long>(window->window()->winId()));
    std::fflush(stdout);

    const QStringList args = app.arguments();
    bool queued = args.contains(QStringLiteral("--queue"));
    if (queued)
        answered = [&] {
            if (!std::exchange(queued, false)) return;
            // As the model does: the answered request leaves, the waiting one
            // shows in its place.
            QTimer::singleShot(0, [&] {
                controller->update({pontil::Request::pairing("phone-2")});
                std::printf("NEXT\n");
                std::fflush(stdout);
            });
        };
    if (args.contains(QStringLiteral("--hold"))) {
        // The map request goes out now; the window's first events wait.
        if (auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>())
            xcb_flush(x11->connection());
        std::raise(SIGSTOP);
    }
    if (const qsizetype at = args.indexOf(QStringLiteral("--shot"));
        at > 0 && at + 1 < args.size()) {
        // Time for the window manager to frame and stack the window; the
        // picture is for people to look at, nothing is measured from it.
        const QString path = args[at + 1];
        QTimer::singleShot(1500, [path] {
            const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
            std::printf(screen.save(path) ? "SAVED\n" : "NOT SAVED\n");
            std::fflush(stdout);
        });
    }
    QTimer next;
    QObject::connect(&next, &QTimer::timeout, [&] {
        if (!nextAsked) return;
        next.stop();
        controller->update({pontil::Request::pairing("phone-2")});
        std::printf("NEXT\n");
        std::fflush(stdout);
    });
    next.start(20);
    return app.exec();
}
