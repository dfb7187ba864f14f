#pragma once
// A program with the focus on one X display, for the end-to-end tests that
// drive a computer from another: a full-screen window that writes down what
// reaches it ("motion 6,400", "press 1", "key h down") and can show
// coloured patches, which the X server itself repaints when uncovered.
//
// Xlib's macros (Status, Bool, None) break other headers: include this one
// last.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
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

}  // namespace pontil::test
