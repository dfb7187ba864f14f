#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/NetworkPacket.h"

namespace pontil {

// The text-message model behind the messages window.
// Stand-in until its feature lands: its operations do nothing.
class MessagesStore {
  public:
    std::function<bool(const NetworkPacket&)> send;
};

}  // namespace pontil
