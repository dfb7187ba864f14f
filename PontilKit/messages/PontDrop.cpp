#include "PontilKit/messages/PontDrop.h"

#include <openssl/rand.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/base/SafeName.h"
#include "PontilKit/messages/Share.h"

namespace pontil {

namespace {

// Strings from packets are well-formed UTF-8; every character outside the
// Basic Multilingual Plane (a four-byte sequence) takes two UTF-16 units.
size_t utf16Length(std::string_view s) {
    size_t units = 0;
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units;
    }
    return units;
}

// Blank: nothing but space separators and tabs (line breaks are not blank).
bool isBlank(std::string_view s) {
    if (s.size() > static_cast<size_t>(INT32_MAX)) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    auto length = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c != '\t' && (c < 0 || u_charType(c) != U_SPACE_SEPARATOR)) return false;
    }
    return true;
}

// A version 4 UUID in its 36-character upper-case form.
std::string newUUID() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) {
        std::random_device device;
        for (auto& byte : b) byte = static_cast<unsigned char>(device());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[b[i] >> 4]);
        out.push_back(hex[b[i] & 0x0F]);
    }
    return out;
}

// Saturates at the end of time instead of wrapping, whatever the clock says.
SysMillis later(SysMillis now, std::chrono::milliseconds duration) {
    int64_t out;
    if (__builtin_add_overflow(now.time_since_epoch().count(), duration.count(), &out))
        return SysMillis::max();
    return SysMillis(std::chrono::milliseconds(out));
}

bool isTrue(const NetworkPacket& packet, std::string_view key) {
    return packet.readBool(key) == true;
}

}  // namespace

// ------------------------------------------------------------ value types

std::optional<PontDrop::Receiving> PontDrop::Receiving::fromRawValue(std::string_view raw) {
    for (Value v : allCases)
        if (Receiving(v).rawValue() == raw) return Receiving(v);
    return std::nullopt;
}

std::string_view PontDrop::Receiving::rawValue() const {
    switch (v_) {
        case off:
            return "off";
        case everyoneFor10Minutes:
            return "everyoneFor10Minutes";
        case everyone:
            return "everyone";
    }
    return "off";
}

std::optional<PontDrop::Reason> PontDrop::Reason::fromRawValue(std::string_view raw) {
    for (Value v : allCases)
        if (Reason(v).rawValue() == raw) return Reason(v);
    return std::nullopt;
}

PontDrop::Reason PontDrop::Reason::fromWire(const std::optional<std::string>& wire) {
    if (wire == "busy") return busy;
    if (wire == "unavailable") return unavailable;
    return declined;
}

std::string_view PontDrop::Reason::rawValue() const {
    switch (v_) {
        case declined:
            return "declined";
        case unavailable:
            return "unavailable";
        case busy:
            return "busy";
    }
    return "declined";
}

std::string PontDrop::Item::safeName() const {
    return SafeName::fileName(name);
}

int64_t PontDrop::Offer::totalSize() const {
    int64_t total = 0;
    for (const auto& item : items)
        if (__builtin_add_overflow(total, item.size, &total))
            total = item.size < 0 ? INT64_MIN : INT64_MAX;
    return total;
}

// ------------------------------------------------------------ engine

PontDrop::PontDrop(MillisClock clock, Durations durations)
    : clock_(std::move(clock)), durations_(durations) {}

PontDrop::Receiving PontDrop::currentReceiving(SysMillis now) const {
    if (mode_ == Receiving::everyoneFor10Minutes && now >= everyoneUntil_) return Receiving::off;
    return mode_;
}

PontDrop::Receiving PontDrop::receiving() const {
    std::lock_guard guard(lock_);
    return currentReceiving(clock_());
}

void PontDrop::setReceiving(Receiving mode) {
    std::lock_guard guard(lock_);
    mode_ = mode;
    everyoneUntil_ = later(clock_(), durations_.everyoneWindow);
}

std::optional<SysMillis> PontDrop::receivingUntil() const {
    std::lock_guard guard(lock_);
    if (currentReceiving(clock_()) != Receiving::everyoneFor10Minutes) return std::nullopt;
    return everyoneUntil_;
}

