#pragma once
// A program with the focus on one X display, for the end-to-end tests that
// drive a computer from another: a full-screen window that writes down what
// reaches it ("motion 6,400", "press 1", "key h down") and can show
// coloured patches, which the X server itself repaints when uncovered.
//
// Xlib's macros (Status, Bool, None) break other headers: include this one
// last.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace pontil::test {

class ReaderClient {
  public:
    // How keys are written down: "key h down" (the keysym's name), or
    // "key 43 down 1 H" (the X key code, the state, the keysym's name).
    enum class KeyLines { names, codes };

    // Instead of the whole screen, a window the window manager manages, as
    // a program the user types into: titled, at a place, given the keyboard
    // when the window manager activates it.
    struct Managed {
        std::string title;
        int x = 0, y = 0, width = 0, height = 0;
    };

    // `display` as in DISPLAY (":12").
    explicit ReaderClient(const std::string& display)
        : ReaderClient(XOpenDisplay(display.c_str())) {}
    ReaderClient(const std::string& display, const Managed& managed)
        : ReaderClient(XOpenDisplay(display.c_str()), KeyLines::names, &managed) {}
    // Over a connection already open (null: none), closed with the reader.
    explicit ReaderClient(Display* d, KeyLines keys = KeyLines::names,
                          const Managed* managed = nullptr)
        : d_(d), keys_(keys) {
        if (!d_) return;
        XSetWindowAttributes a{};
        a.override_redirect = managed ? False : True;
        a.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                       PointerMotionMask | StructureNotifyMask;
        width_ = managed ? managed->width : DisplayWidth(d_, DefaultScreen(d_));
        height_ = managed ? managed->height : DisplayHeight(d_, DefaultScreen(d_));
        window_ = XCreateWindow(d_, DefaultRootWindow(d_), managed ? managed->x : 0,
                                managed ? managed->y : 0, unsigned(width_), unsigned(height_), 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWEventMask, &a);
        if (managed) {
            XStoreName(d_, window_, managed->title.c_str());
            XWMHints hints{};
            hints.flags = InputHint;
            hints.input = True;
            XSetWMHints(d_, window_, &hints);
        }
        XMapRaised(d_, window_);
        XEvent e;
        do XNextEvent(d_, &e);
        while (e.type != MapNotify);
        if (!managed) XSetInputFocus(d_, window_, RevertToParent, CurrentTime);
        XSync(d_, False);
    }
    ~ReaderClient() {
        if (d_) XCloseDisplay(d_);
    }
    ReaderClient(const ReaderClient&) = delete;
    ReaderClient& operator=(const ReaderClient&) = delete;
    bool open() const { return d_ != nullptr; }
    Display* display() const { return d_; }
    // Its window's id.
    unsigned long window() const { return window_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Everything that came since the last take().
    std::vector<std::string> read() {
        XSync(d_, False);
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
            char text[64];
            switch (e.type) {
                case MotionNotify:
                    std::snprintf(text, sizeof text, "motion %d,%d", e.xmotion.x_root,
                                  e.xmotion.y_root);
                    break;
                case ButtonPress:
                case ButtonRelease:
                    std::snprintf(text, sizeof text, "%s %u",
                                  e.type == ButtonPress ? "press" : "release", e.xbutton.button);
                    break;
                case KeyPress:
                case KeyRelease: {
                    KeySym sym = NoSymbol;
                    char chars[16];
                    XLookupString(&e.xkey, chars, sizeof chars, &sym, nullptr);
                    const char* name = sym == NoSymbol ? nullptr : XKeysymToString(sym);
                    const char* way = e.type == KeyPress ? "down" : "up";
                    if (keys_ == KeyLines::codes)
                        std::snprintf(text, sizeof text, "key %u %s %u %s", e.xkey.keycode, way,
                                      e.xkey.state, name ? name : "?");
                    else
                        std::snprintf(text, sizeof text, "key %s %s", name ? name : "?", way);
                    break;
                }
                case MappingNotify:
                    XRefreshKeyboardMapping(&e.xmapping);
                    continue;
                default:
                    continue;
            }
            seen_.push_back(text);
        }
        return seen_;
    }
    std::vector<std::string> take() {
        read();
        return std::exchange(seen_, {});
    }
    // What was typed since the last take(), from the key presses' names:
    // letters and digits, space, full stop, Return as a new line.
    std::string typed() {
        std::string text;
        const std::string down = " down";
        for (const auto& line : take()) {
            if (line.rfind("key ", 0) != 0 || line.size() <= 4 + down.size() ||
                line.compare(line.size() - down.size(), down.size(), down) != 0)
                continue;
            const std::string name = line.substr(4, line.size() - 4 - down.size());
            if (name.size() == 1) text += name;
            if (name == "space") text += ' ';
            if (name == "period") text += '.';
            if (name == "Return") text += '\n';
        }
        return text;
    }
    bool saw(const std::string& line) {
        auto seen = read();
        return std::find(seen.begin(), seen.end(), line) != seen.end();
    }
    // Whether another program holds the pointer (a grab).
    bool pointerTaken() {
        const int status = XGrabPointer(d_, window_, False, ButtonPressMask, GrabModeAsync,
                                        GrabModeAsync, 0, 0, CurrentTime);
        if (status == GrabSuccess) XUngrabPointer(d_, CurrentTime);
        XSync(d_, False);
        return status == AlreadyGrabbed;
    }

