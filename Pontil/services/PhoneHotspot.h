#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "PontilKit/base/Defaults.h"

namespace pontil {

// Learns and joins the phones' hotspots.
// Stand-in until its feature lands: its operations do nothing.
class PhoneHotspot {
  public:
    // waiting(ssid), joining(ssid), failed(text); none means this computer is
    // on the phone's network.
    struct Status {
        enum class Kind { waiting, joining, failed } kind;
        std::string text;
        friend bool operator==(const Status&, const Status&) = default;
    };

    explicit PhoneHotspot(std::shared_ptr<Defaults> defaults) : defaults(std::move(defaults)) {}
    virtual ~PhoneHotspot() = default;
    const std::shared_ptr<Defaults> defaults;

    // Abandons a join in progress.
    virtual void cancel() {}
    // Remembers the phone's network when this computer's router is the phone.
    virtual bool learn(const std::string& /*deviceId*/, const std::string& /*phoneHost*/) {
        return true;
    }
    virtual void join(const std::string& /*deviceId*/,
                      std::function<void(std::optional<Status>)> /*onStatus*/) {}
};

}  // namespace pontil
