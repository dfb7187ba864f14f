#pragma once

namespace pontil {

// Qt's X11 plug-in asks the window manager to activate a window of ours
// for every mouse press on it that it reads while another window has the
// keyboard, however old the press. A program that reads a click late (busy,
// or on a loaded machine) would so take the keyboard back after the user
// turned to another window, and the user's typing would land in ours: a
// window a device brought up (the request window, the call panel) would
// take keys meant for another program, Return among them.
//
// A press the program reads after the window manager made another window
// active since the press's own time is dropped, with its release: the
// window asks for nothing and its controls act on nothing. The window
// stays as it was, for the user to click again. A press the window manager
// answered by activating the window, or that nothing came after, passes as
// before, so a click still gives a window the keyboard.
struct X11LateClicks {
    // For every window of the program, once per program, on the main thread
    // after the application object is made; nothing without an X11 display.
    static void ignore();
};

}  // namespace pontil
