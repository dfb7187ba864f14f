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
#include "PontilKit/DeviceRegistry.h"
#include "PontilKit/Plugin.h"
#include "PontilKit/PontDrop.h"

namespace pontil {

// PontDrop over the share plugin and the registry; `drop` is the offer engine every device admits
// guests through. Stand-in until its feature lands: it takes no packet, and of the sending side it
// only asks (the request and the cancel); no file goes out.
// Plugins are called on link threads and guard their own state: `lock` guards `asking` and
// `pending`, and is never held while a callback runs.
class PontDropPlugin : public Plugin {
  public:
    // What an outgoing offer carries until the peer answers.
    struct Pending {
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
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}

    mutable std::mutex lock;
    // Incoming offers waiting for the user: offer id to the asking device's id.
    std::map<std::string, std::string> asking;
    // Outgoing offers not answered yet, by offer id.
    std::map<std::string, Pending> pending;

    std::function<void(const PontDropAsk&)> onAsk;
    std::function<void(const std::string& offerId)> onAskEnded;
    std::function<void(const std::string& deviceId, const PontDropSend&)> onSend;
    std::function<void(const Activity&)> onActivity;

    // Offers the files whose size can be read and the text to the device:
    // reports the new offer as waiting, then sends the request. Nothing
    // happens without a file or a non-empty text. Any thread.
    virtual void send(const std::vector<std::filesystem::path>& files,
                      const std::optional<std::string>& text, const std::shared_ptr<Device>& to);
    // Forgets an outgoing offer and tells the device when it is connected.
    virtual void cancel(const std::string& offerId, const std::string& deviceId);
};

}  // namespace pontil
