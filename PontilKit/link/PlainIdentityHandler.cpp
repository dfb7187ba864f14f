#include "PontilKit/link/PlainIdentityHandler.h"

#include "PontilKit/base/NetworkPacket.h"

namespace pontil {

PlainIdentityHandler::Outcome PlainIdentityHandler::channelRead(std::string_view bytes) {
    Outcome outcome;
    buffer_.append(bytes);
    size_t lf = buffer_.find('\n', scanned_);
    scanned_ = buffer_.size();
    if (lf == std::string::npos) {
        if (buffer_.size() > maxBufferedBytes) {
            outcome.kind = Outcome::Kind::closed;
            outcome.error = "identity line too long";
        }
        return outcome;
    }
    try {
        auto identity = DeviceIdentity::fromPacket(
            NetworkPacket::parse(std::string_view(buffer_).substr(0, lf)));
        if (identity.deviceId == ownDeviceId_()) throw ProtocolError("connected to ourselves");
        outcome.kind = Outcome::Kind::identified;
        outcome.identity = std::move(identity);
    } catch (const ProtocolError& e) {
        outcome.kind = Outcome::Kind::closed;
        outcome.error = e.description();
    }
    buffer_.clear();
    buffer_.shrink_to_fit();
    return outcome;
}

}  // namespace pontil
