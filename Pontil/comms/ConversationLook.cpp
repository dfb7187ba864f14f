#include "Pontil/comms/ConversationLook.h"

#include "PontilKit/base/TextTools.h"

namespace pontil {

namespace ConversationLook {

std::optional<std::string> subtitle(const Conversation& conversation) {
    std::string numbers = conversation.numbers();
    if (numbers == conversation.title()) return std::nullopt;
    return numbers;
}

std::optional<CallTarget> callTarget(const Conversation& conversation) {
    if (conversation.addresses.size() != 1) return std::nullopt;
    const auto& party = conversation.addresses.front();
    return CallTarget{party.address, party.name};
}

std::vector<Row> rows(const std::vector<SmsMessage>& thread,
                      const std::vector<PendingText>& pending, const MessageTime& time) {
    std::vector<Row> out;
    const SmsMessage* before = nullptr;
    for (const auto& message : thread) {
        const std::string id = std::to_string(message.id);
        if (!before || !time.sameDay(before->date, message.date))
            out.push_back({Row::Kind::separator, "day-" + id, time.day(message.date), nullptr});
        out.push_back({Row::Kind::message, "m-" + id, message.body, &message});
        before = &message;
    }
    for (const auto& text : pending)
        out.push_back({Row::Kind::pending, "p-" + text.id, text.body, nullptr});
    return out;
}

std::optional<std::string> loadEarlierLabel(const MessagesStore& store, int64_t threadId) {
    auto found = store.threads->find(threadId);
    if (found == store.threads->end() || found->second.empty()) return std::nullopt;
    if (store.loading->contains(threadId)) return "Loading\u2026";
    return "Load earlier messages";
}

bool showsSpinner(const MessagesStore& store, int64_t threadId) {
    auto found = store.threads->find(threadId);
    const bool empty = found == store.threads->end() || found->second.empty();
    return empty && store.loading->contains(threadId);
}

bool canSend(bool hasPhone, std::string_view draft) {
    return hasPhone && !text::trimWhitespace(draft).empty();
}

bool send(MessagesStore& store, const Conversation& conversation, std::string_view draft) {
    if (!canSend(*store.hasPhone, draft)) return false;
    store.reply(conversation, draft);
    return true;
}

Scroll ScrollFollower::shown(std::optional<int64_t> lastId, size_t pendingCount) {
    lastId_ = lastId;
    pendingCount_ = pendingCount;
    return Scroll::jump;
}

Scroll ScrollFollower::changed(std::optional<int64_t> lastId, size_t pendingCount) {
    const bool moved = lastId != lastId_ || pendingCount != pendingCount_;
    lastId_ = lastId;
    pendingCount_ = pendingCount;
    return moved ? Scroll::animate : Scroll::none;
}

}  // namespace ConversationLook

}  // namespace pontil
