#include "Pontil/platform/linux/X11HotKeys.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>

#include "Pontil/platform/Log.h"

// Xlib's macros (Status, Bool, None) break Qt's headers: it comes last.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace pontil {

namespace {

constexpr uint16_t kControlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
// The modifiers that decide a press; the lock keys are left out.
constexpr uint16_t kDeciding =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// The modifier bit NumLock sits on (Mod2 on most keyboards).
uint16_t numLockMask(Display* display) {
    uint16_t mask = 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return uint16_t(XCB_MOD_MASK_2);
    KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    for (int modifier = 0; modifier < 8 && numLock; ++modifier)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[modifier * map->max_keypermod + k] == numLock)
                mask = uint16_t(1u << modifier);
    XFreeModifiermap(map);
    return mask ? mask : uint16_t(XCB_MOD_MASK_2);
}

}  // namespace

std::shared_ptr<HotKeys> X11HotKeys::forDesktop() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !x11->display()) {
        Log("app").info("No global hot keys: they need an X11 session");
        return std::make_shared<NoHotKeys>();
    }
    return std::make_shared<X11HotKeys>(x11->connection(), x11->display());
}

X11HotKeys::X11HotKeys(xcb_connection_t* connection, Display* display)
    : connection_(connection), display_(display) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    numLock_ = numLockMask(display_);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKeys::~X11HotKeys() {
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    for (const auto& [id, keycode] : grabbed_) ungrab(keycode, lockCombinations());
    xcb_flush(connection_);
}

std::vector<uint16_t> X11HotKeys::lockCombinations() const {
    return {kControlAlt, uint16_t(kControlAlt | numLock_),
            uint16_t(kControlAlt | XCB_MOD_MASK_LOCK),
            uint16_t(kControlAlt | numLock_ | XCB_MOD_MASK_LOCK)};
}

bool X11HotKeys::grab(int id, uint32_t keysym) {
    auto keycode = uint8_t(XKeysymToKeycode(display_, keysym));
    if (!keycode) return false;
    std::vector<uint16_t> done;
    for (auto masks : lockCombinations()) {
        auto cookie = xcb_grab_key_checked(connection_, 1, root_, masks, keycode,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            // Held by another client: the key stays with it, wholly.
            std::free(error);
            ungrab(keycode, done);
            xcb_flush(connection_);
            return false;
        }
        done.push_back(masks);
    }
    grabbed_[id] = keycode;
    return true;
}

void X11HotKeys::release(int id) {
    auto found = grabbed_.find(id);
    if (found == grabbed_.end()) return;
    ungrab(found->second, lockCombinations());
    grabbed_.erase(found);
    xcb_flush(connection_);
}

void X11HotKeys::ungrab(uint8_t keycode, const std::vector<uint16_t>& masks) {
    for (auto m : masks) xcb_ungrab_key(connection_, keycode, root_, m);
}

bool X11HotKeys::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (press->root != root_ || (press->state & kDeciding) != kControlAlt) return false;
    for (const auto& [id, keycode] : grabbed_) {
        if (keycode != press->detail) continue;
        if (onPressed) onPressed(id);
        return true;
    }
    return false;
}

}  // namespace pontil
