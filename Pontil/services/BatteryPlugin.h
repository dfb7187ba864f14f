#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/platform/Notifications.h"
#include "Pontil/platform/PowerWatch.h"
#include "Pontil/services/SystemBattery.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/BatteryStatus.h"

namespace pontil {

// Battery state both ways: keeps every device's last report (for the life
// of the process), alerts once when a device's battery turns low, asks each
// device for its battery when it is paired and connected, and tells the
// paired devices about this computer's battery when it changes and when
// one asks.
//
// Packets arrive on link threads, several devices at once; the watch and
// its broadcasts run on the main thread. `lock` guards `levels` and
// `lastSent` only and is never held while calling out (the registry,
// sends, alerts, `onChange`).
class BatteryPlugin : public Plugin, public std::enable_shared_from_this<BatteryPlugin> {
  public:
    // How often this computer's battery is read again when the system gives
    // no change notices.
    static constexpr std::chrono::seconds kRereadInterval{60};

    explicit BatteryPlugin(std::shared_ptr<DeviceRegistry> devices,
                           SystemBattery own = SystemBattery());

    const PacketTypeSet& incoming() const override;
    // Asks the device for its battery.
    void onPaired(const std::shared_ptr<Device>& device) override;
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;

    // Follows this computer's battery from now on: on the watch's notices,
    // or, when the system gives none, by reading it again every minute on
    // `main`. No watch: nothing is followed. Main thread, once.
    void watch(const std::shared_ptr<PowerWatch>& power, std::shared_ptr<MainQueue> main);
    // Where the low-battery alerts go; none: no alert. Any thread.
    void setAlerts(std::shared_ptr<Notifications> alerts);
    // Reads this computer's battery and tells the paired devices when it
    // differs from what they were last told. Main thread.
    void ownChanged();

    const std::shared_ptr<DeviceRegistry> devices;
    const SystemBattery own;
    // After every report that parsed, changed or not, on the link's thread.
    std::function<void()> onChange;
    mutable std::mutex lock;
    // The last report of each device id ever seen.
    std::map<std::string, BatteryStatus> levels;
    // This computer's status as last broadcast (also when nobody heard it).
    std::optional<BatteryStatus> lastSent;

  private:
    void alertLow(const std::string& name, int64_t charge);
    void rereadLater(std::shared_ptr<MainQueue> main);

    std::shared_ptr<Notifications> alerts_;  // guarded by `lock`
};

}  // namespace pontil
