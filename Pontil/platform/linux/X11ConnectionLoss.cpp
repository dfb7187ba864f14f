#include "Pontil/platform/linux/X11ConnectionLoss.h"

#include <X11/Xlib.h>

#include <mutex>
#include <set>

namespace pontil::x11 {

namespace {

std::mutex gConnectionsLock;
std::set<Display*> gConnections;
XIOErrorHandler gEarlierHandler = nullptr;

int onAnyIoError(Display* display) {
    {
        std::lock_guard guard(gConnectionsLock);
        if (gConnections.contains(display)) return 0;
    }
    return gEarlierHandler ? gEarlierHandler(display) : 0;
}

}  // namespace

void keepQuietOnLoss(Display* display) {
    static std::once_flag installed;
    std::call_once(installed, [] { gEarlierHandler = XSetIOErrorHandler(&onAnyIoError); });
    std::lock_guard guard(gConnectionsLock);
    gConnections.insert(display);
}

void forgetConnection(Display* display) {
    std::lock_guard guard(gConnectionsLock);
    gConnections.erase(display);
}

}  // namespace pontil::x11
