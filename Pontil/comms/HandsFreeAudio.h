#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/base/Published.h"
#include "PontilKit/messages/CallAudio.h"

namespace pontil {

// The Bluetooth hands-free device the unit drives.
// Stand-in until its feature lands: its operations do nothing.
class HandsFreeDevice {
  public:
    virtual ~HandsFreeDevice() = default;
    virtual void acceptCall() {}
    virtual void setInputMuted(bool /*muted*/) {}
};

// This computer as the phone's hands-free unit.
// Stand-in until its feature lands: its operations do nothing.
class HandsFreeAudio {
  public:
    virtual ~HandsFreeAudio() = default;
    std::function<bool(const NetworkPacket&)> send;
    // None marks the attached phone offline; a phone becomes the attached one.
    virtual void attach(const std::optional<std::string>& phone) {
        if (!phone) return;
        std::lock_guard guard(lock);
        phoneId = phone;
    }
    // A status report; kept only from the attached phone.
    virtual void received(const CallAudio::Status& /*status*/, const std::string& /*from*/) {}
    // The attached phone. Main thread; the `send` answer reads it under `lock`.
    mutable std::mutex lock;
    std::optional<std::string> phoneId;

    enum class Stage { off, connecting, ready };
    // Main thread only, like the rest below.
    Published<Stage> stage{Stage::off};
    // The call's audio runs through this computer.
    Published<bool> audioOnMac{false};
    bool isLinked = false;
    std::shared_ptr<HandsFreeDevice> handsFree;
};

}  // namespace pontil
