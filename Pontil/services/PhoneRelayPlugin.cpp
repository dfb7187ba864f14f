#include "Pontil/services/PhoneRelayPlugin.h"

#include "PontilKit/link/Device.h"

namespace pontil {

namespace {

DeviceType typeOf(const Device& device) {
    return device.link()->identity().deviceType;
}

}  // namespace

PhoneRelayPlugin::PhoneRelayPlugin(std::shared_ptr<DeviceRegistry> devices,
                                   std::shared_ptr<Defaults> defaults)
    : devices(std::move(devices)), defaults_(std::move(defaults)) {}

const PacketTypeSet& PhoneRelayPlugin::incoming() const {
    static const auto& types = *new PacketTypeSet([] {
        PacketTypeSet all = Relay::fromPhone();
        all.emplace(PacketType::relay);
        return all;
    }());
    return types;
}

bool PhoneRelayPlugin::isEnabled() const {
    return !defaults_ || defaults_->boolean("relaysPhones").value_or(true);
}

void PhoneRelayPlugin::onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) {
    // No sender (a packet the router is handed by itself): nobody to relay.
    if (!from || !isEnabled() || !from->isPaired()) return;
    auto type = typeOf(*from);
    if (type.isComputer()) {
        if (auto message = Relay::message(packet)) received(*message, from);
        return;
    }
    // A TV's packets are not a phone's.
    if (!type.isPhone() || !Relay::fromPhone().contains(packet.type)) return;
    auto wrapped = Relay::wrap(packet, from->id(), from->name());
    for (const auto& device : devices->all())
        if (device->isPaired() && typeOf(*device).isComputer()) device->send(wrapped);
}

void PhoneRelayPlugin::received(const Relay::Message& message,
                                const std::shared_ptr<Device>& computer) {
    auto phone = devices->device(message.phoneId);
    bool holdsPhone = phone && phone->isPaired() && typeOf(*phone).isPhone();
    if (Relay::toPhone().contains(message.packet.type)) {
        // A reply on its way back to a phone held here.
        if (holdsPhone) phone->send(message.packet);
        return;
    }
    // This computer hears the phone itself.
    if (phone && phone->isPaired()) return;
    {
        std::lock_guard guard(lock);
        routes[message.phoneId] = computer->id();
    }
    if (onRelayed) onRelayed(message, computer->name());
}

bool PhoneRelayPlugin::send(const NetworkPacket& packet, const std::string& phoneId) {
    if (!isEnabled() || !Relay::toPhone().contains(packet.type)) return false;
    std::string computerId;
    {
        std::lock_guard guard(lock);
        auto route = routes.find(phoneId);
        if (route == routes.end()) return false;
        computerId = route->second;
    }
    auto computer = devices->device(computerId);
    if (!computer || !computer->isPaired()) return false;
    return computer->send(Relay::wrap(packet, phoneId, ""));
}

void PhoneRelayPlugin::forgetRoutesThrough(const std::string& computerId) {
    std::lock_guard guard(lock);
    std::erase_if(routes, [&](const auto& route) { return route.second == computerId; });
}

}  // namespace pontil
