#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Pontil/platform/WifiControl.h"

namespace pontil {

// This computer's Wi-Fi for tests: the interface, the current network, what
// each scan sees and how an association ends are the test's to set; every
// scan and association is written into `calls` ("scan <ssid>", "associate
// <interface> <ssid>"). An association can be held until the test lets it
// finish, to act while it runs. Any thread.
class FakeWifiControl : public WifiControl {
  public:
    std::optional<std::string> interfaceName() override {
        std::lock_guard guard(lock_);
        return interface_;
    }
    std::optional<Ssid> currentSsid() override {
        std::lock_guard guard(lock_);
        return current_;
    }
    bool scan(const Ssid& ssid) override {
        std::lock_guard guard(lock_);
        calls_.push_back("scan " + std::string(ssid.begin(), ssid.end()));
        for (const auto& seen : visible_)
            if (seen == ssid) return true;
        return false;
    }
    Result<void> associate(const std::string& interface, const Ssid& ssid) override {
        std::unique_lock guard(lock_);
        calls_.push_back("associate " + interface + " " + std::string(ssid.begin(), ssid.end()));
        ++associating_;
        changed_.notify_all();
        changed_.wait(guard, [&] { return !holdAssociation_; });
        --associating_;
        if (associateError_) return Unexpected(ProtocolError(*associateError_));
        current_ = ssid;
        return {};
    }

    void setInterface(std::optional<std::string> name) {
        std::lock_guard guard(lock_);
        interface_ = std::move(name);
    }
    void setCurrent(std::optional<std::string> ssid) {
        std::lock_guard guard(lock_);
        current_ = ssid ? std::optional(Ssid(ssid->begin(), ssid->end())) : std::nullopt;
    }
    void setCurrentBytes(Ssid ssid) {
        std::lock_guard guard(lock_);
        current_ = std::move(ssid);
    }
    void setVisible(std::vector<std::string> names) {
        std::lock_guard guard(lock_);
        visible_.clear();
        for (auto& n : names) visible_.emplace_back(n.begin(), n.end());
    }
    void failAssociation(std::optional<std::string> error) {
        std::lock_guard guard(lock_);
        associateError_ = std::move(error);
    }
    // Holds associations until released.
    void holdAssociations(bool hold) {
        std::lock_guard guard(lock_);
        holdAssociation_ = hold;
        changed_.notify_all();
    }
    // Waits (at most a minute) until an association is under way.
    bool waitForAssociation() {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::minutes(1), [&] { return associating_ > 0; });
    }
    std::vector<std::string> take() {
        std::lock_guard guard(lock_);
        return std::exchange(calls_, {});
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::optional<std::string> interface_ = "wlan0";
    std::optional<Ssid> current_;
    std::vector<Ssid> visible_;
    std::optional<std::string> associateError_;
    bool holdAssociation_ = false;
    int associating_ = 0;
    std::vector<std::string> calls_;
};

}  // namespace pontil
