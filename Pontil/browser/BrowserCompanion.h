#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/browser/BrowserBridge.h"
#include "Pontil/share/SharePlugin.h"
#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/messages/BrowserState.h"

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
    // The four questions the companion asks, all on the main thread: the
    // state to send, the phone a request acts on (by id, or the default),
    // a call to place (number, phone), and a web address to play on a TV
    // (TV id, address, title, MIME type), answering whether it plays.
    std::function<BrowserState()> state;
    std::function<std::shared_ptr<Device>(const std::optional<std::string>&)> phone;
    std::function<void(const std::string&, const std::optional<std::string>&)> dial;
    std::function<bool(const std::string&, const std::string&, const std::string&,
                       const std::optional<std::string>&)>
        playOnTv;
    // Sends the browsers the current state when it changed.
    virtual void refresh() {}
};

}  // namespace pontil
