#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "PontilKit/link/DeviceIdentity.h"

namespace pontil {

// The first thing an accepted connection does: read the peer's identity as
// one plain JSON line, before TLS starts.
class PlainIdentityHandler {
  public:
    // More than this without a line feed closes the connection.
    static constexpr size_t maxBufferedBytes = 65536;

    struct Outcome {
        enum class Kind { waiting, closed, identified };
        Kind kind = Kind::waiting;
        std::optional<DeviceIdentity> identity;  // when identified
        std::string error;                       // why it closed (never reported)
    };

    // `ownDeviceId` is asked when the line has arrived.
    explicit PlainIdentityHandler(std::function<std::string()> ownDeviceId)
        : ownDeviceId_(std::move(ownDeviceId)) {}

    // Takes the next received bytes. Once the outcome is `closed` or
    // `identified` the handler is done; bytes after the line feed are
    // dropped with it.
    Outcome channelRead(std::string_view bytes);

  private:
    std::function<std::string()> ownDeviceId_;
    std::string buffer_;
    size_t scanned_ = 0;
};

}  // namespace pontil
