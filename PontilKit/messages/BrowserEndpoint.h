#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "PontilKit/base/Result.h"
#include "PontilKit/messages/PhoneDriveMessage.h"

namespace pontil {

// Where the application's browser bridge listens and the token it demands,
// as "endpoint.json" tells the browser host program. Both programs compile
// this. A plain value; the file functions may run on any thread, and the
// file is only ever replaced whole, so a reader sees the old or the new one.
struct BrowserEndpoint {
    uint16_t port = 0;
    std::string token;

    friend bool operator==(const BrowserEndpoint&, const BrowserEndpoint&) = default;

    // Nothing unless the text is an object with "port" 1 to 65535 (an integer,
    // or a number without fraction) and a non-empty string "token".
    static std::optional<BrowserEndpoint> fromJson(std::string_view text);
    // {"port":…,"token":"…"}, no line end.
    std::string json() const;
    // The first line a bridge connection carries: {"token":"…"}, no line end.
    std::string helloLine() const;
    // Whether `line` is this endpoint's token line; the token is compared in
    // constant time, so the bridge's answer tells nothing of it.
    bool accepts(std::string_view line) const;

    // "endpoint.json" in "Pontil/Browser" of the user's data folder, by the
    // same rule as the phone-drive endpoint.
    static std::filesystem::path file(
        const PhoneDriveMessage::Environment& environment = PhoneDriveMessage::processEnvironment);
    // Nothing when the file is missing, unreadable, too large or not valid.
    static std::optional<BrowserEndpoint> load(
        const std::filesystem::path& file = BrowserEndpoint::file());
    // Writes the file, making its folder (0700) when missing; the file is
    // owner-only from its creation (a synced 0600 file renamed into place).
    Result<void> save(const std::filesystem::path& file = BrowserEndpoint::file()) const;
    // 32 lower-case hex digits from 16 random bytes.
    static std::string newToken();
};

}  // namespace pontil