    // A patch of solid colour (0xRRGGBB on the 24-bit screens the tests
    // run) over the window, later patches above earlier ones; its number.
    size_t addPatch(int x, int y, int width, int height, uint32_t rgb) {
        XSetWindowAttributes a{};
        a.background_pixel = rgb;
        patches_.push_back(XCreateWindow(d_, window_, x, y, unsigned(width), unsigned(height), 0,
                                         CopyFromParent, InputOutput, CopyFromParent, CWBackPixel,
                                         &a));
        XMapWindow(d_, patches_.back());
        XSync(d_, False);
        return patches_.size() - 1;
    }
    // Recolours patches, each one at once (no flush).
    void setPatch(size_t patch, uint32_t rgb) {
        XSetWindowBackground(d_, patches_[patch], rgb);
        XClearWindow(d_, patches_[patch]);
    }
    // Puts the window under every other, so the desktop's windows (a panel
    // opened later) take the clicks over it.
    void lower() {
        XLowerWindow(d_, window_);
        XSync(d_, False);
    }
    // Waits until the server did everything asked so far.
    void sync() { XSync(d_, False); }

  private:
    Display* d_;
    KeyLines keys_ = KeyLines::names;
    Window window_ = 0;
    int width_ = 0, height_ = 0;
    std::vector<Window> patches_;
    std::vector<std::string> seen_;
};

// The keyboard's focus around one window, as another program sees it: the
// active window at each change the window manager makes ("active
// 0x600003"), each request to activate a window that reaches the root
// window ("asked for 0x800004 by 1": 1 an application, 2 a taskbar or
// tool), and each time the window loses or regains the X input focus
// ("focus out", "focus in"), the passing focus of a grab (a switcher's)
// aside. Catches a loss however short, where a look at the active window
// now and then would miss it.
class FocusWatch {
  public:
    // `display` as in DISPLAY (":12").
    FocusWatch(const std::string& display, unsigned long window)
        : d_(XOpenDisplay(display.c_str())), window_(window) {
        if (!d_) return;
        root_ = DefaultRootWindow(d_);
        active_ = XInternAtom(d_, "_NET_ACTIVE_WINDOW", False);
        protocols_ = XInternAtom(d_, "WM_PROTOCOLS", False);
        ping_ = XInternAtom(d_, "_NET_WM_PING", False);
        // Requests to the window manager reach the root window with one of
        // these (Qt's with the first, taskbars' with the second).
        XSelectInput(d_, root_, PropertyChangeMask | StructureNotifyMask | SubstructureNotifyMask);
        XSelectInput(d_, window_, FocusChangeMask);
        XSync(d_, False);
    }
    ~FocusWatch() {
        if (d_) XCloseDisplay(d_);
    }
    FocusWatch(const FocusWatch&) = delete;
    FocusWatch& operator=(const FocusWatch&) = delete;
    bool open() const { return d_ != nullptr; }

