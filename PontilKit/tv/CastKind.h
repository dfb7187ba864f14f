#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pontil {

// What kind of media a TV is asked to show; the raw value is the UPnP class
// written into DIDL-Lite metadata.
class CastKind {
  public:
    enum Value : uint8_t { photo, video, music };

    constexpr CastKind(Value v) : v_(v) {}
    constexpr operator Value() const { return v_; }

    static constexpr std::array<Value, 3> allCases{photo, video, music};

    static std::optional<CastKind> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;
    std::string_view upnpClass() const { return rawValue(); }

    // By the top-level part of a MIME type: image, video or audio.
    static std::optional<CastKind> of(std::optional<std::string_view> mime);

  private:
    Value v_;
};

}  // namespace pontil
