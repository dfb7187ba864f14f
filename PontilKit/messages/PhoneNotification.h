#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PontilKit/base/NetworkPacket.h"

namespace pontil {

// One notification as it travels between devices ("kdeconnect.notification").
struct PhoneNotification {
    // The notification's id on the posting device, not the packet id.
    std::string id{};
    std::string appName{};
    std::string title{};
    std::string text{};
    // Milliseconds since 1970.
    int64_t time = 0;
    bool isClearable = true;
    // The value to quote in a reply; absent when no reply is accepted.
    std::optional<std::string> replyId{};
    bool silent = false;
    // MD5 of the icon, meant to be 32 lower-case hex digits. It comes from
    // the peer: use it as a file name only after isIconHash says so.
    std::optional<std::string> iconHash{};
    std::vector<std::string> actions{};

    friend bool operator==(const PhoneNotification&, const PhoneNotification&) = default;

    // Nothing for another type, for a removal ("isCancel" true), or without
    // a string "id".
    static std::optional<PhoneNotification> fromPacket(const NetworkPacket& packet);
    NetworkPacket toPacket() const;

    // MD5 of the bytes as 32 lower-case hex digits (named apart from the
    // field, which C++ does not allow a static function to share).
    static std::string iconHashOf(const std::vector<uint8_t>& bytes);
    static std::string iconHashOf(std::string_view bytes);
    // True for exactly 32 hex digits: the only form of a peer's hash that is
    // safe to use as a file name.
    static bool isIconHash(std::string_view hash);

    static NetworkPacket cancelPacket(std::string_view id);
    // The id of a removal packet; nothing for anything else.
    static std::optional<std::string> cancelledId(const NetworkPacket& packet);
};

// One action button pressed on the other side ("kdeconnect.notification.action").
struct NotificationAction {
    std::string id;
    std::string action;

    friend bool operator==(const NotificationAction&, const NotificationAction&) = default;

    static std::optional<NotificationAction> fromPacket(const NetworkPacket& packet);
};

// What the viewing side sends back to the posting side.
namespace NotificationRequests {

NetworkPacket requestAll();
NetworkPacket dismiss(std::string_view id);
NetworkPacket reply(std::string_view replyId, std::string_view message);
NetworkPacket action(std::string_view id, std::string_view action);

}  // namespace NotificationRequests

}  // namespace pontil
