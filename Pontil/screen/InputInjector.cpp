#include "Pontil/screen/InputInjector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <variant>

#include "Pontil/screen/DesktopBounds.h"
#include "Pontil/screen/MacKeys.h"
#include "PontilKit/messages/KeyCodes.h"

namespace pontil {

namespace {

template <class... F>
struct Cases : F... {
    using F::operator()...;
};
// clang 14 (the fuzz and sanitizer builds) deduces no aggregate's arguments.
template <class... F>
Cases(F...) -> Cases<F...>;

int buttonNumber(RemoteInput::MouseButton b) {
    switch (b) {
        case RemoteInput::MouseButton::left:
            return 1;
        case RemoteInput::MouseButton::middle:
            return 2;
        case RemoteInput::MouseButton::right:
            return 3;
    }
    return 1;
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The code points of UTF-8 text; a broken sequence is skipped.
std::u32string codePoints(const std::string& text) {
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + extra >= text.size()) {
            ++i;
            continue;
        }
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            auto n = static_cast<unsigned char>(text[i + k]);
            if ((n >> 6) != 2) ok = false;
            cp = (cp << 6) | (n & 0x3F);
        }
        if (ok) out.push_back(cp);
        i += ok ? extra + 1 : 1;
    }
    return out;
}

}  // namespace

InputInjector::InputInjector(std::shared_ptr<SystemInput> system, Clock now)
    : system_(system ? std::move(system) : std::make_shared<NoSystemInput>()),
      now_(std::move(now)) {}

void InputInjector::handle(const RemoteInput& input, const std::string& from) {
    const bool fromController = controllerId_ == from;
    std::visit(
        Cases{
            [&](const RemoteInput::Enter& e) {
                begin(from, e.edge, e.platform);
                auto b = DesktopBounds::current(*system_);
                auto p = e.edge.point(e.position, b.minX, b.minY, b.maxX, b.maxY, kEntryInset);
                moveCursor({p.x, p.y});
            },
            [&](const RemoteInput::Begin& e) { begin(from, std::nullopt, e.platform); },
            [&](const RemoteInput::Leave&) {},
            [&](const RemoteInput::Move& e) {
                if (fromController) move(e.dx, e.dy);
            },
            [&](const RemoteInput::MoveTo& e) {
                if (!fromController) begin(from, std::nullopt, "");
                auto main = DesktopBounds::mainDisplay(*system_);
                const double left = main.x, top = main.y;
                const double right = left + main.width, bottom = top + main.height;
                moveCursor({left + (right - 1 - left) * e.x, top + (bottom - 1 - top) * e.y});
            },
            [&](const RemoteInput::Button& e) {
                if (fromController) press(e.button, e.down);
            },
            [&](const RemoteInput::Scroll& e) {
                if (!fromController) return;
                // Halves away from zero; the wire keeps deltas within 10000.
                long wheel1 = std::lround(e.dy);
                long wheel2 = -std::lround(e.dx);
                // Wheel 1 positive scrolls up (button 4); wheel 2 positive
                // scrolls left (button 6).
                wheel(remainder1_, wheel1, 4, 5);
                wheel(remainder2_, wheel2, 6, 7);
            },
            [&](const RemoteInput::Key& e) {
                if (!fromController) return;
                key(swapsControlAndMeta_ ? KeyCodes::swappingControlAndMeta(e.code) : e.code,
                    e.down);
            },
            [&](const RemoteInput::Text& e) {
                if (fromController) type(e.text);
            },
            [&](const RemoteInput::Release&) {
                if (fromController) end();
            },
        },
        input.event);
}

void InputInjector::begin(const std::string& device, std::optional<ScreenEdge> entry,
                          const std::string& platform) {
    if (controllerId_ && *controllerId_ != device) end();
    controllerId_ = device;
    entry_ = entry;
    swapsControlAndMeta_ = platform == RemoteInput::windows;
    remainder1_ = remainder2_ = 0;
    cursor_ = system_->pointer().value_or(SystemInput::Point{});
    if (onChange) onChange(controllerId_);
}

