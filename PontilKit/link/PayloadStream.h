#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/base/Result.h"

namespace pontil {

class PayloadConnection;

// A live payload without size or known end (a screen stream). The producer
// never blocks and nothing is queued: a chunk written while no peer holds the
// stream, or while the connection cannot take more, is dropped.
class PayloadStream {
  public:
    PayloadStream() = default;
    PayloadStream(const PayloadStream&) = delete;
    PayloadStream& operator=(const PayloadStream&) = delete;

    // Set before the stream is offered; called on a payload thread.
    std::function<void()> onOpen;
    // Once, when the stream has ended: success, or why it failed.
    std::function<void(Result<void>)> onClose;

    bool isOpen() const;
    // True when the chunk was handed to the peer's connection.
    bool write(std::span<const uint8_t> data);
    // Ends the stream from the producer's side.
    void close();

    // Used by the payload service: the peer passed the certificate check, or
    // the offer ended.
    void opened(const std::shared_ptr<PayloadConnection>& connection);
    void finished(Result<void> outcome);

  private:
    mutable std::mutex lock_;
    std::shared_ptr<PayloadConnection> channel_;
    bool closed_ = false;
};

}  // namespace pontil
