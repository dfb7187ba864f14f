// Raw pointer motion as movement, from the raw events and device
// descriptions XInput 2 hands over. Absolute devices (tablets, virtual
// machines' pointers) cannot be made on Xvfb, which has neither input
// drivers nor uinput, so the events are built here as the server sends them.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// Xlib's macros (Status, Bool, None) break other headers: it comes last.
#include <X11/extensions/XInput2.h>

#include "Pontil/platform/linux/X11PointerMotion.h"

namespace pontil {
namespace {

using Axes = X11PointerMotion::Axes;

// Devices as Xvfb and real machines describe them: a mouse, an absolute
// pointer in screen pixels and a tablet (as a virtual machine's pointer is)
// in 0 to 32767.
constexpr int kMouse = 6, kPixels = 9, kTablet = 11, kUnknown = 20;

XIValuatorClassInfo valuator(int number, int mode, double min, double max) {
    XIValuatorClassInfo v{};
    v.type = XIValuatorClass;
    v.number = number;
    v.mode = mode;
    v.min = min;
    v.max = max;
    return v;
}

// The device's description, read through the same reading as the server's.
Axes described(int mode, double min, double maxX, double maxY) {
    XIValuatorClassInfo x = valuator(0, mode, min, maxX), y = valuator(1, mode, min, maxY);
    XIButtonClassInfo buttons{};
    buttons.type = XIButtonClass;
    XIAnyClassInfo* classes[] = {reinterpret_cast<XIAnyClassInfo*>(&buttons),
                                 reinterpret_cast<XIAnyClassInfo*>(&y),
                                 reinterpret_cast<XIAnyClassInfo*>(&x)};
    XIDeviceInfo info{};
    info.num_classes = 3;
    info.classes = classes;
    return X11PointerMotion::axesOf(info);
}

// A raw motion of `device` carrying the valuators given, in number order.
struct RawMotion {
    RawMotion(int device, std::optional<double> x, std::optional<double> y) {
        event.sourceid = device;
        if (x) {
            XISetMask(mask, 0);
            values.push_back(*x);
        }
        if (y) {
            XISetMask(mask, 1);
            values.push_back(*y);
        }
        // A scroll axis after them, as wheels on touchpads report.
        XISetMask(mask, 3);
        values.push_back(0);
        event.valuators.mask_len = sizeof mask;
        event.valuators.mask = mask;
        event.valuators.values = values.data();
    }
    XIRawEvent event{};
    unsigned char mask[1] = {};
    std::vector<double> values;
};

struct MotionFixture {
    MotionFixture()
        : motion([this](int device) -> std::optional<Axes> {
              ++asked[device];
              if (device == kMouse) return described(XIModeRelative, -1, -1, -1);
              if (device == kPixels) return described(XIModeAbsolute, 0, 1919, 1079);
              if (device == kTablet) return described(XIModeAbsolute, 0, 32767, 32767);
              return std::nullopt;
          }) {}
    std::pair<double, double> move(int device, std::optional<double> x, std::optional<double> y) {
        RawMotion raw(device, x, y);
        return motion.motion(raw.event, 1920, 1080);
    }
    std::map<int, int> asked;
    X11PointerMotion motion;
};

TEST(X11PointerMotion, RelativeDistancesAndAbsolutePositionsBecomeMovements) {
    struct Step {
        int device;
        std::optional<double> x, y;
        std::pair<double, double> moved;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a mouse's distances as they are",
         {{kMouse, 5, -3, {5, -3}}, {kMouse, 7, std::nullopt, {7, 0}}}},
        {"an absolute device's first position is no movement, then differences",
         {{kPixels, 1000, 500, {0, 0}}, {kPixels, 990, 520, {-10, 20}}}},
        // Each edge can be pushed: the last step reaches it moving towards it.
        {"to the left edge", {{kPixels, 10, 540, {0, 0}}, {kPixels, 0, 540, {-10, 0}}}},
        {"to the right edge", {{kPixels, 1909, 540, {0, 0}}, {kPixels, 1919, 540, {10, 0}}}},
        {"to the top edge", {{kPixels, 960, 10, {0, 0}}, {kPixels, 960, 0, {0, -10}}}},
        {"to the bottom edge", {{kPixels, 960, 1069, {0, 0}}, {kPixels, 960, 1079, {0, 10}}}},
        {"a tablet's range is scaled to the screen",
         {{kTablet, 16384, 16384, {0, 0}},
          {kTablet, 0, 16384, {-960, 0}},
          {kTablet, 0, 0, {0, -540}}}},
        {"an axis left out keeps its last position",
         {{kTablet, 100, 200, {0, 0}},
          {kTablet, std::nullopt, 16584, {0, 540}},
          {kTablet, 100 + 16384, std::nullopt, {960, 0}}}},
        {"absolute devices keep their own positions",
         {{kPixels, 100, 100, {0, 0}},
          {kTablet, 0, 0, {0, 0}},
          {kPixels, 110, 100, {10, 0}},
          {kMouse, 3, 4, {3, 4}},
          {kTablet, 32768, 0, {1920, 0}}}},
        {"a device the server does not describe counts as relative",
         {{kUnknown, 1000, 500, {1000, 500}}}},
        {"a wheel alone moves nothing", {{kMouse, std::nullopt, std::nullopt, {0, 0}}}},
    };
    for (const auto& c : cases) {
        MotionFixture f;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const auto& s = c.steps[i];
            auto moved = f.move(s.device, s.x, s.y);
            EXPECT_DOUBLE_EQ(moved.first, s.moved.first) << c.name << ", step " << i;
            EXPECT_DOUBLE_EQ(moved.second, s.moved.second) << c.name << ", step " << i;
        }
        for (auto [device, times] : f.asked)
            EXPECT_EQ(times, 1) << c.name << ": device " << device << " described once";
    }
}

TEST(X11PointerMotion, DevicesAreDescribedAfreshOnceForgotten) {
    MotionFixture f;
    f.move(kPixels, 500, 500);
    EXPECT_EQ(f.move(kPixels, 510, 500), (std::pair<double, double>{10, 0}));
    f.motion.forget();
    // The device may be another now: its first position moves nothing.
    EXPECT_EQ(f.move(kPixels, 700, 500), (std::pair<double, double>{0, 0}));
    EXPECT_EQ(f.asked[kPixels], 2);
}

}  // namespace
}  // namespace pontil