void InputInjector::moveCursor(SystemInput::Point to) {
    cursor_ = to;
    system_->postMotion(to, flags_);
}

void InputInjector::move(double dx, double dy) {
    const auto b = DesktopBounds::current(*system_);
    const double x = cursor_.x + dx, y = cursor_.y + dy;
    if (entry_ && controllerId_) {
        bool leaves = false;
        switch (*entry_) {
            case ScreenEdge::left:
                leaves = dx < 0 && x <= b.minX;
                break;
            case ScreenEdge::right:
                leaves = dx > 0 && x >= b.maxX;
                break;
            case ScreenEdge::top:
                leaves = dy < 0 && y <= b.minY;
                break;
            case ScreenEdge::bottom:
                leaves = dy > 0 && y >= b.maxY;
                break;
        }
        if (leaves) {
            double position = entry_->position(x, y, b.minX, b.minY, b.maxX, b.maxY);
            send(*controllerId_, RemoteInput::leave(*entry_, position));
            end();
            return;
        }
    }
    moveCursor({std::clamp(x, b.minX, b.maxX), std::clamp(y, b.minY, b.maxY)});
}

void InputInjector::press(MouseButton button, bool down) {
    if (down)
        buttons_.insert(button);
    else
        buttons_.erase(button);
    system_->postButton(buttonNumber(button), down, clickCount(button, down), flags_);
}

long InputInjector::clickCount(MouseButton button, bool down) {
    if (!down) return lastClick_ ? lastClick_->count : 1;
    const auto now = now_();
    long count = 1;
    if (lastClick_ && lastClick_->button == button &&
        now - lastClick_->at < system_->doubleClickInterval() &&
        std::abs(lastClick_->point.x - cursor_.x) < 5 &&
        std::abs(lastClick_->point.y - cursor_.y) < 5)
        count = lastClick_->count + 1;
    lastClick_ = Click{button, now, cursor_, count};
    return count;
}

void InputInjector::key(const std::string& name, bool down) {
    if (auto media = MacKeys::mediaKey(name)) {
        system_->postKeysym(*media, down);
        return;
    }
    auto code = MacKeys::code(name);
    if (!code) return;
    if (auto flag = MacKeys::flag(name); flag && name != "CapsLock") {
        if (down)
            flags_ |= *flag;
        else
            flags_ &= ~*flag;
    }
    if (down)
        keys_.insert(name);
    else
        keys_.erase(name);
    system_->postKey(*code, down, flags_);
}

void InputInjector::type(const std::string& text) {
    const std::u32string chars = codePoints(text);
    for (size_t i = 0; i < chars.size(); ++i) {
        if (isLineBreak(chars[i])) {
            // CR LF is one line break.
            if (chars[i] == 0x0D && i + 1 < chars.size() && chars[i + 1] == 0x0A) ++i;
            key("Enter", true);
            key("Enter", false);
            continue;
        }
        system_->type(chars[i]);
    }
}

void InputInjector::wheel(long& remainder, long amount, int positive, int negative) {
    remainder += amount;
    const long clicks = remainder / kWheelStep;
    remainder -= clicks * kWheelStep;
    const int button = clicks > 0 ? positive : negative;
    for (long i = 0; i < std::labs(clicks); ++i) {
        system_->postButton(button, true, 1, flags_);
        system_->postButton(button, false, 1, flags_);
    }
}

void InputInjector::end() {
    const long clicks = lastClick_ ? lastClick_->count : 1;
    for (auto button : std::exchange(buttons_, {}))
        system_->postButton(buttonNumber(button), false, clicks, flags_);
    for (const auto& name : std::exchange(keys_, {})) {
        if (auto media = MacKeys::mediaKey(name)) {
            system_->postKeysym(*media, false);
            continue;
        }
        auto code = MacKeys::code(name);
        if (!code) continue;
        if (auto flag = MacKeys::flag(name); flag && name != "CapsLock") flags_ &= ~*flag;
        system_->postKey(*code, false, flags_);
    }
    flags_ = 0;
    controllerId_.reset();
    entry_.reset();
    if (onChange) onChange(std::nullopt);
}

}  // namespace pontil