void PontDrop::restore(Receiving mode, std::optional<SysMillis> until) {
    std::lock_guard guard(lock_);
    mode_ = mode;
    everyoneUntil_ = until.value_or(SysMillis{});
}

std::optional<NetworkPacket> PontDrop::request(std::string_view to, std::vector<Item> items,
                                               std::optional<std::string> text) {
    if (text && text->empty()) text.reset();
    if (items.empty() && !text) return std::nullopt;
    Offer offer{newUUID(), std::string(to), std::move(items), std::move(text)};
    {
        std::lock_guard guard(lock_);
        Transfer transfer{offer, Stage::asking, later(clock_(), durations_.answerWait), offer.items,
                          offer.text.has_value()};
        outgoing_.insert_or_assign(offer.id, std::move(transfer));
    }
    return requestPacket(offer);
}

NetworkPacket PontDrop::requestPacket(const Offer& offer) {
    JSONArray files;
    files.reserve(offer.items.size());
    for (const auto& item : offer.items)
        files.emplace_back(
            JSONObject{{"name", JSONValue(item.name)}, {"size", JSONValue(item.size)}});
    JSONObject body{{"id", JSONValue(offer.id)}, {"files", JSONValue(std::move(files))}};
    if (offer.text) body.emplace("text", JSONValue(*offer.text));
    return NetworkPacket(PacketType::pontDropRequest, std::move(body));
}

std::optional<PontDrop::Offer> PontDrop::offer(std::string_view from, const NetworkPacket& packet) {
    if (packet.type != PacketType::pontDropRequest) return std::nullopt;
    const JSONValue* idValue = packet.member("id");
    const std::string* id = idValue ? idValue->asString() : nullptr;
    if (!id) return std::nullopt;
    size_t idUnits = utf16Length(*id);
    if (idUnits < 1 || idUnits > maxIdUnits) return std::nullopt;

    std::vector<Item> items;
    const JSONValue* filesValue = packet.member("files");
    if (const JSONArray* files = filesValue ? filesValue->asArray() : nullptr) {
        if (files->size() > maxItems) return std::nullopt;
        items.reserve(files->size());
        for (const auto& entry : *files) {
            const JSONObject* object = entry.asObject();
            if (!object || object->empty()) return std::nullopt;
            auto nameIt = object->find("name");
            auto sizeIt = object->find("size");
            if (nameIt == object->end() || sizeIt == object->end()) return std::nullopt;
            const std::string* name = nameIt->second.asString();
            auto size = sizeIt->second.intValue();
            if (!name || isBlank(*name) || !size || *size < 0) return std::nullopt;
            items.push_back(Item{*name, *size});
        }
    }

    std::optional<std::string> text;
    const JSONValue* textValue = packet.member("text");
    if (const std::string* t = textValue ? textValue->asString() : nullptr) {
        if (utf16Length(*t) > maxText) return std::nullopt;
        if (!t->empty()) text = *t;
    }
    if (items.empty() && !text) return std::nullopt;
    return Offer{*id, std::string(from), std::move(items), std::move(text)};
}

NetworkPacket PontDrop::response(std::string_view offerId, Reason reason) {
    return NetworkPacket(PacketType::pontDropResponse,
                         JSONObject{{"id", JSONValue(offerId)},
                                    {"accept", JSONValue(false)},
                                    {"reason", JSONValue(reason.rawValue())}});
}

std::optional<PontDrop::Incoming> PontDrop::onRequest(std::string_view from,
                                                      const NetworkPacket& packet, bool isPaired) {
    auto parsed = offer(from, packet);
    if (!parsed) return std::nullopt;
    std::lock_guard guard(lock_);
    // Offers of both ways are found by id alone (cancel, isActive), so an
    // offer under the id of one of ours would stand in for it.
    if (incoming_.contains(parsed->id) || outgoing_.contains(parsed->id)) return std::nullopt;
    SysMillis now = clock_();
    if (!isPaired && currentReceiving(now) == Receiving::off)
        return Incoming::reply(response(parsed->id, Reason::unavailable));
    // Offers past their deadline still count until expire() removes them.
    size_t asking = 0;
    for (const auto& [id, transfer] : incoming_) {
        if (transfer.stage != Stage::asking) continue;
        ++asking;
        if (transfer.offer.deviceId == from)
            return Incoming::reply(response(parsed->id, Reason::busy));
    }
    if (asking >= maxAsking) return Incoming::reply(response(parsed->id, Reason::busy));
    Transfer transfer{*parsed, Stage::asking, later(now, durations_.askWindow), parsed->items,
                      parsed->text.has_value()};
    incoming_.emplace(parsed->id, std::move(transfer));
    return Incoming::ask(std::move(*parsed));
}

