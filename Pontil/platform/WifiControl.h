#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PontilKit/base/Result.h"

namespace pontil {

// A Wi-Fi network's name as the air carries it: bytes, not always text.
using Ssid = std::vector<uint8_t>;

// This computer's Wi-Fi, for joining a phone's hotspot. Every call blocks
// while it asks the system, so callers run it off the main thread; any
// thread. No secret passes through here: the system's saved profile or its
// password prompt holds it.
class WifiControl {
  public:
    virtual ~WifiControl() = default;
    // The Wi-Fi interface's name; nothing when there is no Wi-Fi device.
    virtual std::optional<std::string> interfaceName() = 0;
    // The network the interface is on; nothing when not associated.
    virtual std::optional<Ssid> currentSsid() = 0;
    // Scans for `ssid`; true when a network of exactly that name is seen. A
    // failed scan is false.
    virtual bool scan(const Ssid& ssid) = 0;
    // Joins `ssid` on `interfaceName` and waits until it is up or failed;
    // the error is the system's own text.
    virtual Result<void> associate(const std::string& interfaceName, const Ssid& ssid) = 0;
};

}  // namespace pontil
