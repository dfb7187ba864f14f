#include "Pontil/share/Bytes.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace pontil::Bytes {

std::string count(int64_t bytes) {
    if (bytes < 0) bytes = 0;
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    static constexpr std::array<const char*, 6> units = {"kB", "MB", "GB", "TB", "PB", "EB"};
    long double value = static_cast<long double>(bytes) / 1000;
    size_t unit = 0;
    // Move up while the rounded value would read 1000.0 or more.
    while (unit + 1 < units.size() && std::round(value * 10) >= 10000) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1Lf %s", value, units[unit]);
    return text;
}

std::string duration(std::chrono::seconds span) {
    auto total = span.count();
    if (total < 60) return {};
    auto hours = total / 3600;
    auto minutes = total % 3600 / 60;
    if (hours == 0) return std::to_string(minutes) + "m";
    if (minutes == 0) return std::to_string(hours) + "h";
    return std::to_string(hours) + "h " + std::to_string(minutes) + "m";
}

std::string timeLeft(std::chrono::seconds left) {
    if (auto text = duration(left); !text.empty()) return text + " left";
    return std::to_string(std::max<int64_t>(left.count(), 1)) + " s left";
}

std::string progress(const TransferProgress::Snapshot& snapshot) {
    static constexpr std::string_view separator = " \u00b7 ";
    auto text = count(snapshot.done) + " of " + count(snapshot.total);
    if (snapshot.bytesPerSecond)
        text.append(separator).append(count(*snapshot.bytesPerSecond)).append("/s");
    if (snapshot.timeLeft) text.append(separator).append(timeLeft(*snapshot.timeLeft));
    return text;
}

}  // namespace pontil::Bytes
