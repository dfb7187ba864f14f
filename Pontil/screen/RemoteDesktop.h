#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/screen/PixelSize.h"
#include "Pontil/screen/ScreenPhase.h"
#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/base/Published.h"

namespace pontil {

// Viewing another computer's screen.
// Stand-in until its feature lands: its operations do nothing.
class RemoteDesktop {
  public:
    virtual ~RemoteDesktop() = default;
    // Sends to a device (id, packet); whether sent.
    std::function<bool(const std::string&, const NetworkPacket&)> send;
    // The remote screen's latest picture, by its size; none before the first.
    Published<std::optional<PixelSize>> picture;
    // The user asked to see a computer's screen: asks it to start streaming.
    virtual void begin(const std::string& /*id*/, const std::string& /*name*/) {}
    // A computer's stream started: adopts the device and goes live.
    virtual void started(const std::string& id, const std::string& /*name*/,
                         const std::optional<std::string>& /*platform*/) {
        deviceId = id;
        phase = ScreenPhase::live;
    }
    std::optional<std::string> deviceId;
    Published<ScreenPhase> phase{ScreenPhase::idle};
};

}  // namespace pontil
