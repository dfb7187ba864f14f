#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/PhoneNotification.h"
#include "PontilKit/messages/PontDrop.h"

namespace pontil {

// Shows phone notifications as desktop notifications, over the registry.
// Stand-in until its feature lands: it takes no packet and does nothing with them.
// Plugins are called on link threads and guard their own state.
class NotificationPlugin : public Plugin {
  public:
    explicit NotificationPlugin(std::shared_ptr<DeviceRegistry> devices)
        : devices(std::move(devices)) {}
    const std::shared_ptr<DeviceRegistry> devices;
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
    // Guarded by `lock`; while false no phone notification is shown.
    mutable std::mutex lock;
    bool enabled = true;
    std::function<void()> onShown;
    // Each arriving phone notification, with the phone's name.
    std::function<void(const PhoneNotification&, const std::string&)> onArrived;
    // Sends replies and actions to a phone (device id, packet); whether sent.
    std::function<bool(const std::string&, const NetworkPacket&)> send;
    // Shows, updates or withdraws the notification a packet describes.
    virtual void present(const NetworkPacket& /*packet*/, const std::string& /*deviceId*/,
                         const std::string& /*deviceName*/,
                         const std::shared_ptr<Device>& /*iconsFrom*/) {}
    // The missed-call alert, whose action dials back.
    virtual void announceMissedCall(const std::string& /*from*/, const std::string& /*number*/,
                                    const std::string& /*deviceId*/,
                                    const std::string& /*deviceName*/) {}
    // The alert for a received file.
    virtual void announce(const std::filesystem::path& /*file*/,
                          const std::shared_ptr<Device>& /*from*/) {}
    // The alert for an incoming PontDrop offer, with Accept and Decline, and
    // its removal once the offer is answered, cancelled or expired.
    virtual void announcePontDrop(const PontDrop::Offer& /*offer*/,
                                  const std::string& /*deviceName*/, bool /*isPaired*/) {}
    virtual void withdrawPontDrop(const std::string& /*offerId*/) {}
};

}  // namespace pontil
