#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Pontil/screen/PixelSize.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/messages/ScreenInput.h"

namespace pontil {

// What the mirror window's surface does with the mouse, the wheel and the
// keys: taps, long presses and swipes at fractions of the phone's picture,
// wheel turns gathered into one swipe, typed text, editing keys and the
// control shortcuts. Positions are the view's, y downwards as on X11, so
// nothing is flipped.
//
// Main thread only; the wheel's pause is a timer on the main queue.
class MirrorSurface {
  public:
    struct Point {
        double x = 0, y = 0;
    };
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    struct Modifiers {
        bool shift = false, control = false, alt = false, meta = false;
    };

    // A press held this long without moving is a long press.
    static constexpr std::chrono::milliseconds kLongPress{500};
    // The wheel's quiet time before its swipe goes out.
    static constexpr std::chrono::milliseconds kScrollPause{80};

    explicit MirrorSurface(std::shared_ptr<MainQueue> main);
    ~MirrorSurface();

    // Where every gesture goes (the mirror's input, which sends only live).
    std::function<void(const ScreenInput&)> onInput;
    // The clipboard's text, for the paste shortcut.
    std::function<std::optional<std::string>()> clipboard;

    void setViewSize(double width, double height);
    void setVideoSize(PixelSize size);
    // The video's rectangle: its shape fitted and centred in the view; the
    // whole view before a size is known.
    Rect videoRect() const;
    // The point as fractions of the video, each within 0 and 1.
    std::pair<double, double> fraction(Point point) const;

    // The left button; `at` on any steady clock, the same for both.
    void press(Point point, std::chrono::milliseconds at);
    void release(Point point, std::chrono::milliseconds at);
    void rightClick();
    // One wheel event: `precise` for a touchpad's pixel deltas, otherwise
    // steps of a line wheel (12 points each). Qt's signs: positive y is a
    // turn away from the user, a swipe down the phone's screen.
    void wheel(double dx, double dy, bool precise);
    // A key by its X11 name ("BackSpace", "Left", "a", ...); whether it was
    // taken. Keys it does not take are left to the window.
    bool key(std::string_view name, Modifiers modifiers);
    void text(const std::string& typed);

    // The editing command a key stands for: the phone's key name and the
    // select flag; none for a key without one.
    static std::optional<ScreenInput::Key> command(std::string_view name, Modifiers modifiers);

  private:
    void send(const ScreenInput& input);
    void sendScroll();

    const std::shared_ptr<MainQueue> main_;
    double viewWidth_ = 0, viewHeight_ = 0;
    PixelSize video_;
    std::optional<std::pair<Point, std::chrono::milliseconds>> pressed_;
    double scrolledX_ = 0, scrolledY_ = 0;
    TimerHandle scrollEnd_;
    const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pontil
