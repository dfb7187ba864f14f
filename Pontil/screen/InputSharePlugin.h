#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/platform/SystemInput.h"
#include "Pontil/screen/InputCapture.h"
#include "Pontil/screen/InputInjector.h"
#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/link/Plugin.h"

namespace pontil {

// Keyboard and mouse sharing between computers, over the registry.
// Stand-in until its feature lands: it holds the capture and the injector
// over this computer's keyboard and mouse but takes no packet yet.
// Plugins are called on link threads and guard their own state; the capture
// and the injector are main-thread only.
class InputSharePlugin : public Plugin {
  public:
    explicit InputSharePlugin(std::shared_ptr<DeviceRegistry> devices,
                              std::shared_ptr<SystemInput> system = nullptr,
                              InputCapture::Clock now = InputCapture::steadyNow)
        : devices(std::move(devices)),
          capture(std::make_shared<InputCapture>(system, now)),
          injector(std::make_shared<InputInjector>(system, now)) {
        capture->onChange = [this](const std::optional<std::string>&) {
            if (onChange) onChange();
        };
        injector->onChange = [this](const std::optional<std::string>&) {
            if (onChange) onChange();
        };
    }
    ~InputSharePlugin() override {
        capture->onChange = nullptr;
        injector->onChange = nullptr;
    }
    const std::shared_ptr<DeviceRegistry> devices;
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
    // Hands this computer's keyboard and mouse to `remoteId()`.
    const std::shared_ptr<InputCapture> capture;
    // Lets `controllerId()` drive this computer.
    const std::shared_ptr<InputInjector> injector;
    std::function<void()> onChange;
    // Whether other computers may drive this one ("allowsRemoteInput").
    // Any thread.
    virtual bool allowsControl() const { return true; }
    virtual void setAllowsControl(bool /*allowed*/) {}
};

}  // namespace pontil
