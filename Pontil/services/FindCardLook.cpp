#include "Pontil/services/FindCardLook.h"

#include <cmath>
#include <cstdio>

#include "Pontil/ui/RelativeTime.h"

namespace pontil {

namespace {

// Enough digits to give the position back as the phone sent it.
std::string degrees(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.7f", value);
    std::string out(text);
    while (out.size() > 1 && out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out;
}

std::string percentEncoded(const std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0f];
        }
    }
    return out;
}

}  // namespace

FindCardLook FindCardLook::of(const PhoneLocation& location, Date now) {
    FindCardLook look;
    std::string age = "just now";
    if (location.time >= 1)
        age = RelativeTime::text(Date(std::chrono::milliseconds(location.time)), now);
    double metres = std::round(location.accuracy);
    // Only what a 64-bit integer holds is shown as a number of metres.
    bool shown = std::isfinite(metres) && metres > -9.2e18 && metres < 9.2e18;
    if (shown) {
        look.detail = "Within " + std::to_string(std::llround(metres)) + " m \u00b7 " + age;
        if (location.accuracy * 6 > kLeastSpanMetres) look.spanMetres = location.accuracy * 6;
    } else {
        look.detail = "Accuracy unknown \u00b7 " + age;
    }
    return look;
}

std::string FindCardLook::geoUri(const PhoneLocation& location, const std::string& name) {
    auto point = degrees(location.latitude) + "," + degrees(location.longitude);
    return "geo:" + point + "?q=" + point + "(" + percentEncoded(name) + ")";
}

std::string FindCardLook::mapPage(const PhoneLocation& location) {
    auto latitude = degrees(location.latitude), longitude = degrees(location.longitude);
    return "https://www.openstreetmap.org/?mlat=" + latitude + "&mlon=" + longitude + "#map=17/" +
           latitude + "/" + longitude;
}

}  // namespace pontil
