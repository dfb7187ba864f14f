#pragma once

#include <functional>

namespace pontil {

// Notices that this computer's power sources changed (a charger plugged in
// or out, the battery's charge moving). They say only that something
// changed; the reader looks again itself.
//
// start() on the main thread, once; `changed` is called on the main thread.
class PowerWatch {
  public:
    virtual ~PowerWatch() = default;
    // Begins watching; false when the system gives no such notices, and then
    // `changed` is never called.
    virtual bool start(std::function<void()> changed) = 0;
};

}  // namespace pontil
