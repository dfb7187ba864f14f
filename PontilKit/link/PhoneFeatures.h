#pragma once

#include <array>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/base/PacketType.h"

namespace pontil {

// A feature a phone may offer, with the packet types that belong to it.
class PhoneFeature {
  public:
    enum Value : uint8_t {
        notifications,
        media,
        messages,
        clipboard,
        photos,
        files,
        mirroring,
        control,
        location
    };

    constexpr PhoneFeature(Value v) : v_(v) {}
    constexpr operator Value() const { return v_; }

    static constexpr std::array<Value, 9> allCases{
        notifications, media, messages, clipboard, photos, files, mirroring, control, location};

    static std::optional<PhoneFeature> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

    // Seen from the device holding the feature: what it takes in and puts out.
    const PacketTypeSet& accepts() const;
    const PacketTypeSet& sends() const;

  private:
    Value v_;
};

// A device's reported feature set. An absent set means no restriction; a
// present one, even empty, means exactly those features.
class PhoneFeatures {
  public:
    std::optional<std::set<PhoneFeature::Value>> reported;

    explicit PhoneFeatures(std::optional<std::set<PhoneFeature::Value>> reported = std::nullopt)
        : reported(std::move(reported)) {}

    static PhoneFeatures all() { return PhoneFeatures(); }
    static PhoneFeatures of(std::initializer_list<PhoneFeature::Value> features) {
        return PhoneFeatures(std::set<PhoneFeature::Value>(features));
    }
    static constexpr std::string_view bodyKey = "features";

    // Reads only the body; the packet type is not looked at.
    static PhoneFeatures fromBody(const NetworkPacket& packet);
    // Only a "pontil.features" packet whose body holds "features".
    static std::optional<PhoneFeatures> fromPacket(const NetworkPacket& packet);

    std::optional<std::vector<std::string>> wire() const;
    NetworkPacket toPacket() const;

    bool contains(PhoneFeature feature) const;
    bool accepts(std::string_view type) const;
    bool sends(std::string_view type) const;

    friend bool operator==(const PhoneFeatures&, const PhoneFeatures&) = default;
};

}  // namespace pontil

template <>
struct std::hash<pontil::PhoneFeature> {
    size_t operator()(pontil::PhoneFeature f) const noexcept {
        return std::hash<std::string_view>()(f.rawValue());
    }
};
