#pragma once

#include <string>

namespace pontil {

// What the application core calls to show the TV remote window. The
// program's window is QuickTvRemoteWindowController (qml/), which makes it
// on the first show; this base shows nothing, for a model without views
// (headless, tests). Main thread only.
class TvRemoteWindowController {
  public:
    virtual ~TvRemoteWindowController() = default;
    // Brings the remote for the device up, or to the front.
    virtual void show(const std::string& /*deviceId*/, const std::string& /*name*/) {}
};

}  // namespace pontil
