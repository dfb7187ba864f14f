#include "Pontil/comms/MessagesWindowLook.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "PontilKit/base/WireText.h"
#include "PontilKit/messages/SmsMessage.h"

namespace pontil {

namespace {

// Upper- then lower-cased under the locale, so case pairs that differ only
// there (the Turkish dotted i) meet; a full case fold would ignore the
// locale.
icu::UnicodeString windowCaseless(std::string_view text, const icu::Locale& locale) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    u.toUpper(locale);
    u.toLower(locale);
    return u;
}

}  // namespace

namespace MessagesWindowLook {

std::vector<Conversation> filtered(const std::vector<Conversation>& conversations,
                                   std::string_view search, std::string_view locale) {
    const std::string query = WireText::trimBlanks(search);
    if (query.empty()) return conversations;
    const icu::Locale where =
        locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
    const icu::UnicodeString wanted = windowCaseless(query, where);
    auto holds = [&](std::string_view text) {
        return windowCaseless(text, where).indexOf(wanted) >= 0;
    };
    std::vector<Conversation> kept;
    for (const auto& c : conversations)
        if (holds(c.title()) || c.numbers().find(query) != std::string::npos ||
            holds(c.latest.body))
            kept.push_back(c);
    return kept;
}

std::string snippet(const Conversation& conversation) {
    const SmsMessage& latest = conversation.latest;
    std::string text = latest.body;
    if (text.empty() && !latest.attachments.empty()) text = "Photo";
    return latest.isIncoming ? text : "You: " + text;
}

bool isUnread(const Conversation& conversation) {
    return conversation.latest.isIncoming && !conversation.latest.isRead;
}

std::optional<Overlay> overlay(const MessagesStore& store) {
    if (!store.conversations->empty()) return std::nullopt;
    if (*store.hasPhone) return Overlay{true, "Loading your texts\u2026"};
    return Overlay{false, "Connect your phone to see texts"};
}

EmptyDetail emptyDetail(bool hasPhone) {
    if (hasPhone) return {"Choose a conversation", std::nullopt};
    return {"Your phone isn't connected",
            "Open Pontil on your phone and make sure it's on the same Wi-Fi."};
}

bool toolbarEnabled(const MessagesStore& store) {
    return *store.hasPhone;
}

void shown(MessagesStore& store) {
    if (!store.conversations->empty()) return;
    // The callback is looked at before each packet: it may go while they go.
    if (store.send) store.send(Sms::requestConversations());
    if (store.send) store.send(PhoneContacts::request());
    for (int64_t thread : store.requested)
        if (store.send)
            store.send(Sms::requestConversation(thread, std::nullopt, MessagesStore::kPageSize));
}

void choose(MessagesStore& store, std::optional<int64_t> threadId) {
    if (threadId) store.open(*threadId);
}

}  // namespace MessagesWindowLook

}  // namespace pontil
