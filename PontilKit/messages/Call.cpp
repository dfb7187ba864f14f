#include "PontilKit/messages/Call.h"

#include "PontilKit/base/PacketType.h"
#include "PontilKit/base/WireText.h"

namespace pontil {

std::string_view CallEvent::rawValue() const {
    switch (v_) {
        case ringing:
            return "ringing";
        case talking:
            return "talking";
        case missed:
            return "missedCall";
    }
    return "ringing";
}

std::optional<CallEvent> CallEvent::fromRawValue(std::string_view raw) {
    for (Value v : allCases)
        if (CallEvent(v).rawValue() == raw) return CallEvent(v);
    return std::nullopt;
}

namespace Call {

std::string_view Action::rawValue() const {
    switch (v_) {
        case answer:
            return "answer";
        case decline:
            return "decline";
        case hangUp:
            return "hangUp";
        case mute:
            return "mute";
        case unmute:
            return "unmute";
        case dial:
            return "dial";
    }
    return "answer";
}

std::optional<Action> Action::fromRawValue(std::string_view raw) {
    for (Value v : allCases)
        if (Action(v).rawValue() == raw) return Action(v);
    return std::nullopt;
}

namespace {

// A string member that is not empty, or nothing.
std::optional<std::string> nonEmptyString(const NetworkPacket& packet, std::string_view key) {
    const JSONValue* v = packet.member(key);
    if (!v || !v->asString() || v->asString()->empty()) return std::nullopt;
    return *v->asString();
}

}  // namespace

NetworkPacket event(CallEvent event, std::string_view number,
                    std::optional<std::string> contactName, std::optional<std::string> photo) {
    JSONObject body{{"event", JSONValue(event.rawValue())}, {"phoneNumber", JSONValue(number)}};
    if (contactName) body.emplace("contactName", std::move(*contactName));
    if (photo) body.emplace("phoneThumbnail", std::move(*photo));
    return NetworkPacket(PacketType::telephony, std::move(body));
}

NetworkPacket ended(std::string_view number) {
    return NetworkPacket(PacketType::telephony,
                         JSONObject{{"event", JSONValue(CallEvent(CallEvent::ringing).rawValue())},
                                    {"phoneNumber", JSONValue(number)},
                                    {"isCancel", JSONValue(true)}});
}

std::optional<State> state(const NetworkPacket& packet) {
    if (packet.type != PacketType::telephony) return std::nullopt;
    const JSONValue* raw = packet.member("event");
    if (!raw || !raw->asString()) return std::nullopt;
    auto event = CallEvent::fromRawValue(*raw->asString());
    if (!event) return std::nullopt;
    return State{*event, packet.readString("phoneNumber").value_or(""),
                 nonEmptyString(packet, "contactName"), nonEmptyString(packet, "phoneThumbnail"),
                 packet.readBool("isCancel").value_or(false)};
}

NetworkPacket packet(const Request& request) {
    JSONObject body{{"action", JSONValue(request.action.rawValue())}};
    if (request.number) body.emplace("number", *request.number);
    return NetworkPacket(PacketType::callRequest, std::move(body));
}

NetworkPacket answer() {
    return packet(Request{Action::answer, std::nullopt});
}
NetworkPacket decline() {
    return packet(Request{Action::decline, std::nullopt});
}
NetworkPacket hangUp() {
    return packet(Request{Action::hangUp, std::nullopt});
}
NetworkPacket mute(bool muted) {
    return packet(Request{muted ? Action::mute : Action::unmute, std::nullopt});
}
NetworkPacket dial(std::string_view number) {
    return packet(Request{Action::dial, std::string(number)});
}

std::optional<Request> request(const NetworkPacket& packet) {
    if (packet.type != PacketType::callRequest) return std::nullopt;
    const JSONValue* raw = packet.member("action");
    if (!raw || !raw->asString()) return std::nullopt;
    auto action = Action::fromRawValue(*raw->asString());
    if (!action) return std::nullopt;
    std::optional<std::string> number;
    if (const JSONValue* n = packet.member("number");
        n && n->asString() && !WireText::isBlank(*n->asString()))
        number = *n->asString();
    if (*action == Action::dial && !number) return std::nullopt;
    return Request{*action, std::move(number)};
}

}  // namespace Call

}  // namespace pontil
