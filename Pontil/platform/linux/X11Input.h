#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/platform/SystemInput.h"

struct _XDisplay;
class QSocketNotifier;

namespace pontil {

class X11PointerMotion;

// This computer's keyboard and mouse on an X11 display, over a connection
// of its own (so losing it, or a grab on it, touches nothing of Qt's):
// watching is XInput 2 raw events on the root window, with the pointer read
// at each motion; control is a grab of the master pointer and keyboard with
// a blank cursor; warping and replaying go through the core protocol and
// XTEST; posting is XTEST (characters through a spare key code mapped to
// the character's keysym, left mapped until the code is needed again, so a
// slow client still reads the right one). The Qt event loop watches the
// connection's socket.
//
// When the X server goes away, Xlib would end the process; here the
// connection is marked lost instead, `onLost` is told, and every call does
// nothing from then on.
//
// Main thread only; needs a QCoreApplication.
class X11Input final : public SystemInput {
  public:
    // The X11 form on the display Qt's X11 session uses; elsewhere (Wayland,
    // offscreen) a form that does nothing, after one log line saying so.
    static std::shared_ptr<SystemInput> forDesktop();
    // A connection to `display` (":3"); none when it cannot be opened.
    static std::shared_ptr<X11Input> open(const std::string& display);

    ~X11Input() override;
    X11Input(const X11Input&) = delete;
    X11Input& operator=(const X11Input&) = delete;

    bool available() const override;
    std::vector<Rect> monitors() override;
    Rect screen() override;
    std::optional<Point> pointer() override;
    bool watch() override;
    void unwatch() override;
    bool grab() override;
    void ungrab() override;
    void warp(Point to) override;
    void replay(const Event& event) override;
    void postMotion(Point to, uint32_t flags) override;
    void postButton(int button, bool down, long clicks, uint32_t flags) override;
    void postKey(int code, bool down, uint32_t flags) override;
    void postKeysym(uint32_t keysym, bool down) override;
    void type(char32_t character) override;
    std::chrono::milliseconds doubleClickInterval() const override;

    bool lost() const { return lost_; }

  private:
    explicit X11Input(_XDisplay* display);
    // Reads every event Xlib has, from the socket or already queued.
    void drain();
    void drainSoon();
    void dispatch(void* cookie);
    // A key code for `keysym`: its own when the keyboard has one, else a
    // spare one mapped to it.
    int codeFor(uint32_t keysym, bool ownFirst);
    void flush();
    static void onIoError(_XDisplay* display, void* self);

    _XDisplay* display_;
    unsigned long root_ = 0;
    int xiOpcode_ = 0;
    bool xtest_ = false;
    bool xi22_ = false;
    bool lost_ = false;
    bool watching_ = false;
    bool grabbed_ = false;
    bool reportedLost_ = false;
    int masterPointer_ = 0;
    int masterKeyboard_ = 0;
    unsigned long blankCursor_ = 0;
    // Key codes with no keysym, free to map characters to; the least
    // recently used comes first.
    std::vector<int> spare_;
    // What each spare code is mapped to now.
    std::vector<std::pair<int, uint32_t>> mapped_;
    // Raw motion as movement, for relative and absolute devices alike.
    std::unique_ptr<X11PointerMotion> motion_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace pontil
