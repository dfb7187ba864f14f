#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pontil {

// A device the browsers may share to, call from or text from.
struct BrowserDevice {
    std::string id;
    std::string name;
    // "desktop", "laptop", "phone", "tablet" or "tv".
    std::string type;
    bool canCall = false;
    bool canText = false;
    friend bool operator==(const BrowserDevice&, const BrowserDevice&) = default;
};

// A TV the browsers may play on.
struct BrowserTv {
    std::string id;
    std::string name;
    friend bool operator==(const BrowserTv&, const BrowserTv&) = default;
};

// What the browser extensions are told in their "state" event. A value;
// any thread.
struct BrowserState {
    static constexpr std::string_view ready = "ready";
    static constexpr std::string_view closed = "closed";

    std::string status;
    std::string computer;
    std::string platform;
    std::vector<BrowserDevice> devices;
    std::vector<BrowserTv> tvs;
    friend bool operator==(const BrowserState&, const BrowserState&) = default;
};

}  // namespace pontil
