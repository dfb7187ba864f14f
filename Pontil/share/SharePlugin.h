#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/share/TransferStore.h"
#include "PontilKit/Plugin.h"

namespace pontil {

// Sends and receives files and texts; received files go to `folder`.
// Stand-in until its feature lands: it takes no packet and does nothing with them.
// Plugins are called on link threads and guard their own state.
class SharePlugin : public Plugin {
  public:
    SharePlugin(std::filesystem::path folder, std::shared_ptr<TransferStore> store)
        : folder(std::move(folder)), store(std::move(store)) {}
    const std::filesystem::path folder;
    const std::shared_ptr<TransferStore> store;
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
    std::function<void(const std::filesystem::path&, const std::shared_ptr<Device>&)>
        onFileReceived;
    // Reports every unfinished transfer still on record to the recent list.
    virtual void restore() {}
    virtual void forgetUnfinished() {}
};

}  // namespace pontil
