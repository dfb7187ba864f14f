#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PontilKit/base/JSONValue.h"
#include "PontilKit/base/NetworkPacket.h"

namespace pontil {

// One party of a text message.
struct SmsAddress {
    std::string address;
    std::optional<std::string> name;

    SmsAddress(std::string address, std::optional<std::string> name = std::nullopt)
        : address(std::move(address)), name(std::move(name)) {}

    friend bool operator==(const SmsAddress&, const SmsAddress&) = default;
};

// One MMS part.
struct SmsAttachment {
    int64_t partId = 0;
    std::string mimeType;
    std::string uniqueId;
    // Base64 of a small preview image.
    std::optional<std::string> thumbnail;

    friend bool operator==(const SmsAttachment&, const SmsAttachment&) = default;
};

// One message kept on the phone.
struct SmsMessage {
    static constexpr int64_t typeInbox = 1;
    static constexpr int64_t typeSent = 2;

    int64_t id = 0;
    int64_t threadId = 0;
    std::string body{};
    std::vector<SmsAddress> addresses{};
    // Milliseconds since 1970.
    int64_t date = 0;
    bool isIncoming = true;
    bool isRead = true;
    std::optional<int64_t> subscriptionId{};
    std::vector<SmsAttachment> attachments{};

    friend bool operator==(const SmsMessage&, const SmsMessage&) = default;

    // Phones write numbers as JSON numbers or as decimal strings; both are
    // read. Nothing when "_id" or "thread_id" cannot be read.
    static std::optional<SmsMessage> fromJSON(const JSONObject& json);
    JSONValue toJSON() const;
};

// The SMS packets: messages from the phone, requests to it.
namespace Sms {

struct ConversationRequest {
    int64_t threadId = 0;
    // Only messages older than this date; none asks for the newest.
    std::optional<int64_t> before;
    std::optional<int64_t> count;

    friend bool operator==(const ConversationRequest&, const ConversationRequest&) = default;
};

struct SendRequest {
    std::vector<std::string> addresses;
    std::string body;
    std::optional<int64_t> subscriptionId;

    friend bool operator==(const SendRequest&, const SendRequest&) = default;
};

NetworkPacket messagesPacket(const std::vector<SmsMessage>& messages);
std::optional<std::vector<SmsMessage>> messages(const NetworkPacket& packet);

NetworkPacket requestConversations();
NetworkPacket requestConversation(int64_t threadId, std::optional<int64_t> before, int64_t count);
std::optional<ConversationRequest> conversationRequest(const NetworkPacket& packet);

NetworkPacket send(const std::vector<std::string>& to, std::string_view body,
                   std::optional<int64_t> subscriptionId = std::nullopt);
std::optional<SendRequest> sendRequest(const NetworkPacket& packet);

}  // namespace Sms

}  // namespace pontil

template <>
struct std::hash<pontil::SmsAddress> {
    size_t operator()(const pontil::SmsAddress& a) const noexcept {
        const size_t h = std::hash<std::string>()(a.address);
        // A marker of its own for "no name", so that no name and "" differ.
        const size_t n = a.name ? std::hash<std::string>()(*a.name) : size_t(0x51ed270b27a5c3f1ULL);
        return h ^ (n + size_t(0x9e3779b97f4a7c15ULL) + (h << 6) + (h >> 2));
    }
};
