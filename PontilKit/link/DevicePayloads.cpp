// The payload operations of Device: offering a file or a live stream with a
// packet, and fetching what a received packet announces.
#include "PontilKit/link/Device.h"
#include "PontilKit/link/PayloadTransfer.h"

namespace pontil {

namespace {

NetworkPacket announcing(const NetworkPacket& packet, int64_t size, uint16_t port) {
    NetworkPacket copy = packet;
    copy.payloadSize = size;
    copy.payloadTransferInfo = JSONObject{{"port", port}};
    return copy;
}

}  // namespace

void Device::configurePayloads(PortRange ports, PayloadTimeouts timeouts) {
    std::lock_guard guard(lock_);
    payloadPorts_ = ports;
    payloadTimeouts_ = timeouts;
}

std::shared_ptr<PayloadTransfer> Device::payloads() {
    std::lock_guard guard(lock_);
    if (!payloads_ && !payloadsFailed_) {
        try {
            payloads_ = std::make_shared<PayloadTransfer>(*ownCertificate_, payloadPorts_,
                                                          payloadTimeouts_);
        } catch (const ProtocolError&) {
            // Never tried again: every later operation reports the same.
            payloadsFailed_ = true;
        }
    }
    return payloads_;
}

bool Device::sendWithPayload(const NetworkPacket& packet, int64_t size, int fd,
                             PayloadProgress onProgress, PayloadCompletion completion,
                             PayloadOffer* offered) {
    if (!maySend(packet)) return false;
    auto service = payloads();
    if (!service) return false;
    uint16_t port = 0;
    try {
        port = service->offer(link_->certificateDER(), fd, size, std::move(onProgress), completion,
                              offered);
    } catch (const ProtocolError& error) {
        completion(Unexpected(error));
        return false;
    }
    link_->send(announcing(packet, size, port));
    return true;
}

void Device::withdrawPayload(const PayloadOffer& offer, WithdrawnPort port) {
    PayloadTransfer::withdraw(offer, port);
}

bool Device::sendStream(const NetworkPacket& packet, std::shared_ptr<PayloadStream> stream,
                        PayloadOffer* offered) {
    if (pairState() != PairState::paired) return false;
    auto service = payloads();
    if (!service) return false;
    uint16_t port = 0;
    try {
        port = service->offer(link_->certificateDER(), stream, offered);
    } catch (const ProtocolError& error) {
        stream->finished(Unexpected(error));
        return false;
    }
    link_->send(announcing(packet, -1, port));
    return true;
}

void Device::receivePayload(const NetworkPacket& packet, int fd, PayloadProgress onProgress,
                            PayloadCompletion completion, PayloadKept kept) {
    auto port = packet.payloadPort();
    if (!packet.payloadSize || !port) throw ProtocolError("packet has no payload");
    auto service = payloads();
    if (!service) throw ProtocolError("payloads unavailable");
    // A negative size is refused by the service: a file must say how long it is.
    service->receive(link_->host(), *port, *packet.payloadSize, link_->certificateDER(), fd,
                     std::move(onProgress), std::move(completion), std::move(kept));
}

void Device::receiveStream(const NetworkPacket& packet, PayloadDataSink onData,
                           PayloadCompletion completion) {
    auto port = packet.payloadPort();
    if (packet.payloadSize != -1 || !port) throw ProtocolError("packet has no stream");
    auto service = payloads();
    if (!service) throw ProtocolError("payloads unavailable");
    service->stream(link_->host(), *port, link_->certificateDER(), std::move(onData),
                    std::move(completion));
}

}  // namespace pontil
