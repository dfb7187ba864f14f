#pragma once

#include <cstdint>
#include <string>

namespace pontil {

// One item the media server can hand to a TV. Implementations are read from
// the media server's loop threads at once, so everything here must be safe to
// call concurrently; each request opens its own descriptor.
class MediaSource {
  public:
    virtual ~MediaSource() = default;

    // The last segment of the item's address.
    virtual std::string name() const = 0;
    // Sent as its Content-Type.
    virtual std::string mime() const = 0;
    virtual int64_t size() const = 0;
    // A new read-only descriptor positioned at the start, owned by the
    // caller; throws std::system_error when the item can't be opened.
    virtual int open() const = 0;
};

}  // namespace pontil
