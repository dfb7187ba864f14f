#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Pontil/screen/PixelSize.h"
#include "Pontil/screen/ScreenPhase.h"
#include "PontilKit/messages/RemoteInput.h"

namespace pontil {

// The remote desktop window's input over another computer's picture: the
// aspect-fitted picture's place in the view, pointer positions as fractions
// of the picture, buttons, the wheel, and keys by X key code (through
// MacKeys), with what is held kept only to let go of it. Main thread only.
class DesktopInput {
  public:
    using Button = RemoteInput::MouseButton;
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };

    std::function<void(const RemoteInput&)> send = [](const RemoteInput&) {};
    // True for a computer that named its platform "windows": Control and
    // Meta change places.
    std::function<bool()> swapsControlAndMeta = [] { return false; };

    // The picture's size in pixels (empty: none), the view's in points, and
    // the screen's pixels to a point.
    PixelSize picture;
    double viewWidth = 0, viewHeight = 0;
    double pixelRatio = 1;

    // Where the aspect-fitted picture lies; empty without a picture.
    Rect pictureRect() const;
    // The picture's pixel shown on the screen's pixel under the pointer (a
    // view point), as a fraction from the picture's first pixel (0) to its
    // last (1), points beyond the picture at its nearest edge; none without
    // a picture.
    std::optional<std::pair<double, double>> fraction(double x, double y) const;

    void move(double x, double y);
    void press(Button button, double x, double y, bool down);
    // Qt's wheel: angle deltas in eighths of a degree (120 a line), each line
    // 30; pixel deltas (touchpads) as they are. The horizontal sign flips.
    void wheel(double angleX, double angleY, double pixelX, double pixelY);
    // An X key code pressed or let go; keys without a name are swallowed.
    void key(int64_t code, bool down);
    // Lets go of every key, then every button (focus left the window).
    void releaseAll();

  private:
    void sendKey(std::string name, bool down);

    std::set<std::string, std::less<>> keys_;
    std::set<uint8_t> buttons_;
    std::set<std::string, std::less<>> modifiersDown_;
};

// The remote desktop window's texts.
namespace RemoteDesktopWindowLook {

inline constexpr std::string_view kTitleSuffix = "'s screen";
inline constexpr int kWidth = 1100;
inline constexpr int kHeight = 700;
inline constexpr std::string_view kPlaceKey = "RemoteDesktop";
inline constexpr std::string_view kTryAgain = "Try again";

std::string title(std::string_view deviceName);
std::string statusTitle(ScreenPhase phase, std::string_view deviceName);
std::string statusHint(ScreenPhase phase, std::string_view deviceName);
// The status panel covers the picture unless the session is live with one.
bool showsStatus(ScreenPhase phase, bool hasPicture);
// "Try again" while ended with a computer to ask again.
bool offersTryAgain(ScreenPhase phase, bool hasDevice);

}  // namespace RemoteDesktopWindowLook

}  // namespace pontil
