#include "Pontil/screen/MirrorSurface.h"

#include <algorithm>
#include <cmath>

namespace pontil {

namespace {

double sideOrOne(double side) {
    return side <= 1 ? 1 : side;
}

}  // namespace

MirrorSurface::MirrorSurface(std::shared_ptr<MainQueue> main) : main_(std::move(main)) {}

MirrorSurface::~MirrorSurface() {
    scrollEnd_.cancel();
}

void MirrorSurface::setViewSize(double width, double height) {
    viewWidth_ = width;
    viewHeight_ = height;
}

void MirrorSurface::setVideoSize(PixelSize size) {
    video_ = size;
}

MirrorSurface::Rect MirrorSurface::videoRect() const {
    Rect bounds{0, 0, viewWidth_, viewHeight_};
    if (video_.isEmpty() || viewWidth_ <= 0 || viewHeight_ <= 0) return bounds;
    double scale = std::min(viewWidth_ / double(video_.width), viewHeight_ / double(video_.height));
    double w = double(video_.width) * scale, h = double(video_.height) * scale;
    return {(viewWidth_ - w) / 2, (viewHeight_ - h) / 2, w, h};
}

std::pair<double, double> MirrorSurface::fraction(Point point) const {
    Rect r = videoRect();
    double x = (point.x - r.x) / sideOrOne(r.width);
    double y = (point.y - r.y) / sideOrOne(r.height);
    return {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
}

void MirrorSurface::send(const ScreenInput& input) {
    if (onInput) onInput(input);
}

void MirrorSurface::press(Point point, std::chrono::milliseconds at) {
    Rect r = videoRect();
    bool inside =
        point.x >= r.x && point.x <= r.x + r.width && point.y >= r.y && point.y <= r.y + r.height;
    // A press in the bars beside the video is ignored, its release too.
    if (!inside) return;
    pressed_ = {point, at};
}

void MirrorSurface::release(Point point, std::chrono::milliseconds at) {
    if (!pressed_) return;
    auto [from, when] = *pressed_;
    pressed_.reset();
    auto held = at - when;
    auto [x, y] = fraction(from);
    double distance = std::hypot(point.x - from.x, point.y - from.y);
    if (distance < 6) {
        send(held >= kLongPress ? ScreenInput::longPress(x, y) : ScreenInput::tap(x, y));
        return;
    }
    auto [toX, toY] = fraction(point);
    int64_t duration =
        held <= std::chrono::milliseconds(80) ? 80 : std::min<int64_t>(held.count(), 2000);
    send(ScreenInput::swipe(x, y, toX, toY, duration));
}

void MirrorSurface::rightClick() {
    send(ScreenInput::key(std::string(ScreenInput::back)));
}

void MirrorSurface::wheel(double dx, double dy, bool precise) {
    double factor = precise ? 1 : 12;
    scrolledX_ += factor * dx;
    scrolledY_ += factor * dy;
    scrollEnd_.cancel();
    if (!main_) return;
    scrollEnd_ = main_->postAfter(kScrollPause, [this, alive = std::weak_ptr(alive_)] {
        if (alive.lock()) sendScroll();
    });
}

void MirrorSurface::sendScroll() {
    Rect r = videoRect();
    double dx = scrolledX_ / sideOrOne(r.width);
    double dy = scrolledY_ / sideOrOne(r.height);
    scrolledX_ = scrolledY_ = 0;
    if (std::abs(dx) <= 0.01 && std::abs(dy) <= 0.01) return;
    send(ScreenInput::swipe(0.5, 0.5, std::clamp(0.5 + dx, 0.05, 0.95),
                            std::clamp(0.5 + dy, 0.05, 0.95), 250));
}

std::optional<ScreenInput::Key> MirrorSurface::command(std::string_view name, Modifiers m) {
    if (m.meta || m.alt) return std::nullopt;
    auto key = [](std::string_view phone, bool select) {
        return ScreenInput::Key{std::string(phone), select};
    };
    const bool ctrl = m.control, shift = m.shift;
    if (name == "BackSpace") {
        if (shift) return std::nullopt;
        return key(ctrl ? ScreenInput::deleteWord : ScreenInput::delete_, false);
    }
    if (ctrl && !(name == "Left" || name == "Right")) return std::nullopt;
    if (name == "Delete" && !shift) return key(ScreenInput::deleteForward, false);
    if ((name == "Return" || name == "KP_Enter") && !shift) return key(ScreenInput::enter, false);
    if (name == "Tab") return key(ScreenInput::tab, shift);
    // Shift+Tab reaches X11 programs as ISO_Left_Tab.
    if (name == "ISO_Left_Tab") return key(ScreenInput::tab, true);
    if (name == "Escape" && !shift) return key(ScreenInput::back, false);
    if (name == "Left") return key(ctrl ? ScreenInput::wordLeft : ScreenInput::left, shift);
    if (name == "Right") return key(ctrl ? ScreenInput::wordRight : ScreenInput::right, shift);
    if (name == "Up") return key(ScreenInput::up, shift);
    if (name == "Down") return key(ScreenInput::down, shift);
    if (name == "Home") return key(ScreenInput::lineStart, shift);
    if (name == "End") return key(ScreenInput::lineEnd, shift);
    return std::nullopt;
}

bool MirrorSurface::key(std::string_view name, Modifiers m) {
    // Ctrl with a letter stands for the original's command key.
    if (m.control && !m.shift && !m.alt && !m.meta && name.size() == 1) {
        char letter = char(std::tolower(static_cast<unsigned char>(name[0])));
        if (letter == 'a') return send(ScreenInput::key(std::string(ScreenInput::selectAll))), true;
        if (letter == 'c') return send(ScreenInput::key(std::string(ScreenInput::copy))), true;
        if (letter == 'x') return send(ScreenInput::key(std::string(ScreenInput::cut))), true;
        if (letter == 'v') {
            auto pasted = clipboard ? clipboard() : std::nullopt;
            if (pasted && !pasted->empty()) send(ScreenInput::text(*pasted));
            return true;
        }
        return false;
    }
    auto found = command(name, m);
    if (!found) return false;
    send(ScreenInput{*found});
    return true;
}

void MirrorSurface::text(const std::string& typed) {
    if (!typed.empty()) send(ScreenInput::text(typed));
}

}  // namespace pontil
