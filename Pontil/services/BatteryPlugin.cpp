#include "Pontil/services/BatteryPlugin.h"

#include "PontilKit/link/Device.h"

namespace pontil {

BatteryPlugin::BatteryPlugin(std::shared_ptr<DeviceRegistry> devices, SystemBattery own)
    : devices(std::move(devices)), own(std::move(own)) {}

const PacketTypeSet& BatteryPlugin::incoming() const {
    static const auto& types = *new PacketTypeSet{std::string(PacketType::battery),
                                                  std::string(PacketType::batteryRequest)};
    return types;
}

void BatteryPlugin::onPaired(const std::shared_ptr<Device>& device) {
    device->send(BatteryStatus::request());
}

void BatteryPlugin::onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) {
    if (packet.type == PacketType::batteryRequest) {
        // Answered from a fresh reading, whatever was broadcast before.
        if (auto status = own.current()) from->send(status->toPacket());
        return;
    }
    auto status = BatteryStatus::fromPacket(packet);
    if (!status) return;
    std::optional<BatteryStatus> before;
    {
        std::lock_guard guard(lock);
        auto [entry, added] = levels.try_emplace(from->id(), *status);
        if (!added) {
            before = entry->second;
            entry->second = *status;
        }
    }
    if (status->isLow && !(before && before->isLow)) alertLow(from->name(), status->charge);
    if (onChange) onChange();
}

void BatteryPlugin::alertLow(const std::string& name, int64_t charge) {
    std::shared_ptr<Notifications> alerts;
    {
        std::lock_guard guard(lock);
        alerts = alerts_;
    }
    // No notification centre (no session bus): nothing to post to.
    if (!alerts) return;
    NotificationContent content;
    content.title = name + " battery is low";
    content.body = std::to_string(charge) + "% left. Plug it in soon.";
    // The same name replaces the earlier alert.
    alerts->add("battery." + name, content);
}

void BatteryPlugin::setAlerts(std::shared_ptr<Notifications> alerts) {
    std::lock_guard guard(lock);
    alerts_ = std::move(alerts);
}

void BatteryPlugin::ownChanged() {
    auto status = own.current();
    if (!status) return;
    {
        std::lock_guard guard(lock);
        if (lastSent == status) return;
        lastSent = status;
    }
    auto packet = status->toPacket();
    for (const auto& device : devices->all())
        if (device->isPaired()) device->send(packet);
}

void BatteryPlugin::watch(const std::shared_ptr<PowerWatch>& power,
                          std::shared_ptr<MainQueue> main) {
    if (!power) return;
    std::weak_ptr<BatteryPlugin> weak = weak_from_this();
    bool notices = power->start([weak] {
        if (auto self = weak.lock()) self->ownChanged();
    });
    if (!notices) rereadLater(std::move(main));
}

void BatteryPlugin::rereadLater(std::shared_ptr<MainQueue> main) {
    std::weak_ptr<BatteryPlugin> weak = weak_from_this();
    // The job holds its queue weakly: the queue holding it would keep both
    // alive for ever.
    std::weak_ptr<MainQueue> queue = main;
    main->postAfter(kRereadInterval, [weak, queue] {
        auto self = weak.lock();
        auto main = queue.lock();
        if (!self || !main) return;
        self->ownChanged();
        self->rereadLater(main);
    });
}

}  // namespace pontil
