#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pontil {

// The playback state of a TV's player, whatever the protocol.
class CastState {
  public:
    enum Value : uint8_t { playing, paused, stopped, loading };

    constexpr CastState(Value v) : v_(v) {}
    constexpr operator Value() const { return v_; }

    static constexpr std::array<Value, 4> allCases{playing, paused, stopped, loading};

    // From a UPnP transport state, trimmed and compared in upper case.
    static std::optional<CastState> fromWire(std::optional<std::string_view> transportState);

  private:
    Value v_;
};

}  // namespace pontil
