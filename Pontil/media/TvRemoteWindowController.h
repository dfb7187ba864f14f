#pragma once

#include <string>

namespace pontil {

// Owns the TV remote window; no window before the first show.
// Stand-in until its feature lands: its operations do nothing.
// Main thread only.
class TvRemoteWindowController {
  public:
    virtual ~TvRemoteWindowController() = default;
    // Brings the remote for the device up, or to the front.
    virtual void show(const std::string& /*deviceId*/, const std::string& /*name*/) {}
};

}  // namespace pontil
