#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace pontil {

// What kind of device a peer is. Enumerations with a wire string follow this
// shape across the kit: a `Value` enum, `rawValue()` and `fromRawValue()`.
class DeviceType {
  public:
    enum Value : uint8_t { desktop, laptop, phone, tablet, tv };

    constexpr DeviceType(Value v) : v_(v) {}
    constexpr operator Value() const { return v_; }

    static constexpr std::array<Value, 5> allCases{desktop, laptop, phone, tablet, tv};

    // Exact, case-sensitive match of the wire string.
    static std::optional<DeviceType> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

    bool isComputer() const { return v_ == desktop || v_ == laptop; }
    bool isPhone() const { return v_ == phone || v_ == tablet; }
    // A phone or tablet pairs only with a device that is neither; computers
    // and TVs pair with every type.
    bool pairs(DeviceType other) const { return isPhone() ? !other.isPhone() : true; }

  private:
    Value v_;
};

}  // namespace pontil

template <>
struct std::hash<pontil::DeviceType> {
    size_t operator()(pontil::DeviceType t) const noexcept {
        return std::hash<std::string_view>()(t.rawValue());
    }
};
