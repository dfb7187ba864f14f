#include "Pontil/platform/linux/X11WindowState.h"

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <string>
#include <vector>

// Xlib defines names Qt uses (None, Status, Bool): it comes after Qt.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pontil {

namespace {

constexpr unsigned long kAllDesktops = 0xFFFFFFFF;

Display* display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

void sendToRoot(Display* d, Window w, Atom type, std::vector<long> data) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    for (size_t i = 0; i < data.size() && i < 5; ++i) e.xclient.data.l[i] = data[i];
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
}

// Before the window is mapped the window manager reads its properties (Qt
// keeps states it does not know when it maps the window); once mapped, the
// window manager owns them and takes requests instead (EWMH).
void apply(QWindow& window, const std::vector<const char*>& states, bool allDesktops,
           bool add = true) {
    Display* d = display();
    if (!d) return;
    const Window w = Window(window.winId());
    const Atom netState = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom netDesktop = XInternAtom(d, "_NET_WM_DESKTOP", False);
    if (window.isVisible()) {
        for (const char* name : states)
            // 1: add, 0: remove; 1: a normal application asks.
            sendToRoot(d, w, netState, {add ? 1 : 0, long(XInternAtom(d, name, False)), 0, 1});
        if (allDesktops) sendToRoot(d, w, netDesktop, {long(kAllDesktops), 1});
        XFlush(d);
        return;
    }

    std::vector<Atom> atoms;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, netState, 0, 1024, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (type == XA_ATOM && format == 32) {
            auto* existing = reinterpret_cast<Atom*>(data);
            atoms.assign(existing, existing + count);
        }
        XFree(data);
    }
    for (const char* name : states) {
        const Atom atom = XInternAtom(d, name, False);
        const auto at = std::find(atoms.begin(), atoms.end(), atom);
        if (add && at == atoms.end()) atoms.push_back(atom);
        if (!add && at != atoms.end()) atoms.erase(at);
    }
    XChangeProperty(d, w, netState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms.data()), int(atoms.size()));
    if (allDesktops) {
        unsigned long desktop = kAllDesktops;
        XChangeProperty(d, w, netDesktop, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&desktop), 1);
    }
    XFlush(d);
}

}  // namespace

void X11WindowState::keepOffTaskbar(QWindow& window) {
    apply(window, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}, false);
}

void X11WindowState::keepFloating(QWindow& window) {
    apply(window,
          {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE",
           "_NET_WM_STATE_STICKY"},
          true);
}

void X11WindowState::listInSwitcher(QWindow& window) {
    apply(window, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}, false, false);
}

void X11WindowState::keepAbove(QWindow& window) {
    apply(window, {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY"}, true);
}

void X11WindowState::keepBelow(QWindow& window) {
    apply(window,
          {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_BELOW",
           "_NET_WM_STATE_STICKY"},
          true);
}

bool X11WindowState::pointerButtonHeld() {
    Display* d = display();
    if (!d) return false;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rootX, &rootY, &x, &y, &mask))
        return false;
    return (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
}

void X11WindowState::demandAttention(QWindow& window) {
    Display* d = display();
    if (!d) return;
    const Window w = Window(window.winId());
    XWMHints* hints = XGetWMHints(d, w);
    XWMHints fresh{};
    XWMHints* use = hints ? hints : &fresh;
    use->flags |= XUrgencyHint;
    XSetWMHints(d, w, use);
    if (hints) XFree(hints);
    apply(window, {"_NET_WM_STATE_DEMANDS_ATTENTION"}, false);
}

bool X11WindowState::composited() {
    Display* d = display();
    if (!d) return true;
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    return XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False)) != None;
}

std::optional<quint64> X11WindowState::serverTime() {
    Display* shared = display();
    if (!shared) return std::nullopt;
    // The server answers with an event, on a connection of its own: on the
    // program's connection Qt's reader would take it.
    Display* d = XOpenDisplay(DisplayString(shared));
    if (!d) return std::nullopt;
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const Window w = XCreateWindow(d, DefaultRootWindow(d), -1, -1, 1, 1, 0, 0, InputOnly,
                                   CopyFromParent, CWEventMask, &attributes);
    const Atom stamp = XInternAtom(d, "_PONTIL_TIME", False);
    XChangeProperty(d, w, stamp, XA_CARDINAL, 32, PropModeAppend, nullptr, 0);
    XEvent e{};
    XWindowEvent(d, w, PropertyChangeMask, &e);
    const quint64 time = e.xproperty.time;
    XCloseDisplay(d);
    return time;
}

}  // namespace pontil
