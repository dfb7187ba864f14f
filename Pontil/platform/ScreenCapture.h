#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pontil {

// Records this computer's main display as JPEG pictures, one per change of
// the screen and at most 30 a second. One object is started once by its
// owner; stop() ends it for good.
//
// The callbacks are set before start(). `onPicture` and `onStop` run on the
// capture's own thread; the completion runs once, on that thread or on the
// caller's, and never after the object was released.
class ScreenCapture {
  public:
    struct Size {
        int width = 0;
        int height = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };
    // The fitted size, or why nothing can be captured.
    struct Started {
        Size size;
        std::string error;  // empty on success
    };

    virtual ~ScreenCapture() = default;

    // One JPEG picture.
    std::function<void(std::vector<uint8_t>)> onPicture;
    // The display went away while capturing; the capture has stopped.
    std::function<void(const std::string&)> onStop;

    // Captures the main display scaled to fit `maxSize` on its long side.
    virtual void start(int maxSize, std::function<void(Started)> completion) = 0;
    // Stops the pictures; nothing before a start, nothing the second time.
    virtual void stop() = 0;

    // A display of w x h pixels fitted into maxSize on its long side: never
    // enlarged, each side cut to an integer, then to an even one, at least 2.
    static Size size(int64_t width, int64_t height, int64_t maxSize) {
        const int64_t longSide = std::max<int64_t>(std::max(width, height), 1);
        // Whole numbers throughout, so the cut is exact (no 1919.999...).
        auto fit = [&](int64_t side) {
            int64_t scaled = maxSize >= longSide ? side : side * maxSize / longSide;
            return int(std::max<int64_t>(scaled & ~int64_t(1), 2));
        };
        return {fit(width), fit(height)};
    }
};

// Where captures come from: whether this session lets the screen be
// recorded, and a new capture per share. Any thread.
class ScreenRecorder {
  public:
    virtual ~ScreenRecorder() = default;
    // Whether the screen can be recorded here (on Linux: an X11 display
    // with the shared-memory, damage and cursor extensions).
    virtual bool hasAccess() = 0;
    virtual std::shared_ptr<ScreenCapture> make() = 0;
};

}  // namespace pontil