std::optional<PontDrop::Answer> PontDrop::onResponse(std::string_view from,
                                                     const NetworkPacket& packet) {
    if (packet.type != PacketType::pontDropResponse) return std::nullopt;
    auto id = packet.readString("id");
    if (!id) return std::nullopt;
    bool accepted = isTrue(packet, "accept");
    std::lock_guard guard(lock_);
    auto it = outgoing_.find(*id);
    if (it == outgoing_.end() || it->second.offer.deviceId != from ||
        it->second.stage != Stage::asking)
        return std::nullopt;
    if (accepted) {
        it->second.stage = Stage::accepted;
        it->second.expires = later(clock_(), durations_.acceptedWindow);
        return Answer{it->second.offer, true, std::nullopt};
    }
    Answer answer{std::move(it->second.offer), false,
                  Reason::fromWire(packet.readString("reason"))};
    outgoing_.erase(it);
    return answer;
}

std::optional<NetworkPacket> PontDrop::accept(std::string_view offerId) {
    {
        std::lock_guard guard(lock_);
        auto it = incoming_.find(offerId);
        if (it == incoming_.end() || it->second.stage != Stage::asking) return std::nullopt;
        it->second.stage = Stage::accepted;
        it->second.expires = later(clock_(), durations_.acceptedWindow);
    }
    return NetworkPacket(PacketType::pontDropResponse,
                         JSONObject{{"id", JSONValue(offerId)}, {"accept", JSONValue(true)}});
}

std::optional<NetworkPacket> PontDrop::decline(std::string_view offerId) {
    {
        std::lock_guard guard(lock_);
        auto it = incoming_.find(offerId);
        if (it == incoming_.end()) return std::nullopt;
        incoming_.erase(it);
    }
    return response(offerId, Reason::declined);
}

std::optional<NetworkPacket> PontDrop::cancel(std::string_view offerId) {
    {
        std::lock_guard guard(lock_);
        if (auto it = incoming_.find(offerId); it != incoming_.end()) {
            incoming_.erase(it);
        } else if (auto out = outgoing_.find(offerId); out != outgoing_.end()) {
            outgoing_.erase(out);
        } else {
            return std::nullopt;
        }
    }
    return NetworkPacket(PacketType::pontDropCancel, JSONObject{{"id", JSONValue(offerId)}});
}

std::optional<PontDrop::Offer> PontDrop::onCancel(std::string_view from,
                                                  const NetworkPacket& packet) {
    if (packet.type != PacketType::pontDropCancel) return std::nullopt;
    auto id = packet.readString("id");
    if (!id) return std::nullopt;
    std::lock_guard guard(lock_);
    for (Table* table : {&incoming_, &outgoing_}) {
        auto it = table->find(*id);
        if (it != table->end() && it->second.offer.deviceId == from) {
            Offer offer = std::move(it->second.offer);
            table->erase(it);
            return offer;
        }
    }
    return std::nullopt;
}

std::vector<PontDrop::Offer> PontDrop::expire() {
    std::vector<Offer> gone;
    std::lock_guard guard(lock_);
    SysMillis now = clock_();
    for (Table* table : {&incoming_, &outgoing_}) {
        for (auto it = table->begin(); it != table->end();) {
            if (now >= it->second.expires) {
                gone.push_back(std::move(it->second.offer));
                it = table->erase(it);
            } else {
                ++it;
            }
        }
    }
    return gone;
}

bool PontDrop::isActive(std::string_view offerId) const {
    std::lock_guard guard(lock_);
    return incoming_.find(offerId) != incoming_.end() || outgoing_.find(offerId) != outgoing_.end();
}

bool PontDrop::names(const Table& table, const NetworkPacket& packet, std::string_view deviceId,
                     Stage stage) {
    const JSONValue* idValue = packet.member("id");
    const std::string* id = idValue ? idValue->asString() : nullptr;
    if (!id) return false;
    auto it = table.find(*id);
    return it != table.end() && it->second.offer.deviceId == deviceId && it->second.stage == stage;
}

