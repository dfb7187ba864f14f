#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pontil {

// The loopback listener the browser host connects to.
// Stand-in until its feature lands: its operations do nothing.
class BrowserBridge {
  public:
    virtual ~BrowserBridge() = default;
    // Starts listening and writes the endpoint file once ready.
    virtual void start() {}
    // Sends one event line to every browser that passed the token check.
    virtual void broadcast(const std::string& /*line*/) {}
};

}  // namespace pontil
