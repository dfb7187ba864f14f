#include "Pontil/platform/linux/X11LateClicks.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

#include "Pontil/platform/Log.h"
#include "Pontil/platform/linux/X11ConnectionLoss.h"

// Xlib's macros (None, Bool, Status) break Qt's headers: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace pontil {

namespace {

// XInput 2's device events, which Qt reads the pointer from where the
// server offers them.
constexpr uint16_t kXiButtonPress = 4;
constexpr uint16_t kXiButtonRelease = 5;

struct Click {
    bool press = false;
    xcb_window_t window = 0;
    uint32_t button = 0;
    xcb_timestamp_t time = 0;
    // XInput 2 reports a click once for each device it passed (the mouse,
    // then the pointer it drives); none for the core protocol's.
    uint16_t device = 0;
};

// Whether `a` comes after `b` on the server's clock, which wraps.
bool later(uint32_t a, uint32_t b) {
    return int32_t(a - b) > 0;
}

template <typename Value>
Value at(const void* event, size_t offset) {
    Value value = 0;
    std::memcpy(&value, static_cast<const char*>(event) + offset, sizeof value);
    return value;
}

// Watches the window manager's active window on a connection of its own:
// on Qt's, the changes that came after a press wait in Qt's queue behind
// it, where the press cannot see them.
class LateClickFilter final : public QObject, public QAbstractNativeEventFilter {
  public:
    LateClickFilter(Display* watch, int xinput)
        : QObject(qApp),
          watch_(watch),
          root_(DefaultRootWindow(watch)),
          active_(XInternAtom(watch, "_NET_ACTIVE_WINDOW", False)),
          xinput_(xinput),
          notifier_(ConnectionNumber(watch), QSocketNotifier::Read, this) {
        XSelectInput(watch_, root_, PropertyChangeMask);
        XSync(watch_, False);
        // Read as they come, so they never pile up on the server.
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
        qApp->installNativeEventFilter(this);
    }
    ~LateClickFilter() override {
        if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
        notifier_.setEnabled(false);
        XCloseDisplay(watch_);
        x11::forgetConnection(watch_);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto click = read(static_cast<const xcb_generic_event_t*>(message));
        if (!click) return false;
        const std::tuple key{click->window, click->button, click->device};
        if (!click->press) {
            // A dropped press's release goes too: the window saw no press.
            return std::erase(dropped_, key) > 0;
        }
        std::erase(dropped_, key);
        const auto topLevel = activatedBy(*click);
        if (!topLevel || !userMovedOn(*click, *topLevel)) return false;
        Log("app").info("A click read after the user turned to another window was dropped");
        dropped_.push_back(key);
        return true;
    }

  private:
    std::optional<Click> read(const xcb_generic_event_t* event) const {
        const uint8_t kind = event->response_type & 0x7f;
        if (kind == XCB_BUTTON_PRESS || kind == XCB_BUTTON_RELEASE) {
            const auto* button = reinterpret_cast<const xcb_button_press_event_t*>(event);
            return Click{kind == XCB_BUTTON_PRESS, button->event, button->detail, button->time, 0};
        }
        if (kind != XCB_GE_GENERIC || xinput_ == 0) return std::nullopt;
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension != xinput_ ||
            (generic->event_type != kXiButtonPress && generic->event_type != kXiButtonRelease))
            return std::nullopt;
        // A device event: its device at byte 10, its time at 12, the button
        // at 16, the window it was reported on at 24.
        return Click{generic->event_type == kXiButtonPress, at<uint32_t>(event, 24),
                     at<uint32_t>(event, 16), at<uint32_t>(event, 12), at<uint16_t>(event, 10)};
    }

    // The top-level window Qt would ask to activate for this press (by Qt's
    // own rule: not a wheel, not its focus window, a window that takes
    // the focus); none otherwise.
    static std::optional<xcb_window_t> activatedBy(const Click& click) {
        if (click.button >= 4 && click.button <= 7) return std::nullopt;
        for (QWindow* window : QGuiApplication::allWindows()) {
            if (!window->handle() || xcb_window_t(window->winId()) != click.window) continue;
            if (window == QGuiApplication::focusWindow() ||
                (window->flags() & (Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint)) ||
                window->type() == Qt::ToolTip || window->type() == Qt::Popup)
                return std::nullopt;
            QWindow* top = window;
            while (top->parent()) top = top->parent();
            return xcb_window_t(top->winId());
        }
        return std::nullopt;
    }

    // Whether the window manager made another window active after the press
    // (the user turned to it) and it still is. None active is no turn: a
    // window manager names none for a moment as it moves the focus (openbox
    // does, between the window left and the one clicked).
    bool userMovedOn(const Click& click, xcb_window_t topLevel) {
        XSync(watch_, False);
        drain();
        if (!changed_ || !later(lastChange_, click.time)) return false;
        const xcb_window_t now = activeWindow();
        return now != 0 && now != topLevel;
    }

    void drain() {
        while (XPending(watch_)) {
            XEvent event;
            XNextEvent(watch_, &event);
            if (event.type == PropertyNotify && event.xproperty.window == root_ &&
                event.xproperty.atom == active_) {
                lastChange_ = uint32_t(event.xproperty.time);
                changed_ = true;
            }
        }
    }

    xcb_window_t activeWindow() const {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        xcb_window_t found = 0;
        if (XGetWindowProperty(watch_, root_, active_, 0, 1, False, XA_WINDOW, &type, &format,
                               &count, &left, &data) == Success &&
            data) {
            // Xlib hands 32-bit items over as longs.
            if (type == XA_WINDOW && format == 32 && count == 1)
                found = xcb_window_t(*reinterpret_cast<const unsigned long*>(data));
            XFree(data);
        }
        return found;
    }

    Display* watch_;
    Window root_;
    Atom active_;
    int xinput_;
    QSocketNotifier notifier_;
    bool changed_ = false;
    uint32_t lastChange_ = 0;
    // Presses dropped whose releases are still to come.
    std::vector<std::tuple<xcb_window_t, uint32_t, uint16_t>> dropped_;
};

}  // namespace

void X11LateClicks::ignore() {
    static bool installed = false;
    if (installed) return;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display()) return;
    Display* watch = XOpenDisplay(DisplayString(x11->display()));
    if (!watch) return;
    x11::keepQuietOnLoss(watch);
    int xinput = 0, firstEvent = 0, firstError = 0;
    if (!XQueryExtension(watch, "XInputExtension", &xinput, &firstEvent, &firstError)) xinput = 0;
    // Owned by the application, as long as it lives.
    new LateClickFilter(watch, xinput);
    installed = true;
}

}  // namespace pontil
