#include "Pontil/ui/qml/PressTime.h"

#include <xcb/xcb.h>

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QInputEvent>
#include <QWindow>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace pontil {

Q_LOGGING_CATEGORY(inputGuardLog, "pontil.inputguard", QtInfoMsg)

namespace {

// How long a press can have waited for a loaded program: longer, and the
// stamp is taken for another clock's.
constexpr qint64 kLongestWait = 60'000;
// The server may read a coarser clock that runs a few ms behind.
constexpr qint64 kCoarseness = 20;

// A button press as XInput 2 sends it (the layout of its wire event):
// `time` at byte 12, `detail` (the button) at 16, `event` (the window) at 24.
constexpr std::uint16_t kXiButtonPress = 4;

template <class T>
T at(const void* event, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const char*>(event) + offset, sizeof value);
    return value;
}

// Takes the presses made in a window before a moment off the X connection
// before Qt reads them. Qt activates a window that takes the keyboard as it
// reads a press in it, before any item sees the press: a click made while
// the window still took no keyboard, read only after it does, would give it
// the keyboard.
class StalePresses final : public QAbstractNativeEventFilter {
  public:
    static StalePresses* instance() {
        static StalePresses* presses = [] {
            auto* x11 =
                qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
            auto* dispatcher = QAbstractEventDispatcher::instance();
            if (!x11 || !x11->connection() || !dispatcher)
                return static_cast<StalePresses*>(nullptr);
            auto* made = new StalePresses(x11->connection());
            dispatcher->installNativeEventFilter(made);
            return made;
        }();
        return presses;
    }

    void before(xcb_window_t window, qint64 moment) { moments_[window] = moment; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        xcb_window_t window = 0;
        std::uint32_t time = 0, button = 0;
        switch (event->response_type & 0x7f) {
            case XCB_BUTTON_PRESS: {
                const auto* press = static_cast<const xcb_button_press_event_t*>(message);
                window = press->event, time = press->time, button = press->detail;
                break;
            }
            case XCB_GE_GENERIC: {
                const auto* generic = static_cast<const xcb_ge_generic_event_t*>(message);
                if (xiOpcode_ == 0 || generic->extension != xiOpcode_ ||
                    generic->event_type != kXiButtonPress)
                    return false;
                time = at<std::uint32_t>(message, 12);
                button = at<std::uint32_t>(message, 16);
                window = at<xcb_window_t>(message, 24);
                break;
            }
            default:
                return false;
        }
        // The wheel scrolls; it gives no keyboard.
        if (button >= 4 && button <= 7) return false;
        const auto found = moments_.find(window);
        return found != moments_.end() && madeBefore(time, found->second);
    }

  private:
    explicit StalePresses(xcb_connection_t* connection) {
        const char name[] = "XInputExtension";
        auto cookie = xcb_query_extension(connection, sizeof name - 1, name);
        if (auto* reply = xcb_query_extension_reply(connection, cookie, nullptr)) {
            if (reply->present) xiOpcode_ = reply->major_opcode;
            std::free(reply);
        }
    }

    std::uint8_t xiOpcode_ = 0;
    std::unordered_map<xcb_window_t, qint64> moments_;
};

}  // namespace

qint64 monotonicNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool madeBefore(quint64 stamp, qint64 moment) {
    // Unstamped: made up by the program or a test, not by a person.
    if (stamp == 0) return false;
    const qint64 now = monotonicNow();
    // How long ago the stamp is, modulo the 32 bits the server counts in.
    const auto ago = qint64(std::int32_t(std::uint32_t(now) - std::uint32_t(stamp)));
    if (ago < -kCoarseness || ago > kLongestWait) return false;
    return now - ago < moment;
}

bool madeBefore(const QInputEvent& event, qint64 moment) {
    return madeBefore(event.timestamp(), moment);
}

void dropPressesBefore(QWindow& window, qint64 moment) {
    if (auto* presses = StalePresses::instance())
        presses->before(xcb_window_t(window.winId()), moment);
}

}  // namespace pontil
