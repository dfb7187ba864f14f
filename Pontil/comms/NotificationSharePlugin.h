#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "Pontil/comms/AppIcons.h"
#include "Pontil/comms/NotificationCenterStore.h"
#include "PontilKit/base/Defaults.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/PhoneNotification.h"

namespace pontil {

// Shares this computer's notifications with the paired phones, tablets and
// computers: polls the notification database every three seconds and sends
// what was added ("mac." and the row id) and withdraws what went, each
// application's icon travelling once per device as a payload; a computer
// that asks gets every current one. Governed by "sharesNotifications" in the
// defaults, read at every use.
//
// Threads: polls, sends and answers run one at a time on `queue` (a thread
// "notification-share" of its own unless a test passes its own queue);
// onPacket and onPaired come on link threads, payload completions on payload
// threads, and touch only the locked state. onAccessChange is called on the
// queue.
class NotificationSharePlugin : public Plugin,
                                public std::enable_shared_from_this<NotificationSharePlugin> {
  public:
    // Notifications of this application, and what begins with its id, never travel.
    static constexpr const char* kOwnBundleId = "com.varnholt.pontil";
    static constexpr int32_t kReadLimit = 100;
    static constexpr std::chrono::milliseconds kInterval{3000};

    struct Options {
        // None: nothing can be read, so nothing is shared.
        std::shared_ptr<NotificationCenterStore> store;
        // None: apps are named by their ids, without icons.
        std::shared_ptr<AppIcons> icons;
        // None: sharing is off.
        std::shared_ptr<Defaults> defaults;
        // None: a thread of the plugin's own.
        std::shared_ptr<MainQueue> queue;
    };

    explicit NotificationSharePlugin(std::shared_ptr<DeviceRegistry> devices, Options options = {});
    ~NotificationSharePlugin() override;

    const std::shared_ptr<DeviceRegistry> devices;

    const PacketTypeSet& incoming() const override;
    void onPaired(const std::shared_ptr<Device>& device) override;
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;

    // Told the new readability whenever it changes; set before start().
    std::function<void(bool)> onAccessChange;

    // Polls at once and then every three seconds for the life of the plugin.
    // Called once.
    virtual void start();
    // One read and what it sends; on the queue.
    void poll();
    // A database row as the notification to share; nothing when it is not shared.
    std::optional<PhoneNotification> notification(const NotificationCenterStore::Record& record);
    // One notification to one device, with its icon when that device has not
    // had it yet; on the queue.
    void send(const PhoneNotification& note, const std::shared_ptr<Device>& device);

    // Whether the last read succeeded.
    bool readable() const;

  private:
    bool sharing() const;
    std::shared_ptr<MainQueue> queue() const;
    void tick();

    Options options_;
    std::shared_ptr<MainQueue> ownQueue_;
    TimerHandle timer_;
    mutable std::mutex lock_;
    std::optional<std::map<std::string, PhoneNotification>> current_;
    std::set<std::string> sentIcons_;
    bool readable_ = false;
};

}  // namespace pontil
