#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/share/Activity.h"
#include "Pontil/share/PontDropAsk.h"
#include "Pontil/share/PontDropSend.h"
#include "Pontil/share/SharePlugin.h"
#include "PontilKit/base/WorkerPool.h"
#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/PontDrop.h"

namespace pontil {

// PontDrop over the share plugin and the registry; `drop` is the offer engine
// every device admits guests through. Turns the three offer packets and the
// user's answers into engine calls, sends the files of an accepted offer
// through the share plugin, and reports through four callbacks.
// Plugins are called on link threads and guard their own state: `lock` guards
// `asking` and `pending` only, and is never held while a callback runs, a
// packet goes out or another lock is taken. Build it with make_shared: the
// file sends hold it weakly.
class PontDropPlugin : public Plugin, public std::enable_shared_from_this<PontDropPlugin> {
  public:
    // What an outgoing offer carries until the peer answers.
    struct Pending {
        // As given to send, the unreadable ones too: they fail once accepted.
        std::vector<std::filesystem::path> files;
        std::optional<std::string> text;
    };

    PontDropPlugin(std::shared_ptr<SharePlugin> share, std::shared_ptr<DeviceRegistry> devices,
                   std::shared_ptr<PontDrop> drop = std::make_shared<PontDrop>())
        : share(std::move(share)), devices(std::move(devices)), drop(std::move(drop)) {}
    virtual ~PontDropPlugin() = default;
    const std::shared_ptr<SharePlugin> share;
    const std::shared_ptr<DeviceRegistry> devices;
    const std::shared_ptr<PontDrop> drop;
    // Where an accepted offer's final report runs.
    WorkerPool* workers = &WorkerPool::shared();

    const PacketTypeSet& incoming() const override;
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;

    mutable std::mutex lock;
    // Incoming offers waiting for the user: offer id to the asking device's id.
    std::map<std::string, std::string> asking;
    // Outgoing offers not answered yet, by offer id.
    std::map<std::string, Pending> pending;

    std::function<void(const PontDropAsk&)> onAsk;
    std::function<void(const std::string& offerId)> onAskEnded;
    std::function<void(const std::string& deviceId, const PontDropSend&)> onSend;
    std::function<void(const Activity&)> onActivity;

    // Offers the regular files whose size can be read and the text to the
    // device: reports the new offer as waiting, then sends the request; a
    // request the device refuses withdraws the offer and reports it failed.
    // Without a file or a non-empty text nothing is sent, and an offer of
    // its own is reported waiting, then failed. Any thread.
    virtual void send(const std::vector<std::filesystem::path>& files,
                      const std::optional<std::string>& text, const std::shared_ptr<Device>& to);
    // Forgets an outgoing offer and tells the device when it is connected.
    virtual void cancel(const std::string& offerId, const std::string& deviceId);
    // Ends the ask of an incoming offer and sends `reply` (the engine's
    // accept or decline packet) to the asking device while it is connected.
    // Only the first answer to an ask counts.
    virtual void answer(const std::string& offerId, const std::optional<NetworkPacket>& reply);
    // An offer is over without an answer: cancelled by the peer or expired.
    void ended(const PontDrop::Offer& offer);

  private:
    void requested(const NetworkPacket& packet, const std::shared_ptr<Device>& from);
    void answered(const PontDrop::Answer& answer, const std::shared_ptr<Device>& from);
    void sendFiles(const std::vector<std::filesystem::path>& files, const std::string& offerId,
                   int64_t total, const std::shared_ptr<Device>& to);
    void report(const std::string& deviceId, const PontDropSend& send);
};

}  // namespace pontil
