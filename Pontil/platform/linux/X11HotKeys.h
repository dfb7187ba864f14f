#pragma once

#include <QAbstractNativeEventFilter>
#include <map>
#include <memory>
#include <vector>

#include "Pontil/platform/HotKeys.h"

struct xcb_connection_t;
struct _XDisplay;

namespace pontil {

// Hot keys as passive grabs of control+alt+letter on the X11 root window,
// made on Qt's own XCB connection so the presses arrive among Qt's events;
// a native event filter picks them out. Each key is grabbed four times, also
// with NumLock, CapsLock and both, or it would die while either is on. A
// grab that another client already holds (BadAccess) refuses the key.
//
// Main thread only; needs a QGuiApplication on the xcb platform.
class X11HotKeys final : public HotKeys, private QAbstractNativeEventFilter {
  public:
    // The X11 form on an X11 session; elsewhere (Wayland, offscreen) a form
    // that grabs nothing, after one log line saying so.
    static std::shared_ptr<HotKeys> forDesktop();

    X11HotKeys(xcb_connection_t* connection, _XDisplay* display);
    ~X11HotKeys() override;

    bool grab(int id, uint32_t keysym) override;
    void release(int id) override;

  private:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;
    std::vector<uint16_t> lockCombinations() const;
    void ungrab(uint8_t keycode, const std::vector<uint16_t>& masks);

    xcb_connection_t* connection_;
    _XDisplay* display_;
    uint32_t root_ = 0;
    uint16_t numLock_ = 0;
    // id to keycode of the keys grabbed.
    std::map<int, uint8_t> grabbed_;
};

}  // namespace pontil
