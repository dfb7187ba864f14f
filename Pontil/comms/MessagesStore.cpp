#include "Pontil/comms/MessagesStore.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "PontilKit/base/TextTools.h"

namespace pontil {

namespace {

std::string joined(const std::vector<SmsAddress>& addresses, bool names) {
    std::string out;
    for (const auto& a : addresses) {
        if (!out.empty()) out += ", ";
        out += names && a.name ? *a.name : a.address;
    }
    return out;
}

// Version 4 UUID text; pending texts only need ids that do not repeat.
std::string randomUuid() {
    static thread_local std::mt19937_64 bits{std::random_device{}()};
    uint64_t hi = bits(), lo = bits();
    hi = (hi & ~uint64_t(0xF000)) | uint64_t(0x4000);
    lo = (lo & ~(uint64_t(0xC) << 60)) | (uint64_t(0x8) << 60);
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", unsigned(hi >> 32),
                  unsigned((hi >> 16) & 0xFFFF), unsigned(hi & 0xFFFF), unsigned(lo >> 48),
                  static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
    return text;
}

// White space without line breaks, at both ends: a number typed with
// spaces around it, never across lines.
std::string_view trimSpaces(std::string_view s) {
    auto isSpaceAt = [&s](size_t at, size_t& length) {
        int32_t i = int32_t(at);
        UChar32 c;
        U8_NEXT(s.data(), i, int32_t(s.size()), c);
        length = size_t(i) - at;
        return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR);
    };
    size_t begin = 0, length = 0;
    while (begin < s.size() && isSpaceAt(begin, length)) begin += length;
    size_t end = s.size();
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && (uint8_t(s[start]) & 0xC0) == 0x80) --start;
        if (!isSpaceAt(start, length) || start + length != end) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

}  // namespace

std::string Conversation::title() const {
    return addresses.empty() ? "Unknown" : joined(addresses, true);
}

std::string Conversation::numbers() const {
    return joined(addresses, false);
}

MessagesStore::MessagesStore()
    : now([] { return std::chrono::system_clock::now(); }), newId(randomUuid) {}

void MessagesStore::attach(const std::string& phone) {
    if (deviceId != phone) {
        deviceId = phone;
        conversations = std::vector<Conversation>();
        conversationAt_.clear();
        threads = std::map<int64_t, std::vector<SmsMessage>>();
        places_.clear();
        requested.clear();
        selected = std::nullopt;
        contacts = std::vector<PhoneContact>();
        // The former phone's unsent texts and page requests would otherwise
        // show in the new phone's threads that happen to share their ids.
        pending = std::vector<PendingText>();
        loading = std::set<int64_t>();
    }
    hasPhone = true;
    countUnread();
    if (!send) return;
    sendPacket(Sms::requestConversations());
    sendPacket(PhoneContacts::request());
    for (int64_t thread : requested) requestThread(thread, std::nullopt);
}

