#include "Pontil/platform/linux/X11Input.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QStyleHints>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <tuple>

#include "Pontil/platform/Log.h"
#include "Pontil/platform/linux/X11ConnectionLoss.h"

// Xlib's macros (Status, Bool, None) break Qt's headers: it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include "Pontil/platform/linux/X11PointerMotion.h"

namespace pontil {

namespace {

// The keysym that types `c`: Latin-1 keysyms are the code points, every
// other character has the Unicode keysym range.
KeySym characterKeysym(char32_t c) {
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
    if (c == 0x09) return XK_Tab;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c > 0x10FFFF) return NoSymbol;
    return 0x01000000 | c;
}

long pixel(double v) {
    return std::lround(v);
}

}  // namespace

std::shared_ptr<SystemInput> X11Input::forDesktop() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    std::shared_ptr<X11Input> input;
    if (x11 && x11->display()) input = open(DisplayString(x11->display()));
    if (!input || !input->available()) {
        Log("input").info(
            "No keyboard and mouse sharing: it needs an X11 session with XTEST and XInput 2.2");
        return std::make_shared<NoSystemInput>();
    }
    return input;
}

std::shared_ptr<X11Input> X11Input::open(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return nullptr;
    return std::shared_ptr<X11Input>(new X11Input(d));
}

X11Input::X11Input(Display* display) : display_(display) {
    // Without these Xlib ends the process when the server goes away.
    x11::keepQuietOnLoss(display_);
    XSetIOErrorExitHandler(display_, &X11Input::onIoError, this);
    root_ = DefaultRootWindow(display_);

    int event = 0, error = 0, major = 0, minor = 0;
    xtest_ = XTestQueryExtension(display_, &event, &error, &major, &minor);
    if (XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error)) {
        major = 2, minor = 2;
        xi22_ = XIQueryVersion(display_, &major, &minor) == Success &&
                (major > 2 || (major == 2 && minor >= 2));
    }
    if (xi22_) {
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display_, XIAllMasterDevices, &count);
        for (int i = 0; i < count; ++i) {
            if (devices[i].use == XIMasterPointer && !masterPointer_)
                masterPointer_ = devices[i].deviceid;
            if (devices[i].use == XIMasterKeyboard && !masterKeyboard_)
                masterKeyboard_ = devices[i].deviceid;
        }
        if (devices) XIFreeDeviceInfo(devices);
    }

    // A cursor of one transparent pixel, worn while the grab hides it.
    char empty = 0;
    Pixmap bitmap = XCreateBitmapFromData(display_, root_, &empty, 1, 1);
    XColor black{};
    blankCursor_ = XCreatePixmapCursor(display_, bitmap, bitmap, &black, &black, 0, 0);
    XFreePixmap(display_, bitmap);

    // Key codes without a keysym take the characters no key has.
    int low = 0, high = 0;
    XDisplayKeycodes(display_, &low, &high);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(display_, KeyCode(low), high - low + 1, &per);
    for (int code = low; map && code <= high; ++code) {
        bool free = true;
        for (int k = 0; k < per; ++k)
            if (map[(code - low) * per + k] != NoSymbol) free = false;
        if (free) spare_.push_back(code);
    }
    if (map) XFree(map);
    // The highest codes are the least likely to be given a key later.
    std::reverse(spare_.begin(), spare_.end());
    mapped_.assign(spare_.size(), {0, 0});
    for (size_t i = 0; i < spare_.size(); ++i) mapped_[i] = {spare_[i], 0};

    motion_ = std::make_unique<X11PointerMotion>(
        [this](int device) -> std::optional<X11PointerMotion::Axes> {
            if (lost_) return std::nullopt;
            // All devices, so one gone since its event is no protocol error.
            int count = 0;
            XIDeviceInfo* info = XIQueryDevice(display_, XIAllDevices, &count);
            std::optional<X11PointerMotion::Axes> axes;
            for (int i = 0; i < count && info; ++i)
                if (info[i].deviceid == device) axes = X11PointerMotion::axesOf(info[i]);
            if (info) XIFreeDeviceInfo(info);
            return axes;
        });
    notifier_ =
        std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { drain(); });
    flush();
}

X11Input::~X11Input() {
    notifier_.reset();
    if (!lost_) {
        if (grabbed_) ungrab();
        XFreeCursor(display_, blankCursor_);
    }
    XCloseDisplay(display_);
    x11::forgetConnection(display_);
}

void X11Input::onIoError(Display*, void* self) {
    // Returning here keeps the process; Xlib treats the display as dead.
    static_cast<X11Input*>(self)->lost_ = true;
}

