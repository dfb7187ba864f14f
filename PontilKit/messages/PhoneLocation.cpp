#include "PontilKit/messages/PhoneLocation.h"

#include "PontilKit/base/PacketType.h"

namespace pontil {

NetworkPacket PhoneLocation::request() {
    return NetworkPacket(PacketType::locationRequest);
}

std::optional<PhoneLocation> PhoneLocation::fromPacket(const NetworkPacket& packet) {
    if (packet.type != PacketType::location) return std::nullopt;
    auto latitude = packet.readDouble("latitude");
    if (!latitude || !(*latitude >= -90 && *latitude <= 90)) return std::nullopt;
    auto longitude = packet.readDouble("longitude");
    if (!longitude || !(*longitude >= -180 && *longitude <= 180)) return std::nullopt;
    return PhoneLocation{*latitude, *longitude, packet.readDouble("accuracy").value_or(0),
                         packet.readInt("time").value_or(0)};
}

NetworkPacket PhoneLocation::toPacket() const {
    return NetworkPacket(PacketType::location, JSONObject{{"latitude", JSONValue(latitude)},
                                                          {"longitude", JSONValue(longitude)},
                                                          {"accuracy", JSONValue(accuracy)},
                                                          {"time", JSONValue(time)}});
}

namespace FindMyPhone {
NetworkPacket request() {
    return NetworkPacket(PacketType::findMyPhone);
}
}  // namespace FindMyPhone

}  // namespace pontil
