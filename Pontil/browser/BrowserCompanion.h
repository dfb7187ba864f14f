#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/browser/BrowserBridge.h"
#include "Pontil/share/SharePlugin.h"
#include "PontilKit/DeviceRegistry.h"

namespace pontil {

// The browser companion over the registry and the share plugin.
// Stand-in until its feature lands: its operations do nothing.
class BrowserCompanion {
  public:
    BrowserCompanion(std::shared_ptr<DeviceRegistry> devices, std::shared_ptr<SharePlugin> share)
        : devices(std::move(devices)), share(std::move(share)) {}
    virtual ~BrowserCompanion() = default;
    const std::shared_ptr<DeviceRegistry> devices;
    const std::shared_ptr<SharePlugin> share;
    std::shared_ptr<BrowserBridge> bridge = std::make_shared<BrowserBridge>();
    // Sends the browsers the current state when it changed.
    virtual void refresh() {}
};

}  // namespace pontil
