#pragma once

#include <string>

namespace pontil {

// How the program's Qt Quick windows are drawn. OpenGL pays off only on a
// graphics chip: where Mesa has to draw OpenGL on the processor (an X server
// that offers no direct rendering, such as a virtual one, or software
// rendering asked for), Qt Quick's own software renderer draws the same
// windows for a fraction of the processor time, wake-ups and memory, as it
// repaints only what changed and needs no render thread.
//
// Main thread only.
class QuickRenderer {
  public:
    // Before the application object, before any other thread starts: a
    // window's update request is served on the event loop's next turn
    // instead of after Qt's 5 ms wait, so an animation frame is drawn in
    // the same wake-up as its tick. A value the user set stays. The
    // setting is this program's alone: the programs it starts (a file
    // manager, a browser) draw as their own settings say.
    static void prepare();

    // What the choice is made from.
    struct Facts {
        bool userChose = false;        // QT_QUICK_BACKEND or QSG_RHI_BACKEND is set
        bool x11 = false;              // the windows go to an X server
        bool directRendering = false;  // that server offers DRI3, DRI2 or NV-GLX
        std::string softwareAsked;     // LIBGL_ALWAYS_SOFTWARE as set, if at all
    };

    // True when the software renderer should draw: the user chose no
    // renderer, the windows go to an X server, and Mesa could only draw
    // OpenGL there on the processor (the server offers no direct rendering,
    // or software rendering is asked for). Elsewhere Qt's own choice stands.
    static bool prefersSoftware(const Facts& facts);

    // The facts of this program's display. After the application object.
    static Facts facts();
};

}  // namespace pontil
