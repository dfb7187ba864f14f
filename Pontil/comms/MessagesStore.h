#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/base/Published.h"
#include "PontilKit/messages/PhoneContact.h"
#include "PontilKit/messages/SmsMessage.h"

namespace pontil {

// The text-message model behind the messages window.
// Stand-in until its feature lands: it keeps the phone it is bound to and
// does nothing else. Main thread only.
class MessagesStore {
  public:
    virtual ~MessagesStore() = default;
    std::function<bool(const NetworkPacket&)> send;
    Published<std::vector<PhoneContact>> contacts;
    Published<bool> hasPhone{false};
    // Conversations whose latest message came in unread; the quick actions
    // show it.
    Published<int> unreadCount{0};
    // Set to show the messages window's dial sheet ("Call" sets it).
    Published<bool> showsDialer{false};
    std::optional<std::string> deviceId;

    // Binds the store to the phone (a new id resets it) and asks it for its
    // conversations.
    virtual void attach(const std::string& phone) {
        deviceId = phone;
        hasPhone = true;
    }
    // Merges messages from the bound phone; others are ignored.
    virtual void ingest(const std::vector<SmsMessage>& /*messages*/, const std::string& /*from*/) {}
};

}  // namespace pontil
