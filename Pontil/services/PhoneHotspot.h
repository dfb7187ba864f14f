#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Pontil/platform/Log.h"
#include "Pontil/platform/WifiControl.h"
#include "PontilKit/base/Defaults.h"
#include "PontilKit/base/MainQueue.h"

namespace pontil {

// Learns each phone's hotspot (the network this computer is on while the
// phone is its default router) under "phoneHotspots", and joins it on
// request: a scan every 3 seconds for up to 2 minutes, then an association
// through the system's Wi-Fi.
//
// Threading: `join` reads the defaults on the caller's thread; the attempt
// itself, `cancel` and the blocking Wi-Fi calls run on the component's
// serial queue, where `onStatus` is called. `learn` blocks on whatever
// thread calls it (a worker).
class PhoneHotspot {
  public:
    // waiting(ssid), joining(ssid), failed(text); none means this computer is
    // on the phone's network.
    struct Status {
        enum class Kind { waiting, joining, failed } kind;
        std::string text;
        friend bool operator==(const Status&, const Status&) = default;
    };

    struct Options {
        // This computer's Wi-Fi; none: a join fails at once.
        std::shared_ptr<WifiControl> wifi;
        // The serial queue of the attempts and their clock; none: a loop of
        // its own on the real clock.
        std::shared_ptr<MainQueue> queue;
        std::function<std::chrono::steady_clock::duration()> uptime = [] {
            return std::chrono::steady_clock::now().time_since_epoch();
        };
        // The kernel's IPv4 route table.
        std::filesystem::path routeTable = "/proc/net/route";
        std::chrono::milliseconds scanInterval{3000};
        std::chrono::milliseconds joinLimit{120000};
        // Where the "hotspot" category writes; none: the process-wide sink.
        std::shared_ptr<LogSink> log;
    };

    explicit PhoneHotspot(std::shared_ptr<Defaults> defaults);
    PhoneHotspot(std::shared_ptr<Defaults> defaults, Options options);
    virtual ~PhoneHotspot();
    PhoneHotspot(const PhoneHotspot&) = delete;
    PhoneHotspot& operator=(const PhoneHotspot&) = delete;

    const std::shared_ptr<Defaults> defaults;

    // Abandons a join in progress; it reports nothing more once its next
    // step begins.
    virtual void cancel();
    // Remembers the phone's network when this computer's router is the
    // phone. False only when this computer is on the phone's network but
    // its name cannot be read.
    virtual bool learn(const std::string& deviceId, const std::string& phoneHost);
    // Joins the phone's remembered network, reporting each step; without
    // one it reports nothing.
    virtual void join(const std::string& deviceId,
                      std::function<void(std::optional<Status>)> onStatus);

    // The default IPv4 router in a route table of the kernel's format (the
    // lowest metric wins); nothing when there is none.
    static std::optional<std::string> router(const std::filesystem::path& routeTable);
    // The remembered networks, device id to network name, from `defaults`;
    // anything but an object of strings is none.
    static std::map<std::string, std::string> knownNetworks(const Defaults& defaults);

  private:
    class Attempts;
    std::shared_ptr<Attempts> attempts_;
};

}  // namespace pontil
