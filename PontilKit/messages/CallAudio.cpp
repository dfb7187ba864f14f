#include "PontilKit/messages/CallAudio.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/base/WireText.h"

namespace pontil::CallAudio {

std::string_view Action::rawValue() const {
    switch (v_) {
        case status:
            return "status";
        case pair:
            return "pair";
    }
    return "status";
}

std::optional<Action> Action::fromRawValue(std::string_view raw) {
    for (Value v : allCases)
        if (Action(v).rawValue() == raw) return Action(v);
    return std::nullopt;
}

namespace {

// A string member that is not blank, stored as received.
std::optional<std::string> name(const NetworkPacket& packet) {
    const JSONValue* v = packet.member("name");
    if (!v || !v->asString() || WireText::isBlank(*v->asString())) return std::nullopt;
    return *v->asString();
}

bool isLetterOrNumber(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}
bool isMark(UChar32 c) {
    return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

}  // namespace

NetworkPacket request(const Request& request) {
    JSONObject body{{"action", JSONValue(request.action.rawValue())},
                    {"address", JSONValue(request.address)}};
    if (request.name) body.emplace("name", *request.name);
    return NetworkPacket(PacketType::callAudioRequest, std::move(body));
}

std::optional<Request> request(const NetworkPacket& packet) {
    if (packet.type != PacketType::callAudioRequest) return std::nullopt;
    const JSONValue* raw = packet.member("action");
    if (!raw || !raw->asString()) return std::nullopt;
    auto action = Action::fromRawValue(*raw->asString());
    if (!action) return std::nullopt;
    const JSONValue* address = packet.member("address");
    if (!address || !address->asString()) return std::nullopt;
    auto normalized = normalizeAddress(*address->asString());
    if (!normalized) return std::nullopt;
    return Request{*action, std::move(*normalized), name(packet)};
}

NetworkPacket status(const Status& status) {
    JSONObject body{{"bluetoothOn", JSONValue(status.bluetoothOn)},
                    {"allowed", JSONValue(status.allowed)},
                    {"paired", JSONValue(status.paired)},
                    {"connected", JSONValue(status.connected)}};
    if (status.name) body.emplace("name", *status.name);
    return NetworkPacket(PacketType::callAudio, std::move(body));
}

std::optional<Status> status(const NetworkPacket& packet) {
    if (packet.type != PacketType::callAudio) return std::nullopt;
    return Status{packet.readBool("bluetoothOn").value_or(false),
                  packet.readBool("allowed").value_or(false),
                  packet.readBool("paired").value_or(false),
                  packet.readBool("connected").value_or(false), name(packet)};
}

std::optional<std::string> normalizeAddress(std::optional<std::string_view> address) {
    if (!address) return std::nullopt;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(address->data(), static_cast<int32_t>(address->size())));

    // Separators fall away. A combining mark stays with the letter it
    // belongs to, so that an accented letter is still refused below.
    icu::UnicodeString kept;
    bool keptLast = false;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (isMark(c) ? keptLast : isLetterOrNumber(c)) {
            kept.append(c);
            keptLast = true;
        } else if (!isMark(c)) {
            keptLast = false;
        }
    }
    kept.toUpper(icu::Locale::getRoot());

    if (kept.length() != 12) return std::nullopt;
    std::string out;
    out.reserve(17);
    for (int32_t i = 0; i < 12; ++i) {
        const char16_t c = kept.charAt(i);
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return std::nullopt;
        if (i > 0 && i % 2 == 0) out.push_back(':');
        out.push_back(static_cast<char>(c));
    }
    return out;
}

}  // namespace pontil::CallAudio
