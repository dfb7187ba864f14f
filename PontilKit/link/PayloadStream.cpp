#include "PontilKit/link/PayloadStream.h"

#include "PontilKit/link/PayloadConnection.h"

namespace pontil {

bool PayloadStream::isOpen() const {
    std::lock_guard guard(lock_);
    return channel_ && !closed_;
}

bool PayloadStream::write(std::span<const uint8_t> data) {
    std::shared_ptr<PayloadConnection> channel;
    {
        std::lock_guard guard(lock_);
        if (closed_) return false;
        channel = channel_;
    }
    if (!channel || channel->isClosed() || !channel->writable()) return false;
    channel->write(std::vector<uint8_t>(data.begin(), data.end()));
    return true;
}

void PayloadStream::close() {
    std::shared_ptr<PayloadConnection> channel;
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        channel = channel_;
    }
    // Everything written before goes out first; the connection's end then
    // reports the stream finished.
    if (channel) channel->flushThenClose();
}

void PayloadStream::opened(const std::shared_ptr<PayloadConnection>& connection) {
    bool accepted = false;
    {
        std::lock_guard guard(lock_);
        if (!closed_) {
            channel_ = connection;
            accepted = true;
        }
    }
    if (!accepted) {
        // Closed before the peer came: turn it away; its end reports finished.
        connection->close();
        return;
    }
    if (onOpen) onOpen();
}

void PayloadStream::finished(Result<void> outcome) {
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        channel_.reset();
    }
    if (onClose) onClose(std::move(outcome));
}

}  // namespace pontil
