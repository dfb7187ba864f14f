#include "PontilKit/link/LinkHandler.h"

#include "PontilKit/link/LanLinkCore.h"

namespace pontil {

namespace {

std::vector<uint8_t> certificateBytes(X509* certificate) {
    unsigned char* der = nullptr;
    int length = i2d_X509(certificate, &der);
    if (length <= 0) throw ProtocolError("peer certificate cannot be read");
    std::vector<uint8_t> out(der, der + length);
    OPENSSL_free(der);
    return out;
}

std::vector<uint8_t> publicKeyBytes(X509* certificate) {
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    unsigned char* der = nullptr;
    int length = key ? i2d_PUBKEY(key, &der) : -1;
    if (length <= 0) throw ProtocolError("peer public key cannot be read");
    std::vector<uint8_t> out(der, der + length);
    OPENSSL_free(der);
    return out;
}

}  // namespace

LinkHandler::LinkHandler(std::weak_ptr<LanLinkCore> link, std::shared_ptr<PeerCertificateBox> box,
                         DeviceIdentity plainIdentity, std::string host, bool isOutgoing,
                         std::weak_ptr<LinkChannel> channel)
    : lanLink_(std::move(link)),
      box_(std::move(box)),
      plainIdentity_(std::move(plainIdentity)),
      host_(std::move(host)),
      isOutgoing_(isOutgoing),
      channel_(std::move(channel)) {}

void LinkHandler::fail() {
    state_ = State::closed;
    if (auto channel = channel_.lock()) channel->close();
}

void LinkHandler::handshakeCompleted(X509* reported) {
    if (state_ != State::handshaking) return;
    try {
        auto link = lanLink_.lock();
        if (!link) throw ProtocolError("link is gone");
        X509* peer = box_ && box_->verified() ? box_->verified() : reported;
        if (!peer) throw ProtocolError("peer sent no certificate");
        certificateDER_ = certificateBytes(peer);
        publicKeyDER_ = publicKeyBytes(peer);
        link->checkCertificate(certificateDER_, plainIdentity_.deviceId);
        if (plainIdentity_.protocolVersion < protocolVersion) {
            link.reset();
            open(plainIdentity_);
            return;
        }
        std::string line = link->ownIdentity().toPacket().serialize();
        auto channel = channel_.lock();
        if (!channel) throw ProtocolError("connection is gone");
        channel->writeLine(std::move(line));
        state_ = State::awaitingIdentity;
    } catch (const std::exception&) {
        fail();  // not logged: the connection simply ends
    }
}

void LinkHandler::channelRead(std::string_view line) {
    if (line.empty()) return;
    NetworkPacket packet;
    try {
        packet = NetworkPacket::parse(line);
    } catch (const ProtocolError&) {
        return;  // an unreadable line is dropped, in every state
    }
    switch (state_) {
        case State::handshaking:
        case State::closed:
            return;
        case State::awaitingIdentity:
            try {
                auto identity = DeviceIdentity::fromPacket(packet);
                if (identity.deviceId != plainIdentity_.deviceId)
                    throw ProtocolError("identity changed inside TLS");
                open(std::move(identity));
            } catch (const ProtocolError&) {
                fail();
            }
            return;
        case State::open:
            if (deviceLink_->onPacket) deviceLink_->onPacket(packet);
            return;
    }
}

void LinkHandler::open(DeviceIdentity identity) {
    auto lanLink = lanLink_.lock();
    if (!lanLink) {
        fail();
        return;
    }
    deviceLink_ = std::make_shared<DeviceLink>(std::move(identity), certificateDER_, publicKeyDER_,
                                               host_, isOutgoing_, lanLink->now(), channel_);
    state_ = State::open;
    auto link = deviceLink_;
    lanLink->deliver(std::move(link));
}

void LinkHandler::errorCaught(const std::string& text) {
    if (state_ == State::open) deviceLink_->recordReason("read failed: " + text);
    if (auto channel = channel_.lock()) channel->close();
}

void LinkHandler::channelInactive() {
    setUp_.reset();
    if (state_ == State::open) {
        state_ = State::closed;
        deviceLink_->closed();
        return;
    }
    state_ = State::closed;
}

}  // namespace pontil
