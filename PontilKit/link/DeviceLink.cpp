#include "PontilKit/link/DeviceLink.h"

namespace pontil {

DeviceLink::DeviceLink(DeviceIdentity identity, std::vector<uint8_t> certificateDER,
                       std::vector<uint8_t> publicKeyDER, std::string host, bool isOutgoing,
                       std::chrono::system_clock::time_point openedAt,
                       std::weak_ptr<LinkChannel> channel)
    : identity_(std::move(identity)),
      certificateDER_(std::move(certificateDER)),
      publicKeyDER_(std::move(publicKeyDER)),
      host_(std::move(host)),
      isOutgoing_(isOutgoing),
      openedAt_(openedAt),
      channel_(std::move(channel)) {}

void DeviceLink::send(const NetworkPacket& packet) {
    std::string line;
    try {
        line = packet.serialize();
    } catch (const ProtocolError&) {
        return;
    }
    if (auto channel = channel_.lock()) channel->writeLine(std::move(line));
}

void DeviceLink::close(std::string_view reason) {
    recordReason(std::string(reason));
    if (auto channel = channel_.lock()) channel->close();
}

void DeviceLink::recordReason(std::string reason) {
    std::lock_guard guard(lock_);
    if (!reason_) reason_ = std::move(reason);
}

std::optional<std::string> DeviceLink::closeReason() const {
    std::lock_guard guard(lock_);
    return reason_;
}

bool DeviceLink::isOpen() const {
    auto channel = channel_.lock();
    return channel && channel->isActive();
}

void DeviceLink::closed() {
    recordReason("peer closed the connection");
    if (onClosed) onClosed();
}

std::string DeviceLink::openerId(std::string_view ownDeviceId) const {
    return isOutgoing_ ? std::string(ownDeviceId) : identity_.deviceId;
}

bool DeviceLink::keepsExisting(const DeviceLink& existing, const DeviceLink& newer,
                               std::string_view ownDeviceId) {
    if (!existing.isOpen()) return false;
    if (std::chrono::abs(existing.openedAt_ - newer.openedAt_) > raceWindow) return false;
    return newer.openerId(ownDeviceId) < existing.openerId(ownDeviceId);
}

}  // namespace pontil
