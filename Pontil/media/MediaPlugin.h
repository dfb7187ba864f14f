#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/media/NowPlaying.h"
#include "PontilKit/base/Clock.h"
#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/MediaPlayer.h"

namespace pontil {

// The players of every connected phone: asks each device for its list and
// every new player for its state, keeps the latest state of each, fetches
// their album art into a cache folder, and picks the one player the views
// show per device.
//
// Packets come on link threads, art completions on payload threads,
// `nowPlaying` on the main thread; `players` is guarded by `lock`, never held
// while sending, touching files or calling `onChange`, which runs on the
// thread that made the change. Owned by a shared_ptr: art completions hold
// it weakly.
class MediaPlugin : public Plugin, public std::enable_shared_from_this<MediaPlugin> {
  public:
    // A picture announced larger than this is not fetched.
    static constexpr int64_t kMaxArtBytes = int64_t{16} << 20;

    // `artFolder` is made here; a failure only leaves the art uncached.
    explicit MediaPlugin(std::filesystem::path artFolder, MillisClock clock = nowMillis);

    const PacketTypeSet& incoming() const override;
    void onPaired(const std::shared_ptr<Device>& device) override;
    void onFeaturesChanged(const std::shared_ptr<Device>& device) override;
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;

    // The player the views show for the device: a playing one with a title,
    // else the one with a title heard from last.
    std::optional<NowPlaying> nowPlaying(const std::string& deviceId) const;
    void forget(const std::string& deviceId);
    // Where the art of an address is cached.
    std::filesystem::path artFile(const std::string& url) const;

    // After every list, state and stored picture. Set before packets flow.
    std::function<void()> onChange;
    mutable std::mutex lock;
    // Device id to that device's players by name.
    std::map<std::string, std::map<std::string, NowPlaying>> players;

  private:
    void updateList(const std::vector<std::string>& names, const std::shared_ptr<Device>& device);
    void update(const MediaPlayer& player, const std::shared_ptr<Device>& device);
    void receiveArt(const NetworkPacket& packet, const std::string& url,
                    const std::shared_ptr<Device>& device);
    void changed() const;

    const std::filesystem::path artFolder_;
    const MillisClock clock_;
};

}  // namespace pontil
