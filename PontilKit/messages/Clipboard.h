#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "PontilKit/base/Clock.h"
#include "PontilKit/base/NetworkPacket.h"

namespace pontil {

// A file or picture the other device put on its clipboard.
struct ClipboardFile {
    std::string name;
    std::string mimeType;
    static constexpr std::string_view defaultMimeType = "application/octet-stream";
    // The name under which a receiver stores the file.
    std::string safeName() const;
    friend bool operator==(const ClipboardFile&, const ClipboardFile&) = default;
};

// Builders and parsers of the clipboard packets: text in the two published
// packets, a copied file in "pontil.clipboard.file" with its bytes as payload.
namespace Clipboard {

// Largest copied file offered to the other device: 50 MiB.
inline constexpr int64_t fileLimit = 52'428'800;

NetworkPacket packet(std::string_view text);
// `changedAt` goes out as milliseconds since 1970.
NetworkPacket connectPacket(std::string_view text, SysMillis changedAt);
// The text of either text packet; nothing when "content" is empty or missing.
// A connect packet's time stamp is not looked at.
std::optional<std::string> content(const NetworkPacket& packet);
NetworkPacket filePacket(std::string_view name, std::string_view mimeType);
// Needs the packet's payloadSize; an empty name is taken as it is.
std::optional<ClipboardFile> file(const NetworkPacket& packet);

}  // namespace Clipboard

}  // namespace pontil