void MessagesStore::ingest(const std::vector<SmsMessage>& batch, const std::string& from) {
    if (deviceId != from) return;
    if (batch.empty()) {
        loading = std::set<int64_t>();
    } else {
        std::set<int64_t> stillLoading = *loading;
        // The arrivals of opened threads, the later one of an id winning.
        std::map<int64_t, std::unordered_map<int64_t, const SmsMessage*>> arrived;
        // The list is changed where it lies: a batch touches a few of many
        // conversations, and copying them all for each batch cost more than
        // the merge itself.
        conversations.update([&](std::vector<Conversation>& list) {
            // The list may have been set as a whole since it was indexed, in
            // another order or with other threads at the same length: an
            // entry is trusted only where its conversation still stands,
            // and a miss only once the index is known to be current.
            bool current = conversationAt_.size() != list.size();
            if (current) indexConversations(list);
            auto stands = [&](auto found) {
                return found != conversationAt_.end() && found->second < list.size() &&
                       list[found->second].id == found->first;
            };
            bool moved = false;
            for (const SmsMessage& m : batch) {
                auto found = conversationAt_.find(m.threadId);
                if (!current && !stands(found)) {
                    indexConversations(list);
                    current = true;
                    found = conversationAt_.find(m.threadId);
                }
                const bool added = found == conversationAt_.end();
                if (added) {
                    conversationAt_.emplace(m.threadId, list.size());
                    list.push_back({m.threadId, m.addresses, m});
                    moved = true;
                } else {
                    Conversation& c = list[found->second];
                    // An equal date lets the newer arrival win.
                    if (m.date >= c.latest.date) {
                        moved |= m.date != c.latest.date;
                        c.latest = m;
                    }
                    auto named = [](const std::vector<SmsAddress>& as) {
                        return std::any_of(as.begin(), as.end(),
                                           [](const SmsAddress& a) { return a.name.has_value(); });
                    };
                    if (!named(c.addresses) && named(m.addresses)) c.addresses = m.addresses;
                }
                if (requested.contains(m.threadId)) {
                    ThreadPlaces& thread = places_[m.threadId];
                    auto [place, fresh] = thread.byId.try_emplace(m.id, Place{m.date, 0});
                    // A new message goes after the stored ones of its date; a
                    // stored one moved to a later date goes before those of
                    // its new date, moved earlier after them, and one that
                    // keeps its date keeps its place.
                    if (fresh || m.date < place->second.date)
                        place->second.rank = ++thread.last;
                    else if (m.date > place->second.date)
                        place->second.rank = --thread.first;
                    place->second.date = m.date;
                    arrived[m.threadId][m.id] = &m;
                }
                stillLoading.erase(m.threadId);
            }
            // Newest first, equal dates in their former order. The list was
            // in that order before this batch, so only a new conversation or
            // a later date can have moved one; a list still in order is what
            // a stable sort would leave.
            auto newer = [](const Conversation& a, const Conversation& b) {
                return a.latest.date > b.latest.date;
            };
            if (!moved || std::is_sorted(list.begin(), list.end(), newer)) return;
            // Sorting the dates with positions moves each conversation once
            // instead of at every step of the sort.
            std::vector<std::pair<int64_t, size_t>> order;
            order.reserve(list.size());
            for (size_t i = 0; i < list.size(); ++i) order.emplace_back(list[i].latest.date, i);
            std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
                return a.first != b.first ? a.first > b.first : a.second < b.second;
            });
            std::vector<Conversation> sorted;
            sorted.reserve(list.size());
            for (const auto& [date, i] : order) sorted.push_back(std::move(list[i]));
            list = std::move(sorted);
            indexConversations(list);
        });

        if (!arrived.empty()) {
            threads.update([&](std::map<int64_t, std::vector<SmsMessage>>& held) {
                for (auto& [threadId, fresh] : arrived) {
                    std::vector<SmsMessage>& messages = held[threadId];
                    std::vector<SmsMessage> merged;
                    merged.reserve(messages.size() + fresh.size());
                    for (SmsMessage& m : messages)
                        if (!fresh.contains(m.id)) merged.push_back(std::move(m));
                    for (const auto& [id, m] : fresh) merged.push_back(*m);
                    const auto& byId = places_[threadId].byId;
                    std::vector<std::pair<Place, size_t>> order;
                    order.reserve(merged.size());
                    for (size_t i = 0; i < merged.size(); ++i)
                        order.emplace_back(byId.at(merged[i].id), i);
                    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
                        return a.first.date != b.first.date ? a.first.date < b.first.date
                                                            : a.first.rank < b.first.rank;
                    });
                    messages.clear();
                    for (const auto& [place, i] : order) messages.push_back(std::move(merged[i]));
                }
            });
        }

        if (stillLoading != *loading) loading = std::move(stillLoading);
    }

    // The phone's echo of a sent text ends its pending state; the body alone
    // decides, whatever the thread.
    std::unordered_set<std::string_view> echoed;
    for (const SmsMessage& m : batch)
        if (!m.isIncoming) echoed.insert(m.body);
    if (!echoed.empty()) {
        std::vector<PendingText> rest;
        for (const PendingText& p : *pending)
            if (!echoed.contains(p.body)) rest.push_back(p);
        if (rest.size() != pending->size()) pending = std::move(rest);
    }
    countUnread();
}

void MessagesStore::open(int64_t threadId) {
    selected = threadId;
    if (requested.contains(threadId)) return;
    requested.insert(threadId);
    auto flags = *loading;
    flags.insert(threadId);
    loading = std::move(flags);
    requestThread(threadId, std::nullopt);
}

void MessagesStore::loadEarlier(int64_t threadId) {
    auto held = threads->find(threadId);
    if (held == threads->end() || held->second.empty()) return;
    // The phone's own unit: milliseconds since 1970.
    const int64_t before = held->second.front().date;
    auto flags = *loading;
    flags.insert(threadId);
    loading = std::move(flags);
    requestThread(threadId, before);
}

void MessagesStore::reply(const Conversation& conversation, std::string_view text) {
    const std::string body(text::trimWhitespace(text));
    if (body.empty()) return;
    std::optional<int64_t> subscription = conversation.latest.subscriptionId;
    if (auto held = threads->find(conversation.id);
        held != threads->end() && !held->second.empty() && held->second.back().subscriptionId)
        subscription = held->second.back().subscriptionId;
    if (!send) return;
    std::vector<std::string> to;
    for (const auto& a : conversation.addresses) to.push_back(a.address);
    if (!send(Sms::send(to, body, subscription))) return;
    auto list = *pending;
    list.push_back({newId(), conversation.id, body, now()});
    pending = std::move(list);
}

bool MessagesStore::compose(std::string_view number, std::string_view text) {
    const std::string body(text::trimWhitespace(text));
    const std::string to(trimSpaces(number));
    if (body.empty() || to.empty() || !send) return false;
    return send(Sms::send({to}, body, std::nullopt));
}

std::vector<PendingText> MessagesStore::pendingIn(int64_t threadId) const {
    std::vector<PendingText> out;
    for (const auto& p : *pending)
        if (p.threadId == threadId) out.push_back(p);
    return out;
}

std::optional<Conversation> MessagesStore::selectedConversation() const {
    if (!*selected) return std::nullopt;
    for (const auto& c : *conversations)
        if (c.id == **selected) return c;
    return std::nullopt;
}

void MessagesStore::requestThread(int64_t threadId, std::optional<int64_t> before) {
    sendPacket(Sms::requestConversation(threadId, before, kPageSize));
}

void MessagesStore::indexConversations(const std::vector<Conversation>& list) {
    conversationAt_.clear();
    conversationAt_.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) conversationAt_.emplace(list[i].id, i);
}

void MessagesStore::countUnread() {
    int count = 0;
    for (const auto& c : *conversations) count += c.latest.isIncoming && !c.latest.isRead;
    unreadCount = count;
}

}  // namespace pontil
