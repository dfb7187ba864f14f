#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pontil {

// This computer's keyboard and mouse as the window system sees them: the
// desktop's monitors and pointer, watching every input event, taking the
// keyboard and mouse away from every other program (and hiding the cursor),
// and playing synthetic input. Values are X11's: key codes are evdev codes
// plus 8, buttons are numbered 1 (left), 2 (middle), 3 (right), 4 to 7 (the
// wheel: up, down, left, right), coordinates are pixels of the root window.
//
// Main thread only; events and the loss of the display are reported there.
class SystemInput {
  public:
    struct Point {
        double x = 0, y = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    // One keyboard or mouse event while watching.
    struct Event {
        enum class Kind : uint8_t { motion, press, release, keyPress, keyRelease };
        Kind kind = Kind::motion;
        // Motion: where the pointer is after it, and how far the device moved.
        Point at;
        double dx = 0, dy = 0;
        // The button number or the key code.
        int code = 0;
        friend bool operator==(const Event&, const Event&) = default;
    };

    virtual ~SystemInput() = default;

    // Whether input can be watched and played here at all (an X display
    // with the XTEST and XInput 2.2 extensions); false on Wayland.
    virtual bool available() const = 0;

    // The active monitors, the primary one first; may be empty.
    virtual std::vector<Rect> monitors() = 0;
    // The whole screen (the root window).
    virtual Rect screen() = 0;
    // Where the pointer is; none when it cannot be read.
    virtual std::optional<Point> pointer() = 0;

    // Reports every keyboard and mouse event through `onEvent` from now on;
    // false when it cannot.
    virtual bool watch() = 0;
    virtual void unwatch() = 0;
    // Takes the keyboard and mouse from every other program and hides the
    // cursor; events still reach `onEvent`. False when another program
    // holds them.
    virtual bool grab() = 0;
    // Gives the keyboard and mouse back and shows the cursor.
    virtual void ungrab() = 0;
    virtual void warp(Point to) = 0;
    // Plays an event that a grab kept from the other programs.
    virtual void replay(const Event& event) = 0;

    // Synthetic input. `clicks` and `flags` (X modifier masks) are what the
    // sender believes: X tracks both itself, so the X form does not use them.
    virtual void postMotion(Point to, uint32_t flags) = 0;
    virtual void postButton(int button, bool down, long clicks, uint32_t flags) = 0;
    virtual void postKey(int code, bool down, uint32_t flags) = 0;
    // A key by its keysym (the media keys).
    virtual void postKeysym(uint32_t keysym, bool down) = 0;
    // Types one Unicode character, whatever the keyboard layout.
    virtual void type(char32_t character) = 0;

    // The most time between two presses of a double click.
    virtual std::chrono::milliseconds doubleClickInterval() const {
        return std::chrono::milliseconds(400);
    }

    std::function<void(const Event&)> onEvent;
    // The display went away (the X server ended): nothing is watched or
    // grabbed any more and every call does nothing.
    std::function<void()> onLost;
};

// Where there is no keyboard and mouse to share (Wayland, offscreen).
class NoSystemInput final : public SystemInput {
  public:
    bool available() const override { return false; }
    std::vector<Rect> monitors() override { return {}; }
    Rect screen() override { return {}; }
    std::optional<Point> pointer() override { return std::nullopt; }
    bool watch() override { return false; }
    void unwatch() override {}
    bool grab() override { return false; }
    void ungrab() override {}
    void warp(Point) override {}
    void replay(const Event&) override {}
    void postMotion(Point, uint32_t) override {}
    void postButton(int, bool, long, uint32_t) override {}
    void postKey(int, bool, uint32_t) override {}
    void postKeysym(uint32_t, bool) override {}
    void type(char32_t) override {}
};

}  // namespace pontil
