#pragma once

#include <memory>

#include "PontilKit/base/MainQueue.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/link/PluginRouter.h"

namespace pontil {

class AppModel;

// Every device's delegate. Its reports come on link threads; it hands
// packets and pairings to the plugin router there and posts everything that
// changes the model to the main queue, holding the model weakly. It never
// holds the model itself, so the model is never released on a link thread
// (where releasing the LAN link it owns would stop that very thread).
class DeviceEvents final : public DeviceDelegate {
  public:
    DeviceEvents(std::weak_ptr<AppModel> model, std::shared_ptr<MainQueue> main,
                 std::shared_ptr<DeviceRegistry> registry, std::shared_ptr<PluginRouter> plugins)
        : model_(std::move(model)),
          main_(std::move(main)),
          registry_(std::move(registry)),
          plugins_(std::move(plugins)) {}

    void devicePairRequested(const std::shared_ptr<Device>& device,
                             const std::string& code) override;
    void devicePairStateChanged(const std::shared_ptr<Device>& device, PairState state) override;
    void deviceReceived(const std::shared_ptr<Device>& device,
                        const NetworkPacket& packet) override;
    void deviceDisconnected(const std::shared_ptr<Device>& device) override;

    // For the link: whether a device is registered for the id with its link
    // still open.
    bool isConnected(const std::string& deviceId) const;

  private:
    void republish();

    const std::weak_ptr<AppModel> model_;
    const std::shared_ptr<MainQueue> main_;
    const std::shared_ptr<DeviceRegistry> registry_;
    const std::shared_ptr<PluginRouter> plugins_;
};

}  // namespace pontil
