#include "Pontil/screen/DesktopInput.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Pontil/screen/MacKeys.h"
#include "PontilKit/messages/KeyCodes.h"

namespace pontil {

namespace {

bool isMeta(std::string_view name) {
    return name == "MetaLeft" || name == "MetaRight";
}

}  // namespace

DesktopInput::Rect DesktopInput::pictureRect() const {
    if (picture.isEmpty() || viewWidth <= 0 || viewHeight <= 0) return {};
    const double w = double(picture.width), h = double(picture.height);
    const double s = std::min(viewWidth / w, viewHeight / h);
    return {(viewWidth - s * w) / 2, (viewHeight - s * h) / 2, s * w, s * h};
}

std::optional<std::pair<double, double>> DesktopInput::fraction(double x, double y) const {
    const Rect r = pictureRect();
    if (r.width <= 0 || r.height <= 0) return std::nullopt;
    const double scale = r.width / double(picture.width);
    const double ratio = pixelRatio > 0 ? pixelRatio : 1;
    // The pointer's position is the top-left corner of the screen's pixel
    // under it, and what that pixel shows is the picture drawn at its
    // centre: the picture's pixel whose drawn square holds the centre. In a
    // shrunk picture the corner lies up to a pixel before the one shown.
    // It is sent as its place from the first pixel (0) to the last (1): the
    // other side maps 0 and 1 to its screen's first and last pixels, so a
    // picture of the screen's size lands on the very pixel.
    // A position a hair short of a whole pixel is on that pixel, as the
    // division of a scaled position may fall short.
    constexpr double kBorder = 1e-6;
    auto along = [scale, ratio](double at, double start, int64_t pixels) {
        if (pixels <= 1) return 0.0;
        const double centre = (std::floor(at * ratio + kBorder) + 0.5) / ratio;
        const double last = double(pixels - 1);
        return std::clamp(std::floor((centre - start) / scale), 0.0, last) / last;
    };
    return std::pair{along(x, r.x, picture.width), along(y, r.y, picture.height)};
}

void DesktopInput::move(double x, double y) {
    if (auto at = fraction(x, y)) send(RemoteInput::moveTo(at->first, at->second));
}

void DesktopInput::press(Button button, double x, double y, bool down) {
    if (auto at = fraction(x, y)) send(RemoteInput::moveTo(at->first, at->second));
    if (down)
        buttons_.insert(uint8_t(Button::Value(button)));
    else
        buttons_.erase(uint8_t(Button::Value(button)));
    send(RemoteInput::button(button, down));
}

void DesktopInput::wheel(double angleX, double angleY, double pixelX, double pixelY) {
    if (pixelX != 0 || pixelY != 0) {
        send(RemoteInput::scroll(-pixelX, pixelY));
        return;
    }
    send(RemoteInput::scroll(-(angleX / 120.0 * 30.0), angleY / 120.0 * 30.0));
}

void DesktopInput::key(int64_t code, bool down) {
    auto name = MacKeys::name(code);
    if (!name) return;
    // Modifiers travel as keys of their own, from their own presses and
    // releases, so none is left held.
    if (MacKeys::flag(*name)) {
        if (down)
            modifiersDown_.insert(*name);
        else
            modifiersDown_.erase(*name);
        sendKey(*name, down);
        return;
    }
    if (!down) {
        sendKey(*name, false);
        return;
    }
    sendKey(*name, true);
    // With the command key held the key goes up at once, as a shortcut.
    if (std::any_of(modifiersDown_.begin(), modifiersDown_.end(),
                    [](const std::string& m) { return isMeta(m); }))
        sendKey(*name, false);
}

void DesktopInput::sendKey(std::string name, bool down) {
    if (swapsControlAndMeta()) name = KeyCodes::swappingControlAndMeta(name);
    if (down) {
        keys_.insert(name);
    } else {
        auto at = keys_.find(name);
        if (at == keys_.end()) return;
        keys_.erase(at);
    }
    send(RemoteInput::key(std::move(name), down));
}

void DesktopInput::releaseAll() {
    auto keys = std::exchange(keys_, {});
    auto buttons = std::exchange(buttons_, {});
    modifiersDown_.clear();
    for (const auto& k : keys) send(RemoteInput::key(k, false));
    for (auto b : buttons) send(RemoteInput::button(Button(Button::Value(b)), false));
}

namespace RemoteDesktopWindowLook {

std::string title(std::string_view deviceName) {
    return std::string(deviceName) + std::string(kTitleSuffix);
}

std::string statusTitle(ScreenPhase phase, std::string_view deviceName) {
    switch (phase) {
        case ScreenPhase::idle:
            return "Not connected";
        case ScreenPhase::waiting:
        case ScreenPhase::live:
            return "Connecting to " + std::string(deviceName);
        case ScreenPhase::ended:
            return "Screen sharing stopped";
    }
    return {};
}

std::string statusHint(ScreenPhase phase, std::string_view deviceName) {
    switch (phase) {
        case ScreenPhase::idle:
            return "Start it from View screen in the Pontil menu.";
        case ScreenPhase::waiting:
        case ScreenPhase::live:
            return "Connecting…";
        case ScreenPhase::ended:
            return std::string(deviceName) +
                   " stopped sharing. It needs an X11 session and \"Let my devices "
                   "control this computer\" on.";
    }
    return {};
}

bool showsStatus(ScreenPhase phase, bool hasPicture) {
    return !(phase == ScreenPhase::live && hasPicture);
}

bool offersTryAgain(ScreenPhase phase, bool hasDevice) {
    return phase == ScreenPhase::ended && hasDevice;
}

}  // namespace RemoteDesktopWindowLook

}  // namespace pontil
