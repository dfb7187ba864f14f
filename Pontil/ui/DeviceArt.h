#pragma once

#include <string_view>

namespace pontil {

// How a device is drawn: which flat picture stands for which kind of device,
// and the measurements of each picture for a given width. The pictures are
// made of shapes only, so they scale to any size. Plain values; any thread.
class DeviceArt {
  public:
    // The kinds of device as the model names them ("desktop", "phone", ...).
    enum class Type { desktop, laptop, phone, tablet, tv };
    enum class Drawing { phone, laptop, desktop, tv };

    struct Size {
        double width = 0;
        double height = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };

    // The model's name of a device type; a name it does not know is drawn as
    // a desktop, the type a device has until it says otherwise.
    static Type type(std::string_view raw);

    // The picture for a type and its own width, scaled from the base width so
    // that different devices look about equally large beside each other.
    struct Choice {
        Drawing drawing;
        double width;
        friend bool operator==(const Choice&, const Choice&) = default;
    };
    static Choice choose(Type type, double baseWidth);

    // One picture at the width of its main body: the body, the screen inset
    // on every side by the same margin, and under the body an optional neck
    // (a plain rectangle) and an optional capsule foot, stacked without gaps
    // and centred across. Margins and foot heights never fall below 2 points,
    // so small drawings keep a visible bezel and base.
    struct Geometry {
        Size body;
        double bodyRadius = 0;
        double screenMargin = 0;
        double screenRadius = 0;
        Size neck;  // zero when there is none
        Size foot;  // zero when there is none
        // The bounding size of the whole picture.
        Size overall;
    };
    static Geometry geometry(Drawing drawing, double width);

    static constexpr double kMinimumEdge = 2;
};

}  // namespace pontil
