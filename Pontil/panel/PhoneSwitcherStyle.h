#pragma once

#include <optional>
#include <string_view>

namespace pontil {

// How the panel switches between phones: a card carousel, or a dropdown
// menu stored under its older name "row".
class PhoneSwitcherStyle {
  public:
    enum Value : uint8_t { carousel, dropdown };

    constexpr PhoneSwitcherStyle(Value v) : v_(v) {}
    constexpr operator Value() const { return v_; }

    static constexpr Value allCases[] = {carousel, dropdown};

    static std::optional<PhoneSwitcherStyle> fromRawValue(std::string_view raw) {
        if (raw == "carousel") return carousel;
        if (raw == "row") return dropdown;
        return std::nullopt;
    }
    std::string_view rawValue() const { return v_ == carousel ? "carousel" : "row"; }

  private:
    Value v_;
};

}  // namespace pontil
