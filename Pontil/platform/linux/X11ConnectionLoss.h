#pragma once
// Xlib's I/O error handler is one for the whole process, and the one before
// ours (Xlib's own, or Qt's, which calls it) ends the process. A connection
// of this layer's registered here dies quietly instead; any other is handed
// on to that earlier handler.

typedef struct _XDisplay Display;

namespace pontil::x11 {

// Lets `display`'s loss be quiet; installs the handler on first use.
void keepQuietOnLoss(Display* display);
// After XCloseDisplay, which may still meet the loss.
void forgetConnection(Display* display);

}  // namespace pontil::x11
