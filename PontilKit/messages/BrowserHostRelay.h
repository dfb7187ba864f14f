#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "PontilKit/messages/BrowserEndpoint.h"

namespace pontil {

// What the browser host program runs: native-messaging frames from the
// browser on `input` become lines to the application's browser bridge on
// 127.0.0.1, and the bridge's lines become frames on `output`.
//
// - Each browser message that is a JSON object goes on as one line with
//   sorted keys; the latest "hello" and "media" lines are kept and sent again,
//   in that order, right after the token line of every new connection. A
//   "launch" message runs `launch` and goes no further.
// - A bridge line of at most Browser::maxMessage bytes becomes one frame;
//   longer lines are dropped. More than 4 MiB without a line feed ends the
//   connection.
// - The browser hears {"status":"closed","type":"state"} once when the first
//   attempt fails and once per lost connection, never per retry. Attempts
//   repeat every `retryDelay`.
// - The listener on the endpoint's port must belong to this user; any other
//   counts as the application being unreachable, so no token, tab title or
//   site goes to a stranger who took a port the application left.
//
// Threads: run() reads `input` on the calling thread (and runs `launch`
// there); the application side runs on a thread of its own that run() does
// not wait for and that keeps the relay's state alive until it ends; it
// writes nothing once run() has returned, so the caller may then close both
// descriptors. Frames never interleave on `output`. Neither descriptor is
// closed by the relay.
class BrowserHostRelay {
  public:
    using EndpointSource = std::function<std::optional<BrowserEndpoint>()>;

    static constexpr size_t maxPendingLine = 4'194'304;

    BrowserHostRelay(int input, int output, EndpointSource endpoint);
    ~BrowserHostRelay();
    BrowserHostRelay(const BrowserHostRelay&) = delete;
    BrowserHostRelay& operator=(const BrowserHostRelay&) = delete;

    // Set before run().
    std::chrono::duration<double> retryDelay = std::chrono::seconds(2);
    std::function<void()> launch;

    // Returns when `input` ends or announces a frame above 64 MiB, after
    // shutting the connection to the application down.
    void run();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace pontil
