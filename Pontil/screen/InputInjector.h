#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Pontil/platform/SystemInput.h"
#include "PontilKit/messages/RemoteInput.h"
#include "PontilKit/messages/ScreenEdge.h"

namespace pontil {

// This computer as the target of keyboard and mouse sharing: plays one
// controlling device's remote input as synthetic input, keeps what that
// device holds (buttons, keys) and lets go of all of it when the session
// ends. When the pointer is pushed back out through the edge it came in by,
// it tells the controller ("leave") and ends the session.
//
// Main thread only.
class InputInjector {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using MouseButton = RemoteInput::MouseButton;

    explicit InputInjector(std::shared_ptr<SystemInput> system, Clock now = steadyNow);

    // Sends one input to a device; true when it went out.
    std::function<bool(const std::string&, const RemoteInput&)> send =
        [](const std::string&, const RemoteInput&) { return false; };
    // The controller's id when a session starts, none when it ends.
    std::function<void(const std::optional<std::string>&)> onChange;

    // The only way input comes in; `from` is the sender's device id.
    void handle(const RemoteInput& input, const std::string& from);
    // Ends the session: every held button and key is released.
    void end();

    // The device driving this computer.
    const std::optional<std::string>& controllerId() const { return controllerId_; }
    std::optional<ScreenEdge> entry() const { return entry_; }
    SystemInput::Point cursor() const { return cursor_; }
    uint32_t flags() const { return flags_; }

    // Pixels of scrolling per wheel click.
    static constexpr long kWheelStep = 30;
    // How far inside the edge an entering pointer lands.
    static constexpr double kEntryInset = 6;

    static std::chrono::steady_clock::time_point steadyNow() {
        return std::chrono::steady_clock::now();
    }

  private:
    struct Click {
        MouseButton button;
        std::chrono::steady_clock::time_point at;
        SystemInput::Point point;
        long count;
    };

    void begin(const std::string& device, std::optional<ScreenEdge> entry,
               const std::string& platform);
    void moveCursor(SystemInput::Point to);
    void move(double dx, double dy);
    void press(MouseButton button, bool down);
    long clickCount(MouseButton button, bool down);
    void key(const std::string& name, bool down);
    void type(const std::string& text);
    void wheel(long& remainder, long amount, int positive, int negative);

    std::shared_ptr<SystemInput> system_;
    Clock now_;
    std::optional<std::string> controllerId_;
    std::optional<ScreenEdge> entry_;
    bool swapsControlAndMeta_ = false;
    SystemInput::Point cursor_;
    std::set<MouseButton::Value> buttons_;
    std::set<std::string> keys_;
    uint32_t flags_ = 0;
    std::optional<Click> lastClick_;
    // Scrolling short of a whole click, kept for the session's next scroll.
    long remainder1_ = 0, remainder2_ = 0;
};

}  // namespace pontil