bool X11Input::available() const {
    return !lost_ && xtest_ && xi22_ && masterPointer_ && masterKeyboard_;
}

std::vector<SystemInput::Rect> X11Input::monitors() {
    std::vector<Rect> list;
    if (lost_) return list;
    int event = 0, error = 0;
    if (!XRRQueryExtension(display_, &event, &error)) return list;
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display_, root_, True, &count);
    for (int i = 0; i < count; ++i) {
        Rect r{double(info[i].x), double(info[i].y), double(info[i].width), double(info[i].height)};
        if (info[i].primary)
            list.insert(list.begin(), r);
        else
            list.push_back(r);
    }
    if (info) XRRFreeMonitors(info);
    drainSoon();
    return list;
}

SystemInput::Rect X11Input::screen() {
    if (lost_) return {};
    int s = DefaultScreen(display_);
    return {0, 0, double(DisplayWidth(display_, s)), double(DisplayHeight(display_, s))};
}

std::optional<SystemInput::Point> X11Input::pointer() {
    if (lost_) return std::nullopt;
    Window rootReturn = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    bool ok = XQueryPointer(display_, root_, &rootReturn, &child, &x, &y, &wx, &wy, &mask);
    drainSoon();
    if (!ok || lost_) return std::nullopt;
    return Point{double(x), double(y)};
}

bool X11Input::watch() {
    if (!available()) return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    // Devices coming, going or changing their valuators are described anew.
    unsigned char changes[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(changes, XI_HierarchyChanged);
    XISetMask(changes, XI_DeviceChanged);
    XIEventMask masks[] = {{XIAllMasterDevices, int(sizeof bits), bits},
                           {XIAllDevices, int(sizeof changes), changes}};
    XISelectEvents(display_, root_, masks, 2);
    motion_->forget();
    // Watching from the moment this returns, not once the server gets to it.
    XSync(display_, False);
    watching_ = !lost_;
    return watching_;
}

void X11Input::unwatch() {
    if (lost_) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask masks[] = {{XIAllMasterDevices, int(sizeof bits), bits},
                           {XIAllDevices, int(sizeof bits), bits}};
    XISelectEvents(display_, root_, masks, 2);
    watching_ = false;
    flush();
}

bool X11Input::grab() {
    if (!available()) return false;
    // Under a grab the raw events come only through it, never twice.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{masterPointer_, int(sizeof bits), bits};
    int pointer = XIGrabDevice(display_, masterPointer_, root_, CurrentTime, blankCursor_,
                               XIGrabModeAsync, XIGrabModeAsync, False, &mask);
    mask.deviceid = masterKeyboard_;
    int keyboard = pointer == GrabSuccess
                       ? XIGrabDevice(display_, masterKeyboard_, root_, CurrentTime, None,
                                      XIGrabModeAsync, XIGrabModeAsync, False, &mask)
                       : GrabFrozen;
    if (pointer == GrabSuccess && keyboard != GrabSuccess)
        XIUngrabDevice(display_, masterPointer_, CurrentTime);
    grabbed_ = pointer == GrabSuccess && keyboard == GrabSuccess && !lost_;
    flush();
    drainSoon();
    return grabbed_;
}

void X11Input::ungrab() {
    if (lost_) return;
    XIUngrabDevice(display_, masterKeyboard_, CurrentTime);
    XIUngrabDevice(display_, masterPointer_, CurrentTime);
    grabbed_ = false;
    flush();
}

void X11Input::warp(Point to) {
    if (lost_) return;
    XWarpPointer(display_, None, root_, 0, 0, 0, 0, int(pixel(to.x)), int(pixel(to.y)));
    flush();
}

void X11Input::replay(const Event& e) {
    if (lost_ || !xtest_) return;
    switch (e.kind) {
        case Event::Kind::motion:
            XTestFakeRelativeMotionEvent(display_, int(pixel(e.dx)), int(pixel(e.dy)), CurrentTime);
            break;
        case Event::Kind::press:
        case Event::Kind::release:
            XTestFakeButtonEvent(display_, unsigned(e.code), e.kind == Event::Kind::press,
                                 CurrentTime);
            break;
        case Event::Kind::keyPress:
        case Event::Kind::keyRelease:
            XTestFakeKeyEvent(display_, unsigned(e.code), e.kind == Event::Kind::keyPress,
                              CurrentTime);
            break;
    }
    flush();
}

void X11Input::postMotion(Point to, uint32_t) {
    if (lost_ || !xtest_) return;
    XTestFakeMotionEvent(display_, -1, int(pixel(to.x)), int(pixel(to.y)), CurrentTime);
    flush();
}

void X11Input::postButton(int button, bool down, long, uint32_t) {
    if (lost_ || !xtest_) return;
    XTestFakeButtonEvent(display_, unsigned(button), down, CurrentTime);
    flush();
}

void X11Input::postKey(int code, bool down, uint32_t) {
    if (lost_ || !xtest_) return;
    XTestFakeKeyEvent(display_, unsigned(code), down, CurrentTime);
    flush();
}

void X11Input::postKeysym(uint32_t keysym, bool down) {
    if (lost_ || !xtest_) return;
    if (int code = codeFor(keysym, true)) XTestFakeKeyEvent(display_, unsigned(code), down, 0);
    flush();
}

void X11Input::type(char32_t character) {
    if (lost_ || !xtest_) return;
    KeySym keysym = characterKeysym(character);
    if (keysym == NoSymbol) return;
    int code = codeFor(uint32_t(keysym), false);
    if (!code) return;
    XTestFakeKeyEvent(display_, unsigned(code), True, CurrentTime);
    XTestFakeKeyEvent(display_, unsigned(code), False, CurrentTime);
    flush();
}

int X11Input::codeFor(uint32_t keysym, bool ownFirst) {
    if (ownFirst)
        if (KeyCode own = XKeysymToKeycode(display_, keysym)) return own;
    // `mapped_` runs from the least recently used spare code to the most.
    auto it = std::find_if(mapped_.begin(), mapped_.end(),
                           [&](const auto& m) { return m.second == keysym; });
    if (it == mapped_.end()) {
        if (mapped_.empty()) return 0;
        it = mapped_.begin();
        // Both levels, so a held Shift does not change the character.
        KeySym syms[2] = {keysym, keysym};
        XChangeKeyboardMapping(display_, it->first, 2, syms, 1);
        it->second = keysym;
    }
    auto used = *it;
    mapped_.erase(it);
    mapped_.push_back(used);
    return used.first;
}

std::chrono::milliseconds X11Input::doubleClickInterval() const {
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::chrono::milliseconds(gui->styleHints()->mouseDoubleClickInterval());
    return SystemInput::doubleClickInterval();
}

void X11Input::flush() {
    if (!lost_) XFlush(display_);
    if (lost_) drainSoon();
}

void X11Input::drainSoon() {
    if (!notifier_) return;
    QTimer::singleShot(0, notifier_.get(), [this] { drain(); });
}

void X11Input::drain() {
    while (!lost_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            continue;
        }
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xiOpcode_) continue;
        if (!XGetEventData(display_, cookie)) continue;
        dispatch(cookie);
        XFreeEventData(display_, cookie);
    }
    if (!lost_ || reportedLost_) return;
    reportedLost_ = true;
    watching_ = grabbed_ = false;
    if (notifier_) notifier_->setEnabled(false);
    Log("input").error("The X server went away");
    if (onLost) onLost();
}

