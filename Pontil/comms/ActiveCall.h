#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pontil {

// The phone call in progress that the call panel shows. A value; any thread.
struct ActiveCall {
    struct Phase {
        enum class Kind { talking, ringing, dialing } kind = Kind::ringing;
        // When the talk began; only for `talking`.
        std::optional<std::chrono::system_clock::time_point> since;
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    std::string deviceId;
    std::string deviceName;
    std::string number;
    std::optional<std::string> name;
    // The contact's picture as the phone sent it (encoded image bytes).
    std::optional<std::vector<uint8_t>> photo;
    Phase phase;
    bool isMuted = false;

    friend bool operator==(const ActiveCall&, const ActiveCall&) = default;
};

}  // namespace pontil
