#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

#include "Pontil/media/BrowserPlayers.h"
#include "Pontil/platform/LocalMedia.h"
#include "PontilKit/base/WorkerPool.h"
#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/link/Plugin.h"

namespace pontil {

// Offers this computer's players and the browser tabs' players to paired
// phones as one list: answers their requests (list, state, commands, seek,
// volume), pushes the players' state when it changes, and sends a browser
// player's artwork as a payload.
//
// `onPacket` runs on link threads and only queues work; the handling and the
// broadcasts run one at a time on the host's own thread "media-host", since
// reading the players blocks. Artwork downloads run one at a time on the
// worker pool, so a slow artwork server never holds a phone's request. Each
// offer holds a payload port, so a phone has one offer per artwork (a new
// request replaces the one it has not fetched) and a few in all. The
// change callbacks and the pool's tasks hold the host weakly; the destructor
// stops the thread and drops work not yet begun (an artwork download under
// way ends within its time-out and sends nothing).
class MediaHostPlugin : public Plugin {
  public:
    // Artwork larger than this is not sent.
    static constexpr size_t kMaxArtworkBytes = size_t{4} << 20;

    // `temporary`: the private folder where artwork waits while it is sent;
    // `workers`: where artwork is fetched.
    MediaHostPlugin(std::shared_ptr<DeviceRegistry> devices,
                    std::shared_ptr<BrowserPlayers> browsers, std::shared_ptr<LocalMedia> media,
                    std::filesystem::path temporary, WorkerPool& workers = WorkerPool::shared());
    ~MediaHostPlugin() override;
    MediaHostPlugin(const MediaHostPlugin&) = delete;
    MediaHostPlugin& operator=(const MediaHostPlugin&) = delete;

    const std::shared_ptr<DeviceRegistry> devices;
    const std::shared_ptr<BrowserPlayers> browsers;
    const std::shared_ptr<LocalMedia> media;

    const PacketTypeSet& incoming() const override;
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;

    // Runs `done` on the host's thread after everything queued before it,
    // artwork asked for before it included.
    void afterQueued(std::function<void()> done);

  private:
    class Host;
    std::shared_ptr<Host> host_;
};

}  // namespace pontil
