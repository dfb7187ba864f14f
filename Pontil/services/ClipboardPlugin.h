#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/link/Plugin.h"

namespace pontil {

// Clipboard sync with devices, over the registry.
// Stand-in until its feature lands: it takes no packet and does nothing with them.
// Plugins are called on link threads and guard their own state.
class ClipboardPlugin : public Plugin {
  public:
    explicit ClipboardPlugin(std::shared_ptr<DeviceRegistry> devices)
        : devices(std::move(devices)) {}
    const std::shared_ptr<DeviceRegistry> devices;
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
    std::function<void()> onSync;
    // What the clipboard holds: files, a text or a picture.
    struct Contents {
        std::vector<std::filesystem::path> files;
        std::optional<std::string> text;
        std::optional<std::vector<uint8_t>> picture;
    };
    // This computer's clipboard; none when it holds nothing to send.
    virtual std::optional<Contents> current() { return std::nullopt; }
    // Sends the contents to the devices; whether it went.
    virtual bool send(const Contents& /*contents*/,
                      const std::vector<std::shared_ptr<Device>>& /*devices*/) {
        return false;
    }
    // The repeating one-second check of the clipboard.
    virtual void startWatching() {}
};

}  // namespace pontil
