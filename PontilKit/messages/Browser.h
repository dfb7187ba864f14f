#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pontil {

// What the application and the browser host program share about the browser
// road besides its records: the size limit of a message to the browser, the
// phone-number cleaner, and the host's registered name, the companion
// extension's identifiers and the host manifest. Pure functions: any thread.
namespace Browser {

// The largest line, in bytes of UTF-8, that the host passes to the browser.
inline constexpr size_t maxMessage = 1'048'576;

// The host's registered name, also the application's bus name and the stem
// of the manifest's file name.
inline constexpr std::string_view hostName = "com.varnholt.pontil";
// The companion extension's id in the Chromium family: the id of the key
// pair whose public half the extension's manifest carries.
inline constexpr std::array<std::string_view, 1> chromiumIds = {"bljncdeboiheladlhkdpkceeeghnkhio"};
// The companion extension's id in Firefox.
inline constexpr std::string_view firefoxId = "companion@pontil.varnholt.com";

// A dialable number from a text picked on a web page ("tel:", "sms:" and
// "callto:" links among them): digits, "*" and "#", and a leading "+"; nothing
// unless it holds 3 to 20 digits.
std::optional<std::string> cleanNumber(std::string_view text);

// The native-messaging host manifest pointing at `hostPath`: pretty-printed,
// keys sorted, slashes unescaped, with "allowed_extensions" for Firefox and
// "allowed_origins" for the Chromium family.
std::string hostManifest(const std::string& hostPath, bool firefox);

}  // namespace Browser

}  // namespace pontil
