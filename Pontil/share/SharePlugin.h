#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/share/Activity.h"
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
    // Forgets the transfers that are not moving (paused, stopped).
    virtual void forgetUnfinished() {}
    // Sends a file from `offset` as the transfer `id`, reporting `activity`
    // with its progress and its end through `onActivity`.
    virtual void offer(const std::filesystem::path& /*file*/, const std::string& /*id*/,
                       const std::optional<std::string>& /*pontDropId*/, int64_t /*offset*/,
                       const std::shared_ptr<Device>& /*to*/, const Activity& /*activity*/,
                       std::function<void(int64_t)> /*onBytes*/ = nullptr,
                       std::function<void(std::optional<std::string>)> /*onDone*/ = nullptr) {}

    // Transfer id to its recent-list entry, for transfers it still follows.
    mutable std::mutex lock;
    std::map<std::string, Activity> activities;
    // A transfer's entry was made or changed. Called on any thread.
    std::function<void(const Activity&)> onActivity;
};

}  // namespace pontil
