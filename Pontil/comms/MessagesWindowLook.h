#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Pontil/comms/MessagesStore.h"

namespace pontil {

// What the messages window decides: the sidebar's list under a search, each
// row's snippet and unread dot, the overlay over an empty list, the detail
// pane's empty state, the toolbar's enabling and what showing the window
// asks of the phone. Plain functions; main thread, as the store.
namespace MessagesWindowLook {

// The conversations a search keeps, in the store's order: the query trimmed
// of blanks (not line breaks) found in the title ignoring case in `locale`
// (the user's when empty), in the numbers as a plain substring, or in the
// latest body ignoring case. A blank query keeps every one.
std::vector<Conversation> filtered(const std::vector<Conversation>& conversations,
                                   std::string_view search, std::string_view locale = {});

// The latest body, "Photo" for an empty one with attachments, after "You: "
// when the phone sent it.
std::string snippet(const Conversation& conversation);

// The latest message came in and is not read.
bool isUnread(const Conversation& conversation);

// Over the whole (unfiltered) list while it is empty: a spinner with
// "Loading your texts…" while a phone is attached, else the hint to connect
// one. Nothing once there are conversations.
struct Overlay {
    bool spinner = false;
    std::string text;
    friend bool operator==(const Overlay&, const Overlay&) = default;
};
std::optional<Overlay> overlay(const MessagesStore& store);

// The detail pane without a chosen conversation.
struct EmptyDetail {
    std::string title;
    // Only without a phone.
    std::optional<std::string> hint;
    friend bool operator==(const EmptyDetail&, const EmptyDetail&) = default;
};
EmptyDetail emptyDetail(bool hasPhone);

// "Call" and "New message" need a phone.
bool toolbarEnabled(const MessagesStore& store);

// The window came on screen: an empty store asks again for the list, the
// contacts and every opened thread; one that holds conversations sends
// nothing.
void shown(MessagesStore& store);

// The list's selection changed: a row opens its thread; no row keeps the
// conversation shown.
void choose(MessagesStore& store, std::optional<int64_t> threadId);

}  // namespace MessagesWindowLook

}  // namespace pontil
