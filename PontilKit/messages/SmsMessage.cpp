#include "PontilKit/messages/SmsMessage.h"

#include "PontilKit/base/PacketType.h"
#include "PontilKit/base/WireText.h"

namespace pontil {

namespace {

const JSONValue* find(const JSONObject& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

// The number rule of the message object: an integer, an integral double or
// a decimal string.
std::optional<int64_t> number(const JSONObject& object, std::string_view key) {
    const JSONValue* v = find(object, key);
    if (!v) return std::nullopt;
    if (auto i = v->intValue()) return i;
    if (auto* s = v->asString()) return WireText::decimalInteger(*s);
    return std::nullopt;
}

std::string stringOrEmpty(const JSONObject& object, std::string_view key) {
    const JSONValue* v = find(object, key);
    return v && v->asString() ? *v->asString() : std::string();
}

std::optional<std::string> optionalString(const JSONObject& object, std::string_view key) {
    const JSONValue* v = find(object, key);
    if (v && v->asString()) return *v->asString();
    return std::nullopt;
}

const JSONArray* array(const JSONObject& object, std::string_view key) {
    const JSONValue* v = find(object, key);
    return v ? v->asArray() : nullptr;
}

// Packet integers here take no strings, unlike the message object.
std::optional<int64_t> integer(const NetworkPacket& packet, std::string_view key) {
    return packet.readInt(key);
}

}  // namespace

std::optional<SmsMessage> SmsMessage::fromJSON(const JSONObject& json) {
    auto id = number(json, "_id");
    auto threadId = number(json, "thread_id");
    if (!id || !threadId) return std::nullopt;

    SmsMessage m;
    m.id = *id;
    m.threadId = *threadId;
    m.body = stringOrEmpty(json, "body");
    m.date = number(json, "date").value_or(0);
    m.isIncoming = number(json, "type") != typeSent;
    if (auto read = number(json, "read")) {
        m.isRead = *read != 0;
    } else if (const JSONValue* v = find(json, "read"); v && v->boolValue()) {
        m.isRead = *v->boolValue();
    } else {
        m.isRead = true;
    }
    m.subscriptionId = number(json, "sub_id");

    if (const JSONArray* list = array(json, "addresses")) {
        for (const JSONValue& item : *list) {
            const JSONObject* o = item.asObject();
            if (!o) continue;
            const JSONValue* address = find(*o, "address");
            if (!address || !address->asString()) continue;
            m.addresses.emplace_back(*address->asString(), optionalString(*o, "name"));
        }
    }
    if (const JSONArray* list = array(json, "attachments")) {
        for (const JSONValue& item : *list) {
            const JSONObject* o = item.asObject();
            if (!o) continue;
            auto partId = number(*o, "part_id");
            if (!partId) continue;
            m.attachments.push_back(SmsAttachment{*partId, stringOrEmpty(*o, "mime_type"),
                                                  stringOrEmpty(*o, "unique_identifier"),
                                                  optionalString(*o, "encoded_thumbnail")});
        }
    }
    return m;
}

JSONValue SmsMessage::toJSON() const {
    JSONArray addressList;
    addressList.reserve(addresses.size());
    for (const SmsAddress& a : addresses) {
        JSONObject o{{"address", JSONValue(a.address)}};
        if (a.name) o.emplace("name", *a.name);
        addressList.emplace_back(std::move(o));
    }
    JSONObject o{{"_id", JSONValue(id)},
                 {"thread_id", JSONValue(threadId)},
                 {"body", JSONValue(body)},
                 {"date", JSONValue(date)},
                 {"type", JSONValue(isIncoming ? typeInbox : typeSent)},
                 {"read", JSONValue(isRead ? 1 : 0)},
                 {"event", JSONValue(addresses.size() < 2 ? 1 : 2)},
                 {"addresses", JSONValue(std::move(addressList))}};
    if (subscriptionId) o.emplace("sub_id", *subscriptionId);
    if (!attachments.empty()) {
        JSONArray parts;
        parts.reserve(attachments.size());
        for (const SmsAttachment& a : attachments) {
            JSONObject p{{"part_id", JSONValue(a.partId)},
                         {"mime_type", JSONValue(a.mimeType)},
                         {"unique_identifier", JSONValue(a.uniqueId)}};
            if (a.thumbnail) p.emplace("encoded_thumbnail", *a.thumbnail);
            parts.emplace_back(std::move(p));
        }
        o.emplace("attachments", std::move(parts));
    }
    return JSONValue(std::move(o));
}

namespace Sms {

NetworkPacket messagesPacket(const std::vector<SmsMessage>& messages) {
    JSONArray list;
    list.reserve(messages.size());
    for (const SmsMessage& m : messages) list.push_back(m.toJSON());
    return NetworkPacket(
        PacketType::smsMessages,
        JSONObject{{"version", JSONValue(2)}, {"messages", JSONValue(std::move(list))}});
}

std::optional<std::vector<SmsMessage>> messages(const NetworkPacket& packet) {
    if (packet.type != PacketType::smsMessages) return std::nullopt;
    std::vector<SmsMessage> out;
    if (const JSONValue* list = packet.member("messages"); list && list->asArray()) {
        for (const JSONValue& item : *list->asArray()) {
            if (!item.asObject()) continue;
            if (auto m = SmsMessage::fromJSON(*item.asObject())) out.push_back(std::move(*m));
        }
    }
    return out;
}

NetworkPacket requestConversations() {
    return NetworkPacket(PacketType::smsRequestConversations);
}

NetworkPacket requestConversation(int64_t threadId, std::optional<int64_t> before, int64_t count) {
    JSONObject body{{"threadID", JSONValue(threadId)}, {"numberToRequest", JSONValue(count)}};
    if (before) body.emplace("rangeStartTimestamp", *before);
    return NetworkPacket(PacketType::smsRequestConversation, std::move(body));
}

std::optional<ConversationRequest> conversationRequest(const NetworkPacket& packet) {
    if (packet.type != PacketType::smsRequestConversation) return std::nullopt;
    auto threadId = integer(packet, "threadID");
    if (!threadId) return std::nullopt;
    ConversationRequest request{*threadId, std::nullopt, integer(packet, "numberToRequest")};
    if (auto before = integer(packet, "rangeStartTimestamp"); before && *before >= 1)
        request.before = before;
    return request;
}

NetworkPacket send(const std::vector<std::string>& to, std::string_view body,
                   std::optional<int64_t> subscriptionId) {
    JSONArray addresses;
    addresses.reserve(to.size());
    for (const std::string& number : to)
        addresses.emplace_back(JSONObject{{"address", JSONValue(number)}});
    JSONObject b{{"version", JSONValue(2)},
                 {"messageBody", JSONValue(body)},
                 {"addresses", JSONValue(std::move(addresses))}};
    if (subscriptionId) b.emplace("subID", *subscriptionId);
    return NetworkPacket(PacketType::smsRequest, std::move(b));
}

std::optional<SendRequest> sendRequest(const NetworkPacket& packet) {
    if (packet.type != PacketType::smsRequest) return std::nullopt;
    auto body = packet.readString("messageBody");
    if (!body) return std::nullopt;

    std::vector<std::string> recipients;
    if (const JSONValue* list = packet.member("addresses"); list && list->asArray()) {
        for (const JSONValue& item : *list->asArray()) {
            const JSONObject* o = item.asObject();
            if (!o) continue;
            if (const JSONValue* a = find(*o, "address"); a && a->asString())
                recipients.push_back(*a->asString());
        }
    } else if (auto number = packet.readString("phoneNumber")) {
        // Older senders name a single recipient.
        recipients.push_back(std::move(*number));
    }
    if (recipients.empty()) return std::nullopt;
    return SendRequest{std::move(recipients), std::move(*body), integer(packet, "subID")};
}

}  // namespace Sms

}  // namespace pontil
