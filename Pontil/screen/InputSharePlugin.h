#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/link/Plugin.h"

namespace pontil {

// Keyboard and mouse sharing between computers, over the registry.
// Stand-in until its feature lands: it takes no packet and does nothing with them.
// Plugins are called on link threads and guard their own state.
class InputSharePlugin : public Plugin {
  public:
    explicit InputSharePlugin(std::shared_ptr<DeviceRegistry> devices)
        : devices(std::move(devices)) {}
    const std::shared_ptr<DeviceRegistry> devices;
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
    // Hands this computer's keyboard and mouse to `remoteId`.
    class Capture {
      public:
        virtual ~Capture() = default;
        std::optional<std::string> remoteId;
        // Takes keyboard and mouse back (the cursor moves to `point` when given).
        virtual void returnHere(std::optional<std::pair<double, double>> /*point*/) {}
    };
    // Lets `controllerId` drive this computer.
    class Injector {
      public:
        virtual ~Injector() = default;
        std::optional<std::string> controllerId;
        // Releases every held key and button and clears the controller.
        virtual void end() {}
    };
    std::shared_ptr<Capture> capture = std::make_shared<Capture>();
    std::shared_ptr<Injector> injector = std::make_shared<Injector>();
    std::function<void()> onChange;
    // Whether other computers may drive this one ("allowsRemoteInput").
    // Any thread.
    virtual bool allowsControl() const { return true; }
    virtual void setAllowsControl(bool /*allowed*/) {}
};

}  // namespace pontil
