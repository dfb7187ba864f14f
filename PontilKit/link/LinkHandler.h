#pragma once

#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "PontilKit/link/DeviceIdentity.h"
#include "PontilKit/link/DeviceLink.h"
#include "PontilKit/link/LinkChannel.h"
#include "PontilKit/link/PeerCertificateBox.h"

namespace pontil {

class LanLinkCore;

// The TLS part of one connection: after the handshake it checks the peer's
// certificate, exchanges identities inside TLS (protocol version 8 and
// later), opens the DeviceLink and feeds it lines. Runs on the connection's
// thread only, so it takes no lock.
class LinkHandler {
  public:
    enum class State { open, handshaking, awaitingIdentity, closed };

    LinkHandler(std::weak_ptr<LanLinkCore> link, std::shared_ptr<PeerCertificateBox> box,
                DeviceIdentity plainIdentity, std::string host, bool isOutgoing,
                std::weak_ptr<LinkChannel> channel);

    // The handshake is done; `reported` is the peer certificate as the TLS
    // connection reports it (used when the box holds none).
    void handshakeCompleted(X509* reported);
    // One line read inside TLS.
    void channelRead(std::string_view line);
    // A read, decode or TLS error.
    void errorCaught(const std::string& text);
    // The connection has closed.
    void channelInactive();
    // Kept until the connection takes it back once the link is open, or
    // until the connection has closed.
    void holdUntilOpen(std::shared_ptr<void> setUp) { setUp_ = std::move(setUp); }
    std::shared_ptr<void> takeSetUp() { return std::move(setUp_); }

    State state() const { return state_; }
    const std::shared_ptr<DeviceLink>& link() const { return deviceLink_; }

  private:
    void open(DeviceIdentity identity);
    void fail();

    std::weak_ptr<LanLinkCore> lanLink_;
    std::shared_ptr<PeerCertificateBox> box_;
    DeviceIdentity plainIdentity_;
    std::string host_;
    bool isOutgoing_;
    std::weak_ptr<LinkChannel> channel_;
    State state_ = State::handshaking;
    std::shared_ptr<DeviceLink> deviceLink_;  // while open
    std::vector<uint8_t> certificateDER_;
    std::vector<uint8_t> publicKeyDER_;
    std::shared_ptr<void> setUp_;  // the outgoing connect's, until the link is open
};

}  // namespace pontil
