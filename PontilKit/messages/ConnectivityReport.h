#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "PontilKit/base/NetworkPacket.h"

namespace pontil {

// The mobile signal of one SIM subscription.
struct CellSignal {
    std::string networkType;
    int64_t strength = 0;  // 0 (none) ... maxStrength

    static constexpr int64_t maxStrength = 4;

    // Network-type names as phones send them.
    static constexpr std::string_view nr = "5G";
    static constexpr std::string_view lte = "LTE";
    static constexpr std::string_view hspa = "HSPA";
    static constexpr std::string_view umts = "UMTS";
    static constexpr std::string_view cdma2000 = "CDMA2000";
    static constexpr std::string_view edge = "EDGE";
    static constexpr std::string_view gprs = "GPRS";
    static constexpr std::string_view gsm = "GSM";
    static constexpr std::string_view cdma = "CDMA";
    static constexpr std::string_view iden = "iDEN";
    static constexpr std::string_view unknown = "Unknown";

    // The short label shown beside the signal bars ("4G" for "LTE"); empty for
    // "Unknown" and for any name not listed (exact case).
    std::string_view generation() const;

    friend bool operator==(const CellSignal&, const CellSignal&) = default;
};

// A phone's "kdeconnect.connectivity_report": one signal per subscription id.
struct ConnectivityReport {
    // Byte order of UTF-8 keys is the order of their Unicode scalar values.
    std::map<std::string, CellSignal> signals;

    // Nothing only for another packet type; unreadable members are left out
    // and strengths clamped to 0...maxStrength.
    static std::optional<ConnectivityReport> fromPacket(const NetworkPacket& packet);
    // Writes the signals as they are, without clamping.
    NetworkPacket toPacket() const;
    static NetworkPacket request();
    // The strongest signal; among equals the one whose subscription id sorts first.
    std::optional<CellSignal> best() const;

    friend bool operator==(const ConnectivityReport&, const ConnectivityReport&) = default;
};

}  // namespace pontil
