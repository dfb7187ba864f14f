#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/NetworkPacket.h"

namespace pontil {

// This computer as the phone's hands-free unit.
// Stand-in until its feature lands: its operations do nothing.
class HandsFreeAudio {
  public:
    virtual ~HandsFreeAudio() = default;
    std::function<bool(const NetworkPacket&)> send;
    virtual void attach(const std::optional<std::string>& /*phoneId*/) {}
};

}  // namespace pontil
