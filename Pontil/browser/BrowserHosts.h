#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pontil {

// The native-messaging host manifests of the installed browsers.
// Stand-in until its feature lands: its operations do nothing.
class BrowserHosts {
  public:
    virtual ~BrowserHosts() = default;
    // Writes the manifest into each installed browser's host folder.
    virtual void registerHosts() {}
};

}  // namespace pontil
