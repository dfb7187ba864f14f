#include "Pontil/comms/NotificationIcons.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "PontilKit/base/BoundedFile.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/messages/PhoneNotification.h"

namespace pontil {

namespace {

std::string lowerHex(std::string_view hash) {
    std::string lower(hash);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

// A part file no other fetch uses, even of the same icon.
std::string partSuffix() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char text[40];
    std::snprintf(text, sizeof text, ".%016llx%016llx.part", (unsigned long long)random(),
                  (unsigned long long)random());
    return text;
}

}  // namespace

NotificationIcons::NotificationIcons(std::filesystem::path folder) : folder(std::move(folder)) {
    std::error_code ignored;
    std::filesystem::create_directories(this->folder, ignored);
}

std::filesystem::path NotificationIcons::cached(std::string_view hash) const {
    return folder / (lowerHex(hash) + ".png");
}

void NotificationIcons::icon(
    const NetworkPacket& packet, const std::optional<std::string>& hash,
    const std::shared_ptr<Device>& from,
    std::function<void(std::optional<std::filesystem::path>)> completion) const {
    // The hash becomes a file name: nothing but 32 hex digits may pass.
    if (!hash || !PhoneNotification::isIconHash(*hash)) return completion(std::nullopt);
    auto target = cached(*hash);
    std::error_code error;
    if (std::filesystem::exists(target, error)) return completion(target);
    if (!from || !packet.payloadSize || *packet.payloadSize < 0 || *packet.payloadSize > kMaxBytes)
        return completion(std::nullopt);

    auto part = folder / (lowerHex(*hash) + partSuffix());
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return completion(std::nullopt);
    auto done = [fd, part, target, expected = lowerHex(*hash), completion](Result<void> received) {
        ::close(fd);
        if (received) {
            // Another phone's icon may already sit under this name: only
            // bytes that hash to it take the place, and never over a file
            // that is there.
            auto bytes = BoundedFile::readText(part, kMaxBytes);
            if (bytes && PhoneNotification::iconHashOf(*bytes) == expected)
                ::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        }
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        if (std::filesystem::exists(target, ignored)) return completion(target);
        completion(std::nullopt);
    };
    try {
        from->receivePayload(packet, fd, nullptr, done);
    } catch (const ProtocolError&) {
        ::close(fd);
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        completion(std::nullopt);
    }
}

}  // namespace pontil
