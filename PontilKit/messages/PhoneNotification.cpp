#include "PontilKit/messages/PhoneNotification.h"

#include <openssl/evp.h>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/base/WireText.h"

namespace pontil {

namespace {

bool isRemoval(const NetworkPacket& packet) {
    return packet.readBool("isCancel") == true;
}

std::optional<std::string> nonEmptyString(const NetworkPacket& packet, std::string_view key) {
    auto s = packet.readString(key);
    if (!s || s->empty()) return std::nullopt;
    return s;
}

// "time" is written as a decimal string; older senders give a number.
int64_t readTime(const NetworkPacket& packet) {
    const JSONValue* v = packet.member("time");
    if (!v) return 0;
    if (auto* s = v->asString())
        if (auto parsed = WireText::decimalInteger(*s)) return *parsed;
    return v->intValue().value_or(0);
}

std::string ticker(const std::string& title, const std::string& text) {
    if (title.empty()) return text;
    if (text.empty()) return title;
    return title + ": " + text;
}

}  // namespace

std::optional<PhoneNotification> PhoneNotification::fromPacket(const NetworkPacket& packet) {
    if (packet.type != PacketType::notification || isRemoval(packet)) return std::nullopt;
    auto id = packet.readString("id");
    if (!id) return std::nullopt;
    PhoneNotification n;
    n.id = std::move(*id);
    n.appName = packet.readString("appName").value_or("");
    n.title = packet.readString("title").value_or("");
    n.text = packet.readString("text").value_or("");
    n.time = readTime(packet);
    n.isClearable = packet.readBool("isClearable").value_or(true);
    n.silent = packet.readBool("silent").value_or(false);
    n.replyId = nonEmptyString(packet, "requestReplyId");
    n.iconHash = nonEmptyString(packet, "payloadHash");
    for (std::string& action : packet.stringList("actions"))
        if (!action.empty()) n.actions.push_back(std::move(action));
    return n;
}

NetworkPacket PhoneNotification::toPacket() const {
    JSONObject body{{"id", JSONValue(id)},
                    {"appName", JSONValue(appName)},
                    {"title", JSONValue(title)},
                    {"text", JSONValue(text)},
                    {"ticker", JSONValue(ticker(title, text))},
                    {"time", JSONValue(std::to_string(time))},
                    {"isClearable", JSONValue(isClearable)},
                    {"silent", JSONValue(silent)}};
    if (replyId) body.emplace("requestReplyId", *replyId);
    if (iconHash) body.emplace("payloadHash", *iconHash);
    if (!actions.empty()) body.emplace("actions", JSONArray(actions.begin(), actions.end()));
    return NetworkPacket(PacketType::notification, std::move(body));
}

std::string PhoneNotification::iconHashOf(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1 ||
        length != 16)
        throw ProtocolError("md5 is not available");
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0f]);
    }
    return out;
}

std::string PhoneNotification::iconHashOf(const std::vector<uint8_t>& bytes) {
    return iconHashOf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool PhoneNotification::isIconHash(std::string_view hash) {
    if (hash.size() != 32) return false;
    for (char c : hash)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

NetworkPacket PhoneNotification::cancelPacket(std::string_view id) {
    return NetworkPacket(PacketType::notification,
                         JSONObject{{"id", JSONValue(id)}, {"isCancel", JSONValue(true)}});
}

std::optional<std::string> PhoneNotification::cancelledId(const NetworkPacket& packet) {
    if (packet.type != PacketType::notification || !isRemoval(packet)) return std::nullopt;
    return packet.readString("id");
}

std::optional<NotificationAction> NotificationAction::fromPacket(const NetworkPacket& packet) {
    if (packet.type != PacketType::notificationAction) return std::nullopt;
    auto key = packet.readString("key");
    auto action = packet.readString("action");
    if (!key || key->empty() || !action || action->empty()) return std::nullopt;
    return NotificationAction{std::move(*key), std::move(*action)};
}

namespace NotificationRequests {

NetworkPacket requestAll() {
    return NetworkPacket(PacketType::notificationRequest, JSONObject{{"request", JSONValue(true)}});
}

NetworkPacket dismiss(std::string_view id) {
    return NetworkPacket(PacketType::notificationRequest, JSONObject{{"cancel", JSONValue(id)}});
}

NetworkPacket reply(std::string_view replyId, std::string_view message) {
    return NetworkPacket(
        PacketType::notificationReply,
        JSONObject{{"requestReplyId", JSONValue(replyId)}, {"message", JSONValue(message)}});
}

NetworkPacket action(std::string_view id, std::string_view action) {
    return NetworkPacket(PacketType::notificationAction,
                         JSONObject{{"key", JSONValue(id)}, {"action", JSONValue(action)}});
}

}  // namespace NotificationRequests

}  // namespace pontil