void X11Input::dispatch(void* data) {
    auto* cookie = static_cast<XGenericEventCookie*>(data);
    auto* raw = static_cast<XIRawEvent*>(cookie->data);
    if (cookie->evtype == XI_HierarchyChanged ||
        (cookie->evtype == XI_DeviceChanged &&
         static_cast<XIDeviceChangedEvent*>(cookie->data)->reason == XIDeviceChange)) {
        motion_->forget();
        return;
    }
    if (!watching_ || !onEvent) return;
    Event e;
    switch (cookie->evtype) {
        case XI_RawMotion: {
            const int s = DefaultScreen(display_);
            std::tie(e.dx, e.dy) =
                motion_->motion(*raw, DisplayWidth(display_, s), DisplayHeight(display_, s));
            // Scrolling devices move other axes only.
            if (e.dx == 0 && e.dy == 0) return;
            e.kind = Event::Kind::motion;
            auto at = pointer();
            if (!at) return;
            e.at = *at;
            break;
        }
        case XI_RawButtonPress:
        case XI_RawButtonRelease:
            e.kind =
                cookie->evtype == XI_RawButtonPress ? Event::Kind::press : Event::Kind::release;
            e.code = raw->detail;
            break;
        case XI_RawKeyPress:
        case XI_RawKeyRelease:
            e.kind =
                cookie->evtype == XI_RawKeyPress ? Event::Kind::keyPress : Event::Kind::keyRelease;
            e.code = raw->detail;
            break;
        default:
            return;
    }
    onEvent(e);
}

}  // namespace pontil
