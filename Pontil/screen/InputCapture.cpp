#include "Pontil/screen/InputCapture.h"

#include "Pontil/screen/DesktopBounds.h"
#include "Pontil/screen/MacKeys.h"

namespace pontil {

namespace {

using Kind = SystemInput::Event::Kind;

bool isMotion(const SystemInput::Event& e) {
    return e.kind == Kind::motion;
}

// Whether the motion pushes against `edge`: towards it, and on or past it.
bool pushes(ScreenEdge edge, const SystemInput::Event& e, const DesktopBounds& b) {
    switch (edge) {
        case ScreenEdge::left:
            return e.dx < 0 && e.at.x <= b.minX;
        case ScreenEdge::right:
            return e.dx > 0 && e.at.x >= b.maxX;
        case ScreenEdge::top:
            return e.dy < 0 && e.at.y <= b.minY;
        case ScreenEdge::bottom:
            return e.dy > 0 && e.at.y >= b.maxY;
    }
    return false;
}

}  // namespace

InputCapture::InputCapture(std::shared_ptr<SystemInput> system, Clock now,
                           std::shared_ptr<LogSink> log)
    : system_(system ? std::move(system) : std::make_shared<NoSystemInput>()),
      now_(std::move(now)),
      log_("input", std::move(log)) {}

InputCapture::~InputCapture() {
    stop();
    system_->onEvent = nullptr;
    system_->onLost = nullptr;
}

bool InputCapture::start() {
    if (watching_) return true;
    if (!system_->available()) return false;
    // Main thread only, and the capture clears both before it goes.
    system_->onEvent = [this](const SystemInput::Event& e) { handle(e); };
    system_->onLost = [this] { lost(); };
    if (!system_->watch()) {
        log_.error("Could not watch the keyboard and mouse");
        return false;
    }
    watching_ = true;
    return true;
}

void InputCapture::stop() {
    returnHere(std::nullopt);
    if (!watching_) return;
    system_->unwatch();
    watching_ = false;
}

void InputCapture::returnHere(std::optional<ScreenEdge::Point> point) {
    if (!remoteId_) return;
    const std::string target = *remoteId_;
    send(target, RemoteInput::release());
    remoteId_.reset();
    escapes_.clear();
    resumedAt_ = now_();
    system_->ungrab();
    system_->warp(point ? SystemInput::Point{point->x, point->y} : crossedAt_);
    log_.info("Keyboard and mouse are back on this computer");
    if (onChange) onChange(std::nullopt);
}

void InputCapture::lost() {
    const bool was = watching_;
    watching_ = false;
    returnHere(std::nullopt);
    if (was) log_.error("Could not watch the keyboard and mouse");
}

void InputCapture::handle(const SystemInput::Event& event) {
    if (!remoteId_) {
        if (isMotion(event)) crossIfAtEdge(event);
        return;
    }
    auto input = translate(event);
    // Nothing to send: the grab has already kept it from this computer.
    if (!input || !remoteId_) return;
    if (send(*remoteId_, *input)) return;
    // The device is gone: this computer gets its keyboard and mouse back at
    // once, this event included.
    returnHere(std::nullopt);
    system_->replay(event);
}

void InputCapture::crossIfAtEdge(const SystemInput::Event& event) {
    if (resumedAt_ && now_() - *resumedAt_ <= kCrossingGuard) return;
    if (isControlled()) return;
    const DesktopBounds b = DesktopBounds::current(*system_);
    Edges candidates;
    for (auto& [id, edge] : edges())
        if (pushes(edge, event, b)) candidates.emplace_back(id, edge);
    if (candidates.empty()) return;
    // Taken before anything is sent, so no event reaches both computers;
    // while another program holds the keyboard or mouse nothing crosses.
    if (!system_->grab()) return;
    for (const auto& [id, edge] : candidates) {
        double position = edge.position(event.at.x, event.at.y, b.minX, b.minY, b.maxX, b.maxY);
        if (!send(id,
                  RemoteInput::enter(edge.opposite(), position, std::string(RemoteInput::macOS))))
            continue;
        remoteId_ = id;
        crossedAt_ = event.at;
        log_.info("Keyboard and mouse moved to another computer");
        if (onChange) onChange(remoteId_);
        return;
    }
    system_->ungrab();
}

std::optional<RemoteInput> InputCapture::translate(const SystemInput::Event& e) {
    using Button = RemoteInput::MouseButton;
    switch (e.kind) {
        case Kind::motion:
            return RemoteInput::move(e.dx, e.dy);
        case Kind::press:
        case Kind::release: {
            const bool down = e.kind == Kind::press;
            if (e.code >= 4 && e.code <= 7) {
                // A wheel click is a press and a release: one step, on the
                // press. Up and left scroll positive, as the wire has it.
                if (!down) return std::nullopt;
                if (e.code == 4) return RemoteInput::scroll(0, kWheelStep);
                if (e.code == 5) return RemoteInput::scroll(0, -kWheelStep);
                if (e.code == 6) return RemoteInput::scroll(-kWheelStep, 0);
                return RemoteInput::scroll(kWheelStep, 0);
            }
            if (e.code == 1) return RemoteInput::button(Button::left, down);
            if (e.code == 3) return RemoteInput::button(Button::right, down);
            return RemoteInput::button(Button::middle, down);
        }
        case Kind::keyPress:
        case Kind::keyRelease: {
            // Modifiers and Caps Lock are keys of their own here, each with
            // its own press and release.
            auto name = MacKeys::name(e.code);
            if (!name) return std::nullopt;
            const bool down = e.kind == Kind::keyPress;
            if (down && *name == "Escape" && escapedThreeTimes()) {
                returnHere(std::nullopt);
                return std::nullopt;
            }
            return RemoteInput::key(*name, down);
        }
    }
    return std::nullopt;
}

bool InputCapture::escapedThreeTimes() {
    const auto now = now_();
    std::erase_if(escapes_, [&](auto at) { return now - at >= kEscapeWindow; });
    escapes_.push_back(now);
    return escapes_.size() > 2;
}

}  // namespace pontil
