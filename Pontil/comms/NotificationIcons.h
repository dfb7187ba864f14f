#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "PontilKit/base/NetworkPacket.h"

namespace pontil {

class Device;

// The cache of the app icons phones send with their notifications: one
// file per icon, named by the MD5 of its bytes (lower case) and ".png", in
// a folder that all phones share and that stays across runs. An icon is
// fetched once, into a part file of its own, and enters the cache only when
// its bytes hash to the name it was announced under. Any thread; each fetch
// completes on the payload connection's thread or at once on the caller's.
class NotificationIcons {
  public:
    // A phone's icon is small; anything larger is refused before a byte
    // lands on disk.
    static constexpr int64_t kMaxBytes = 1 << 20;

    // Creates the folder with its parents; a failure shows later as icons
    // that cannot be stored.
    explicit NotificationIcons(std::filesystem::path folder);

    const std::filesystem::path folder;

    // The cached file an icon hash names (any case), whether it exists or not.
    std::filesystem::path cached(std::string_view hash) const;

    // Completes with the cached icon for the hash the notification packet
    // carries, fetching it from the device when it is not cached yet, or
    // with nothing: no valid hash, no or too large a payload, a failed or
    // cut transfer, or bytes that do not match the hash.
    void icon(const NetworkPacket& packet, const std::optional<std::string>& hash,
              const std::shared_ptr<Device>& from,
              std::function<void(std::optional<std::filesystem::path>)> completion) const;
};

}  // namespace pontil
