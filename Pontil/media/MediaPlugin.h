#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/media/NowPlaying.h"
#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/MediaPlayer.h"

namespace pontil {

// The phones' players.
// Stand-in until its feature lands: it takes no packet and does nothing with them.
// Plugins are called on link threads and guard their own state.
class MediaPlugin : public Plugin {
  public:
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
    std::function<void()> onChange;
    // Device id to that device's players.
    mutable std::mutex lock;
    std::map<std::string, std::vector<MediaPlayer>> players;
    // The player the views show for the device: one with a title that is
    // playing, else the one heard from last. Any thread.
    virtual std::optional<NowPlaying> nowPlaying(const std::string& /*deviceId*/) const {
        return std::nullopt;
    }
    void forget(const std::string& deviceId) {
        std::lock_guard guard(lock);
        players.erase(deviceId);
    }
};

}  // namespace pontil
