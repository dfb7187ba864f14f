#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "PontilKit/base/DeviceType.h"

namespace pontil {

// The packet types of the device protocol: "kdeconnect." for the published
// protocol, "pontil." for this system's own.
namespace PacketType {
inline constexpr std::string_view battery = "kdeconnect.battery";
inline constexpr std::string_view batteryRequest = "kdeconnect.battery.request";
inline constexpr std::string_view clipboard = "kdeconnect.clipboard";
inline constexpr std::string_view clipboardConnect = "kdeconnect.clipboard.connect";
inline constexpr std::string_view connectivityReport = "kdeconnect.connectivity_report";
inline constexpr std::string_view connectivityReportRequest =
    "kdeconnect.connectivity_report.request";
inline constexpr std::string_view findMyPhone = "kdeconnect.findmyphone.request";
inline constexpr std::string_view identity = "kdeconnect.identity";
inline constexpr std::string_view mpris = "kdeconnect.mpris";
inline constexpr std::string_view mprisRequest = "kdeconnect.mpris.request";
inline constexpr std::string_view notification = "kdeconnect.notification";
inline constexpr std::string_view notificationAction = "kdeconnect.notification.action";
inline constexpr std::string_view notificationReply = "kdeconnect.notification.reply";
inline constexpr std::string_view notificationRequest = "kdeconnect.notification.request";
inline constexpr std::string_view pair = "kdeconnect.pair";
inline constexpr std::string_view ping = "kdeconnect.ping";
inline constexpr std::string_view shareRequest = "kdeconnect.share.request";
inline constexpr std::string_view smsMessages = "kdeconnect.sms.messages";
inline constexpr std::string_view smsRequest = "kdeconnect.sms.request";
inline constexpr std::string_view smsRequestConversation = "kdeconnect.sms.request_conversation";
inline constexpr std::string_view smsRequestConversations = "kdeconnect.sms.request_conversations";
inline constexpr std::string_view telephony = "kdeconnect.telephony";
inline constexpr std::string_view callRequest = "pontil.call.request";
inline constexpr std::string_view callAudio = "pontil.callaudio";
inline constexpr std::string_view callAudioRequest = "pontil.callaudio.request";
inline constexpr std::string_view clipboardFile = "pontil.clipboard.file";
inline constexpr std::string_view contacts = "pontil.contacts";
inline constexpr std::string_view contactsRequest = "pontil.contacts.request";
inline constexpr std::string_view features = "pontil.features";
inline constexpr std::string_view files = "pontil.files";
inline constexpr std::string_view filesRequest = "pontil.files.request";
inline constexpr std::string_view heartbeat = "pontil.heartbeat";
inline constexpr std::string_view input = "pontil.input";
inline constexpr std::string_view location = "pontil.location";
inline constexpr std::string_view locationRequest = "pontil.location.request";
inline constexpr std::string_view photos = "pontil.photos";
inline constexpr std::string_view photosDownload = "pontil.photos.download";
inline constexpr std::string_view photosFile = "pontil.photos.file";
inline constexpr std::string_view photosRequest = "pontil.photos.request";
inline constexpr std::string_view pontDropCancel = "pontil.pontdrop.cancel";
inline constexpr std::string_view pontDropRequest = "pontil.pontdrop.request";
inline constexpr std::string_view pontDropResponse = "pontil.pontdrop.response";
inline constexpr std::string_view relay = "pontil.relay";
inline constexpr std::string_view remote = "pontil.remote";
inline constexpr std::string_view screen = "pontil.screen";
inline constexpr std::string_view screenInput = "pontil.screen.input";
inline constexpr std::string_view screenRequest = "pontil.screen.request";
inline constexpr std::string_view shareResume = "pontil.share.resume";

// All 48 constants, in the order above.
const std::vector<std::string_view>& all();
}  // namespace PacketType

// Kit-wide protocol numbers.
struct PortRange {
    uint16_t lower;
    uint16_t upper;  // inclusive
    constexpr bool contains(uint16_t port) const { return port >= lower && port <= upper; }
};
inline constexpr int protocolVersion = 8;
inline constexpr uint16_t udpPort = 1716;
inline constexpr PortRange tcpPortRange{1716, 1764};
inline constexpr PortRange payloadPortRange{1739, 1764};

using PacketTypeSet = std::set<std::string, std::less<>>;

// The packet-type sets a device announces in its identity.
namespace Capabilities {
// Every type but identity and pair (46).
const PacketTypeSet& mvp();
// What a TV takes and sends (15).
const PacketTypeSet& tv();
const PacketTypeSet& forType(DeviceType type);
}  // namespace Capabilities

}  // namespace pontil
