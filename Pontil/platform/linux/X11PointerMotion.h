#pragma once

#include <functional>
#include <map>
#include <optional>
#include <utility>

// Xlib's macros (Status, Bool, None) break Qt's headers: include this last.
#include <X11/extensions/XInput2.h>

namespace pontil {

// A pointer device's raw XInput 2 motion as a movement in screen pixels. A
// relative valuator (a mouse, a touchpad) carries the distance moved; an
// absolute one (a tablet, the pointer of many virtual machine viewers)
// carries a position in the device's range, so its movement is the
// difference from that device's previous position, scaled from the range to
// the screen as the server maps it. Devices are described once, until
// forget().
//
// Main thread only (X11Input's).
class X11PointerMotion {
  public:
    struct Axis {
        bool absolute = false;
        // The device's range; none (max <= min): screen pixels.
        double min = 0, max = 0;
    };
    // Valuators 0 and 1.
    struct Axes {
        Axis x, y;
    };
    // The x and y valuators of a device as the server describes it.
    static Axes axesOf(const XIDeviceInfo& device);

    // A device by id; none for a device the server does not know.
    using Describe = std::function<std::optional<Axes>(int device)>;
    explicit X11PointerMotion(Describe describe) : describe_(std::move(describe)) {}

    // The movement of one raw motion from its source device, on a screen of
    // `width` x `height` pixels; zero when neither x nor y moved.
    std::pair<double, double> motion(const XIRawEvent& raw, double width, double height);
    // Devices came or went, or changed their valuators.
    void forget();

  private:
    Describe describe_;
    std::map<int, Axes> axes_;
    // Each absolute device's last position, per axis.
    std::map<int, std::pair<std::optional<double>, std::optional<double>>> last_;
};

}  // namespace pontil
