#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Pontil/platform/Log.h"
#include "Pontil/platform/SystemInput.h"
#include "PontilKit/messages/RemoteInput.h"
#include "PontilKit/messages/ScreenEdge.h"

namespace pontil {

// This computer as the controller of keyboard and mouse sharing. While
// nobody receives the input it watches the pointer for a push against an
// edge beyond which a connected device lies; then it takes the keyboard and
// mouse from every other program (a grab, which also hides the cursor),
// sends each event to that device as remote input, and keeps doing so until
// control comes back: a "leave" from the device (returnHere with a point),
// Escape three times within a second, a failed send, stop(), the display
// going away, or the capture's end. Every one of those ungrabs.
//
// Knows nothing of devices or packets: its owner gives it the edges, the
// test whether this computer is itself controlled, the send and the change
// callback. Main thread only.
class InputCapture {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Device id and the edge of this desktop beyond which it lies, in the
    // layout's order, which is the order devices at one edge are tried in.
    using Edges = std::vector<std::pair<std::string, ScreenEdge>>;

    explicit InputCapture(std::shared_ptr<SystemInput> system, Clock now = steadyNow,
                          std::shared_ptr<LogSink> log = nullptr);
    ~InputCapture();
    InputCapture(const InputCapture&) = delete;
    InputCapture& operator=(const InputCapture&) = delete;

    // The edges that may be crossed now (connected, paired devices).
    std::function<Edges()> edges = [] { return Edges{}; };
    // Whether another device drives this computer.
    std::function<bool()> isControlled = [] { return false; };
    // Sends one input to a device; true when it went out.
    std::function<bool(const std::string&, const RemoteInput&)> send =
        [](const std::string&, const RemoteInput&) { return false; };
    // The new target's id on crossing, none on return.
    std::function<void(const std::optional<std::string>&)> onChange;

    // Starts watching; true when watching after the call.
    bool start();
    // Takes control back if needed and stops watching.
    void stop();
    // Ends the crossing, if any, and puts the cursor at `point`, or where it
    // crossed when none is given.
    void returnHere(std::optional<ScreenEdge::Point> point);

    // The device that receives this computer's keyboard and mouse.
    const std::optional<std::string>& remoteId() const { return remoteId_; }
    bool watching() const { return watching_; }

    // The least time after a return before the next crossing.
    static constexpr std::chrono::milliseconds kCrossingGuard{400};
    // Escape pressed three times within this takes control back.
    static constexpr std::chrono::milliseconds kEscapeWindow{1000};
    // The scroll distance of one wheel click, in points.
    static constexpr double kWheelStep = 30;

    static std::chrono::steady_clock::time_point steadyNow() {
        return std::chrono::steady_clock::now();
    }

  private:
    void handle(const SystemInput::Event& event);
    void crossIfAtEdge(const SystemInput::Event& event);
    std::optional<RemoteInput> translate(const SystemInput::Event& event);
    bool escapedThreeTimes();
    void lost();

    std::shared_ptr<SystemInput> system_;
    Clock now_;
    Log log_;
    std::optional<std::string> remoteId_;
    bool watching_ = false;
    // When control last came back; none before the first crossing.
    std::optional<std::chrono::steady_clock::time_point> resumedAt_;
    std::vector<std::chrono::steady_clock::time_point> escapes_;
    // Where the pointer crossed: it moves on under the grab, so a return
    // without a point puts it back there.
    SystemInput::Point crossedAt_;
};

}  // namespace pontil
