#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "PontilKit/base/NetworkPacket.h"

namespace pontil {

// Setting up the computer as the phone's Bluetooth hands-free unit:
// "pontil.callaudio.request" to the phone, "pontil.callaudio" back.
namespace CallAudio {

class Action {
  public:
    enum Value : uint8_t { status, pair };

    constexpr Action(Value v) : v_(v) {}
    constexpr operator Value() const { return v_; }

    static constexpr std::array<Value, 2> allCases{status, pair};

    static std::optional<Action> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

  private:
    Value v_;
};

struct Request {
    Action action;
    // The computer's own Bluetooth address, AA:BB:CC:DD:EE:FF.
    std::string address;
    std::optional<std::string> name;

    friend bool operator==(const Request&, const Request&) = default;
};

struct Status {
    bool bluetoothOn = false;
    bool allowed = false;
    bool paired = false;
    bool connected = false;
    // The phone's own Bluetooth name.
    std::optional<std::string> name;

    friend bool operator==(const Status&, const Status&) = default;
};

// Writes the address as stored; normalise it first with normalizeAddress.
NetworkPacket request(const Request& request);
std::optional<Request> request(const NetworkPacket& packet);
NetworkPacket status(const Status& status);
std::optional<Status> status(const NetworkPacket& packet);

// Twelve hexadecimal digits in any case and with any separators, as
// AA:BB:CC:DD:EE:FF; nothing for anything else.
std::optional<std::string> normalizeAddress(std::optional<std::string_view> address);

}  // namespace CallAudio

}  // namespace pontil

template <>
struct std::hash<pontil::CallAudio::Action> {
    size_t operator()(pontil::CallAudio::Action a) const noexcept {
        return std::hash<std::string_view>()(a.rawValue());
    }
};
