#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/CallAudio.h"
#include "PontilKit/NetworkPacket.h"

namespace pontil {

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
};

}  // namespace pontil