    // The lines since the last take, once the window manager has handled
    // every request sent to it before this call (it answers a request for
    // an unmapped window's frame extents after them), so an activation
    // already asked for is in them. With `answering`, a window of a Qt
    // program, first once that program has read and handled everything
    // sent to it before (it answers a ping in order), so whatever it asks
    // for what it read is in them too.
    std::vector<std::string> take(unsigned long answering = 0) {
        if (answering) {
            XEvent ping{};
            ping.xclient.type = ClientMessage;
            ping.xclient.window = answering;
            ping.xclient.message_type = protocols_;
            ping.xclient.format = 32;
            ping.xclient.data.l[0] = long(ping_);
            ping.xclient.data.l[1] = ++pings_;
            ping.xclient.data.l[2] = long(answering);
            XSendEvent(d_, answering, False, NoEventMask, &ping);
            XFlush(d_);
            if (!until([&](const XEvent& e) {
                    return e.type == ClientMessage && e.xclient.message_type == protocols_ &&
                           Atom(e.xclient.data.l[0]) == ping_ && e.xclient.data.l[1] == pings_;
                }))
                lines_.push_back("(the program never answered)");
        }
        XSetWindowAttributes a{};
        a.event_mask = PropertyChangeMask;
        const Window barrier = XCreateWindow(d_, root_, 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                                             CopyFromParent, CWEventMask, &a);
        const Atom extents = XInternAtom(d_, "_NET_FRAME_EXTENTS", False);
        XEvent ask{};
        ask.xclient.type = ClientMessage;
        ask.xclient.window = barrier;
        ask.xclient.message_type = XInternAtom(d_, "_NET_REQUEST_FRAME_EXTENTS", False);
        ask.xclient.format = 32;
        XSendEvent(d_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
        XFlush(d_);
        if (!until([&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == barrier &&
                       e.xproperty.atom == extents;
            }))
            lines_.push_back("(the window manager never answered)");
        XDestroyWindow(d_, barrier);
        XSync(d_, False);
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
            note(e);
        }
        return std::exchange(lines_, {});
    }
    // Whether these lines show the window losing the keyboard, or cannot
    // tell (a program or the window manager never answered).
    bool lost(const std::vector<std::string>& lines) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line == "focus out" || line.rfind("(", 0) == 0 ||
                   (line.rfind("active ", 0) == 0 && line != "active " + hex(window_)) ||
                   (line.rfind("asked for ", 0) == 0 &&
                    line.rfind("asked for " + hex(window_) + " ", 0) != 0);
        });
    }

  private:
    static std::string hex(unsigned long id) {
        char text[24];
        std::snprintf(text, sizeof text, "0x%lx", id);
        return text;
    }
    // Notes events until one `done` says is the one waited for; false if
    // none came within a minute.
    template <typename Done>
    bool until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!XPending(d_)) {
                pollfd wait{ConnectionNumber(d_), POLLIN, 0};
                ::poll(&wait, 1, 100);
                continue;
            }
            XEvent e;
            XNextEvent(d_, &e);
            if (done(e)) return true;
            note(e);
        }
        return false;
    }
    void note(const XEvent& e) {
        if (e.type == ClientMessage && e.xclient.message_type == active_) {
            lines_.push_back("asked for " + hex(e.xclient.window) + " by " +
                             std::to_string(e.xclient.data.l[0]));
            return;
        }
        if (e.type == PropertyNotify && e.xproperty.window == root_ &&
            e.xproperty.atom == active_) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, left = 0;
            unsigned char* data = nullptr;
            unsigned long id = 0;
            if (XGetWindowProperty(d_, root_, active_, 0, 1, False, XA_WINDOW, &type, &format,
                                   &count, &left, &data) == Success &&
                data) {
                if (count == 1) id = *reinterpret_cast<unsigned long*>(data);
                XFree(data);
            }
            lines_.push_back("active " + hex(id));
            return;
        }
        if ((e.type != FocusIn && e.type != FocusOut) || e.xfocus.window != window_) return;
        if (e.xfocus.mode == NotifyGrab || e.xfocus.mode == NotifyUngrab ||
            e.xfocus.detail == NotifyInferior || e.xfocus.detail == NotifyPointer)
            return;
        lines_.push_back(e.type == FocusIn ? "focus in" : "focus out");
    }

    Display* d_;
    unsigned long window_;
    Window root_ = 0;
    Atom active_ = 0, protocols_ = 0, ping_ = 0;
    long pings_ = 0;
    std::vector<std::string> lines_;
};

}  // namespace pontil::test