bool PontDrop::take(Table& table, std::string_view deviceId, const NetworkPacket& packet,
                    std::optional<int64_t> size, SysMillis now) {
    const JSONValue* tagValue = packet.member(tag);
    const std::string* offerId = tagValue ? tagValue->asString() : nullptr;
    if (!offerId) return false;
    auto it = table.find(*offerId);
    if (it == table.end() || it->second.offer.deviceId != deviceId ||
        it->second.stage != Stage::accepted)
        return false;
    Transfer& transfer = it->second;

    auto stringMember = [&](std::string_view key) -> const std::string* {
        const JSONValue* v = packet.member(key);
        return v ? v->asString() : nullptr;
    };
    if (const std::string* filename = stringMember(Share::filenameKey)) {
        if (auto offset = packet.readInt(Share::offsetKey); offset && *offset != 0) return false;
        if (!size) return false;
        auto item =
            std::find_if(transfer.waiting.begin(), transfer.waiting.end(),
                         [&](const Item& i) { return i.name == *filename && i.size == *size; });
        if (item == transfer.waiting.end()) return false;
        transfer.waiting.erase(item);
    } else {
        const std::string* shared = stringMember(Share::urlKey);
        if (!shared) shared = stringMember(Share::textKey);
        if (!shared || !transfer.textWaiting || transfer.offer.text != *shared) return false;
        transfer.textWaiting = false;
    }

    if (transfer.waiting.empty() && !transfer.textWaiting) {
        table.erase(it);
    } else {
        transfer.expires = later(now, durations_.acceptedWindow);
    }
    return true;
}

bool PontDrop::admitsIncoming(std::string_view deviceId, const NetworkPacket& packet) {
    const std::string& type = packet.type;
    if (type == PacketType::pontDropRequest || type == PacketType::pontDropCancel) return true;
    std::lock_guard guard(lock_);
    if (type == PacketType::pontDropResponse)
        return names(outgoing_, packet, deviceId, Stage::asking);
    if (type == PacketType::shareRequest)
        return take(incoming_, deviceId, packet, packet.payloadSize, clock_());
    return false;
}

bool PontDrop::admitsOutgoing(std::string_view deviceId, const NetworkPacket& packet) {
    const std::string& type = packet.type;
    if (type == PacketType::pontDropCancel) return true;
    if (type == PacketType::pontDropResponse && !isTrue(packet, "accept")) return true;
    std::lock_guard guard(lock_);
    if (type == PacketType::pontDropRequest)
        return names(outgoing_, packet, deviceId, Stage::asking);
    if (type == PacketType::pontDropResponse)
        return names(incoming_, packet, deviceId, Stage::accepted);
    if (type == PacketType::shareRequest)
        return take(outgoing_, deviceId, packet, packet.readInt(Share::totalPayloadSizeKey),
                    clock_());
    return false;
}

NetworkPacket PontDrop::file(std::string_view offerId, const Item& item) {
    NetworkPacket packet = Share::filePacket(item.name, item.size);
    packet.body.insert_or_assign(std::string(tag), JSONValue(offerId));
    return packet;
}

namespace {

// Case-insensitive "^https?://\S+$" with the regular-expression engine's own
// rules for white space and for "$" before a final line break.
bool isLink(std::string_view text) {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError error;
        std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
            icu::UnicodeString(u"^https?://\\S+$"), UREGEX_CASE_INSENSITIVE, error, status));
        if (U_FAILURE(status)) p.reset();
        return p;
    }();
    if (!pattern || text.size() > static_cast<size_t>(INT32_MAX)) return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status)) return false;
    bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

}  // namespace

NetworkPacket PontDrop::text(std::string_view offerId, std::string_view text) {
    NetworkPacket packet = isLink(text) ? Share::linkPacket(text) : Share::textPacket(text);
    packet.body.insert_or_assign(std::string(tag), JSONValue(offerId));
    return packet;
}

std::optional<std::string> PontDrop::requestId(const NetworkPacket& packet) {
    return packet.readString(tag);
}

}  // namespace pontil
