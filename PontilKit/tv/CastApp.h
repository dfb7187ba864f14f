#pragma once

#include <string>

namespace pontil {

// The receiver's default media player while it runs, as RECEIVER_STATUS
// reports it. A value type; any thread.
struct CastApp {
    std::string sessionId;
    std::string transportId;  // where media messages go

    friend bool operator==(const CastApp&, const CastApp&) = default;
};

}  // namespace pontil
