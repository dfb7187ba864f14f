#pragma once

#include <QtGlobal>
#include <optional>

class QWindow;

namespace pontil {

// Window-manager hints the desktop's taskbar and pager read, for a window
// already made (QWindow::create). A menu-bar application keeps every window
// off the taskbar; the request window also stays above the others and on
// every desktop. Without an X11 display they do nothing. Main thread only.
struct X11WindowState {
    static void keepOffTaskbar(QWindow& window);
    // Off the taskbar and pager, above the others, on every desktop.
    static void keepFloating(QWindow& window);
    // Back on the taskbar and pager, where the window switcher (Alt+Tab)
    // reaches it too: for a floating window once the user may answer it.
    static void listInSwitcher(QWindow& window);
    // Above the others and on every desktop, yet listed as any window is,
    // so the taskbar shows it and the window switcher (Alt+Tab) reaches it:
    // a window the user may turn to from the keyboard.
    static void keepAbove(QWindow& window);
    // Off the taskbar and pager, below the others, on every desktop: a
    // desktop widget.
    static void keepBelow(QWindow& window);
    // Whether a pointer button is down anywhere on the screen, whichever
    // program has the pointer (a drag from the file manager); false
    // without an X11 display.
    static bool pointerButtonHeld();
    // Asks for the user's attention without taking the focus: the urgency
    // hint (which taskbars flash) and the demands-attention state. The
    // window manager clears both once the user turns to the window.
    static void demandAttention(QWindow& window);
    // Whether a compositing manager draws the screen (owns the screen's
    // _NET_WM_CM_S selection): only then do a window's transparent pixels
    // show what lies beneath it; without one they show black. True without
    // an X11 display (a Wayland desktop always composites).
    static bool composited();
    // The X server's time now, as its input events carry it; none without
    // an X11 display.
    static std::optional<quint64> serverTime();
};

}  // namespace pontil
