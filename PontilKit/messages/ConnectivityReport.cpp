#include "PontilKit/messages/ConnectivityReport.h"

#include <algorithm>
#include <array>
#include <utility>

#include "PontilKit/base/PacketType.h"

namespace pontil {

std::string_view CellSignal::generation() const {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> labels{{
        {nr, "5G"},
        {lte, "4G"},
        {hspa, "H"},
        {umts, "3G"},
        {cdma2000, "3G"},
        {edge, "E"},
        {gprs, "2G"},
        {gsm, "2G"},
        {cdma, "2G"},
        {iden, "2G"},
    }};
    for (const auto& [name, label] : labels)
        if (name == networkType) return label;
    return "";
}

std::optional<ConnectivityReport> ConnectivityReport::fromPacket(const NetworkPacket& packet) {
    if (packet.type != PacketType::connectivityReport) return std::nullopt;
    ConnectivityReport report;
    const JSONValue* strengths = packet.member("signalStrengths");
    const JSONObject* members = strengths ? strengths->asObject() : nullptr;
    if (!members) return report;
    for (const auto& [subscription, value] : *members) {
        const JSONObject* object = value.asObject();
        if (!object) continue;
        auto strengthIt = object->find("signalStrength");
        if (strengthIt == object->end()) continue;
        auto strength = strengthIt->second.intValue();
        if (!strength) continue;
        std::string networkType(CellSignal::unknown);
        if (auto typeIt = object->find("networkType"); typeIt != object->end())
            if (const std::string* s = typeIt->second.asString()) networkType = *s;
        report.signals.emplace(
            subscription, CellSignal{std::move(networkType),
                                     std::clamp<int64_t>(*strength, 0, CellSignal::maxStrength)});
    }
    return report;
}

NetworkPacket ConnectivityReport::toPacket() const {
    JSONObject members;
    for (const auto& [subscription, signal] : signals)
        members.emplace(subscription, JSONObject{{"networkType", JSONValue(signal.networkType)},
                                                 {"signalStrength", JSONValue(signal.strength)}});
    return NetworkPacket(PacketType::connectivityReport,
                         JSONObject{{"signalStrengths", JSONValue(std::move(members))}});
}

NetworkPacket ConnectivityReport::request() {
    return NetworkPacket(PacketType::connectivityReportRequest);
}

std::optional<CellSignal> ConnectivityReport::best() const {
    const CellSignal* best = nullptr;
    for (const auto& [subscription, signal] : signals)
        if (!best || signal.strength > best->strength) best = &signal;
    if (!best) return std::nullopt;
    return *best;
}

}  // namespace pontil
