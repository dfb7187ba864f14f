#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Pontil/comms/MessageTime.h"
#include "Pontil/comms/MessagesStore.h"

namespace pontil {

// What the conversation view decides: its header, the list's rows (day
// separators, bubbles, the texts being sent), the load-earlier button and
// spinner, sending, and when the list follows its newest message. Plain
// functions and one small state machine; main thread, as the store.
namespace ConversationLook {

// The header's second line: the numbers, only when a party has a name.
std::optional<std::string> subtitle(const Conversation& conversation);

// The call button's number and name; nothing for a group (or no party).
struct CallTarget {
    std::string number;
    std::optional<std::string> name;
    friend bool operator==(const CallTarget&, const CallTarget&) = default;
};
std::optional<CallTarget> callTarget(const Conversation& conversation);

// One row of the message list, oldest first.
struct Row {
    enum class Kind { separator, message, pending };
    Kind kind = Kind::message;
    // Unique in the list: "day-<message id>", "m-<message id>", "p-<uuid>".
    std::string key;
    // The separator's day, the message's body, the pending text.
    std::string text;
    // Messages only.
    const SmsMessage* message = nullptr;
};
// A separator before the first message and before each one whose day
// differs from the one before it; then every pending text of the thread.
std::vector<Row> rows(const std::vector<SmsMessage>& thread,
                      const std::vector<PendingText>& pending, const MessageTime& time);

// The top button: none for an empty thread, "Loading…" while a page is on
// its way, else "Load earlier messages".
std::optional<std::string> loadEarlierLabel(const MessagesStore& store, int64_t threadId);
// The centred spinner: an empty thread being loaded.
bool showsSpinner(const MessagesStore& store, int64_t threadId);

// A phone is attached and the draft holds more than blanks and line breaks.
bool canSend(bool hasPhone, std::string_view draft);
// Hands the draft to the store when it can be sent; true when the draft is
// to be emptied (also when the phone did not take it).
bool send(MessagesStore& store, const Conversation& conversation, std::string_view draft);

// When the list scrolls to its bottom marker.
enum class Scroll { none, jump, animate };
class ScrollFollower {
  public:
    // The view came on screen: straight to the bottom.
    Scroll shown(std::optional<int64_t> lastId, size_t pendingCount);
    // The store changed: a new last message or another number of texts
    // being sent (in the whole store) scrolls, paging does not.
    Scroll changed(std::optional<int64_t> lastId, size_t pendingCount);

  private:
    std::optional<int64_t> lastId_;
    size_t pendingCount_ = 0;
};

}  // namespace ConversationLook

}  // namespace pontil
