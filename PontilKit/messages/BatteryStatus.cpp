#include "PontilKit/messages/BatteryStatus.h"

#include "PontilKit/base/PacketType.h"

namespace pontil {

std::optional<BatteryStatus> BatteryStatus::fromPacket(const NetworkPacket& packet) {
    if (packet.type != PacketType::battery) return std::nullopt;
    auto charge = packet.readInt("currentCharge");
    if (!charge) return std::nullopt;
    return BatteryStatus{*charge, packet.readBool("isCharging").value_or(false),
                         packet.readInt("thresholdEvent") == 1};
}

NetworkPacket BatteryStatus::toPacket() const {
    return NetworkPacket(PacketType::battery,
                         JSONObject{{"currentCharge", JSONValue(charge)},
                                    {"isCharging", JSONValue(isCharging)},
                                    {"thresholdEvent", JSONValue(isLow ? 1 : 0)}});
}

NetworkPacket BatteryStatus::request() {
    return NetworkPacket(PacketType::batteryRequest, JSONObject{{"request", JSONValue(true)}});
}

}  // namespace pontil
