#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/platform/ScreenCapture.h"
#include "PontilKit/link/Plugin.h"

namespace pontil {

class PayloadStream;

// Lets one other computer at a time watch this computer's screen: a start
// request from a computer captures the main display and streams its JPEG
// pictures to it on one live payload stream, each framed with the screen
// frame header (flags 2). Every accepted start ends the share before it.
//
// onPacket runs on link threads and only enqueues; every start, stop and end
// runs on the plugin's own thread ("screen-host"), where `onChange` is
// called. Set `allows` and `onChange` before packets arrive.
class ScreenHostPlugin : public Plugin {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Without a recorder nothing can be captured: every start is refused.
    explicit ScreenHostPlugin(std::shared_ptr<ScreenRecorder> recorder = nullptr,
                              Clock now = std::chrono::steady_clock::now);
    ~ScreenHostPlugin() override;
    ScreenHostPlugin(const ScreenHostPlugin&) = delete;
    ScreenHostPlugin& operator=(const ScreenHostPlugin&) = delete;

    const PacketTypeSet& incoming() const override;
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;

    // Whether the user lets devices control (and watch) this computer;
    // refuses until the model wires it.
    std::function<bool()> allows = [] { return false; };
    // The watching device's id when a share starts, none when it ends.
    std::function<void(const std::optional<std::string>&)> onChange;

    // Ends the running share of `deviceId`, or any share when none.
    virtual void stop(const std::optional<std::string>& deviceId);
    // Runs everything enqueued so far (tests).
    void settle();

    // One frame of the stream: the header for `jpeg` at `timeUs`, then it.
    static std::vector<uint8_t> piece(const std::vector<uint8_t>& jpeg, int64_t timeUs);

  private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace pontil
