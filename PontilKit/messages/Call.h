#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "PontilKit/base/NetworkPacket.h"

namespace pontil {

// What happened to a call, as the phone reports it in "kdeconnect.telephony".
class CallEvent {
  public:
    enum Value : uint8_t { ringing, talking, missed };

    constexpr CallEvent(Value v) : v_(v) {}
    constexpr operator Value() const { return v_; }

    static constexpr std::array<Value, 3> allCases{ringing, talking, missed};

    static std::optional<CallEvent> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

  private:
    Value v_;
};

// The phone's calls: events from the phone, requests to it.
namespace Call {

// What the computer asks the phone to do ("pontil.call.request").
class Action {
  public:
    enum Value : uint8_t { answer, decline, hangUp, mute, unmute, dial };

    constexpr Action(Value v) : v_(v) {}
    constexpr operator Value() const { return v_; }

    static constexpr std::array<Value, 6> allCases{answer, decline, hangUp, mute, unmute, dial};

    static std::optional<Action> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

  private:
    Value v_;
};

struct Request {
    Action action;
    // Carried with any action; a dial needs one.
    std::optional<std::string> number;

    friend bool operator==(const Request&, const Request&) = default;
};

struct State {
    CallEvent event;
    std::string number;
    std::optional<std::string> contactName;
    // Base64 of the contact's picture.
    std::optional<std::string> photo;
    bool ended = false;

    friend bool operator==(const State&, const State&) = default;
};

NetworkPacket event(CallEvent event, std::string_view number,
                    std::optional<std::string> contactName = std::nullopt,
                    std::optional<std::string> photo = std::nullopt);
// The call is over: a ringing event marked as cancelled.
NetworkPacket ended(std::string_view number);
std::optional<State> state(const NetworkPacket& packet);

// Writes the pair as given; a dial without a number is not refused here.
NetworkPacket packet(const Request& request);
NetworkPacket answer();
NetworkPacket decline();
NetworkPacket hangUp();
NetworkPacket mute(bool muted);
NetworkPacket dial(std::string_view number);
std::optional<Request> request(const NetworkPacket& packet);

}  // namespace Call

}  // namespace pontil

template <>
struct std::hash<pontil::CallEvent> {
    size_t operator()(pontil::CallEvent e) const noexcept {
        return std::hash<std::string_view>()(e.rawValue());
    }
};

template <>
struct std::hash<pontil::Call::Action> {
    size_t operator()(pontil::Call::Action a) const noexcept {
        return std::hash<std::string_view>()(a.rawValue());
    }
};
