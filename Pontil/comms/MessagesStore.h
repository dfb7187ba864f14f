#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/base/Published.h"
#include "PontilKit/messages/PhoneContact.h"
#include "PontilKit/messages/SmsMessage.h"

namespace pontil {

// One message thread of the phone, with its newest known message.
struct Conversation {
    // The phone's thread id.
    int64_t id = 0;
    // The other parties.
    std::vector<SmsAddress> addresses;
    SmsMessage latest;

    // Each party's name, else its address, joined with ", "; "Unknown" for
    // none.
    std::string title() const;
    // Every party's address, joined with ", ".
    std::string numbers() const;

    friend bool operator==(const Conversation&, const Conversation&) = default;
};

// A text sent from this computer that the phone has not echoed back yet.
struct PendingText {
    // A random UUID, new for every text.
    std::string id;
    std::optional<int64_t> threadId;
    // Exactly as sent (already trimmed).
    std::string body;
    // When the send succeeded.
    std::chrono::system_clock::time_point date;

    friend bool operator==(const PendingText&, const PendingText&) = default;
};

// One phone's text messages as the messages window shows them: the
// conversations, the messages of the opened threads, the texts awaiting
// their echo, the address book and the window's selection. Everything it
// sends goes through `send`. Main thread only, no lock.
class MessagesStore {
  public:
    MessagesStore();
    virtual ~MessagesStore() = default;
    MessagesStore(const MessagesStore&) = delete;
    MessagesStore& operator=(const MessagesStore&) = delete;

    // Newest first after every ingest; one per thread id.
    Published<std::vector<Conversation>> conversations;
    // Only opened threads; each oldest first, message ids unique.
    Published<std::map<int64_t, std::vector<SmsMessage>>> threads;
    // In sending order.
    Published<std::vector<PendingText>> pending;
    // Threads asked for a page whose answer has not come yet.
    Published<std::set<int64_t>> loading;
    Published<bool> hasPhone{false};
    // Only for recipient suggestions; titles use the messages' own names.
    Published<std::vector<PhoneContact>> contacts;
    Published<std::optional<int64_t>> selected;
    // Set to show the messages window's dial sheet ("Call" sets it).
    Published<bool> showsDialer{false};
    // Conversations whose latest message came in unread; recomputed after
    // every ingest and attach.
    Published<int> unreadCount{0};

    // True when the packet went out to the messages phone.
    std::function<bool(const NetworkPacket&)> send;
    // The phone the data belongs to.
    std::optional<std::string> deviceId;
    // Threads opened since the current phone was attached.
    std::set<int64_t> requested;

    // The clock and the ids of pending texts; the defaults are the system
    // clock and random UUIDs.
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<std::string()> newId;

    // Binds the store to a phone (another phone's data is dropped) and asks
    // it for its conversations, contacts and the opened threads.
    virtual void attach(const std::string& phone);
    // Merges a batch of messages; batches from any other device are ignored.
    virtual void ingest(const std::vector<SmsMessage>& batch, const std::string& from);
    // Selects a thread and asks for its latest messages, once per attach.
    void open(int64_t threadId);
    // Asks for the page before the oldest message held for the thread.
    void loadEarlier(int64_t threadId);
    // Sends a text to every party of the conversation and keeps it pending.
    void reply(const Conversation& conversation, std::string_view text);
    // Sends a text to one number; true when it went out.
    bool compose(std::string_view number, std::string_view text);

    // The pending texts of a thread, in sending order.
    std::vector<PendingText> pendingIn(int64_t threadId) const;
    std::optional<Conversation> selectedConversation() const;

    // Messages a thread request asks for.
    static constexpr int64_t kPageSize = 50;

  private:
    void requestThread(int64_t threadId, std::optional<int64_t> before);
    void countUnread();
    void indexConversations(const std::vector<Conversation>& list);
    bool sendPacket(const NetworkPacket& packet) { return send && send(packet); }

    // Where equal dates place a message in its thread, per thread and
    // message id, so a batch merges with one sort per thread and still
    // orders exactly as merging message by message would.
    struct Place {
        int64_t date = 0;
        int64_t rank = 0;
    };
    struct ThreadPlaces {
        std::map<int64_t, Place> byId;
        int64_t first = 0;
        int64_t last = 0;
    };
    std::map<int64_t, ThreadPlaces> places_;
    // Where each thread's conversation stands in `conversations`.
    std::unordered_map<int64_t, size_t> conversationAt_;
};

}  // namespace pontil
