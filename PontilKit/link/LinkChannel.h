#pragma once

#include <string>

namespace pontil {

// The connection under a DeviceLink: what the link needs to write and close.
class LinkChannel {
  public:
    virtual ~LinkChannel() = default;
    // Queues one complete line for writing; lines go out in call order.
    // Callable from any thread; a closed channel drops it.
    virtual void writeLine(std::string line) = 0;
    // Closes both directions. Callable from any thread, any number of times.
    virtual void close() = 0;
    virtual bool isActive() const = 0;
};

}  // namespace pontil
