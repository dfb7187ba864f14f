#include "PontilKit/link/ConnectAttempts.h"

#include <algorithm>

namespace pontil {

// Ends its connect when the last copy goes.
class ConnectAttempts::Held {
  public:
    Held(std::shared_ptr<ConnectAttempts> owner, std::string deviceId, bool announced)
        : owner_(std::move(owner)), deviceId_(std::move(deviceId)), announced_(announced) {}
    ~Held() { owner_->ended(deviceId_, announced_, owner_->clock_()); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

  private:
    std::shared_ptr<ConnectAttempts> owner_;
    std::string deviceId_;
    bool announced_;
};

std::shared_ptr<ConnectAttempts> ConnectAttempts::create(AnnouncementLimits limits, Clock clock) {
    if (!clock) clock = [] { return std::chrono::steady_clock::now(); };
    return std::shared_ptr<ConnectAttempts>(new ConnectAttempts(limits, std::move(clock)));
}

ConnectAttempts::ConnectAttempts(AnnouncementLimits limits, Clock clock)
    : limits_(limits), clock_(std::move(clock)), tokens_(limits.burst), refilledAt_(clock_()) {}

ConnectAttempts::Ticket ConnectAttempts::admitAnnounced(const std::string& deviceId) {
    auto now = clock_();
    {
        std::lock_guard guard(lock_);
        auto found = devices_.find(deviceId);
        if (found != devices_.end()) {
            const Device& device = found->second;
            if (device.inFlight > 0) return nullptr;
            if (device.announcedBefore && now - device.lastAnnouncedEnd < limits_.backoff)
                return nullptr;
        }
        if (announcedInFlight_ >= limits_.maxInFlight) return nullptr;
        if (!takeToken(now)) return nullptr;
        Device& device = devices_[deviceId];
        ++device.inFlight;
        ++announcedInFlight_;
        if (devices_.size() >= sweepAt_) forgetIdle(now);
    }
    return ticket(deviceId, true);
}

ConnectAttempts::Ticket ConnectAttempts::track(const std::string& deviceId) {
    auto now = clock_();
    {
        std::lock_guard guard(lock_);
        ++devices_[deviceId].inFlight;
        if (devices_.size() >= sweepAt_) forgetIdle(now);
    }
    return ticket(deviceId, false);
}

size_t ConnectAttempts::announcedInFlight() const {
    std::lock_guard guard(lock_);
    return announcedInFlight_;
}

ConnectAttempts::Ticket ConnectAttempts::ticket(const std::string& deviceId, bool announced) {
    return std::make_shared<Held>(shared_from_this(), deviceId, announced);
}

void ConnectAttempts::ended(const std::string& deviceId, bool announced,
                            std::chrono::steady_clock::time_point now) {
    std::lock_guard guard(lock_);
    auto found = devices_.find(deviceId);
    if (found == devices_.end()) return;
    Device& device = found->second;
    --device.inFlight;
    if (announced) {
        --announcedInFlight_;
        device.announcedBefore = true;
        device.lastAnnouncedEnd = now;
    }
    // Kept while its back-off runs; swept later.
    if (device.inFlight == 0 && !device.announcedBefore) devices_.erase(found);
}

bool ConnectAttempts::takeToken(std::chrono::steady_clock::time_point now) {
    if (limits_.refillInterval.count() <= 0) return true;
    if (tokens_ < limits_.burst) {
        auto earned = (now - refilledAt_) / limits_.refillInterval;
        if (earned > 0) {
            auto room = int64_t(limits_.burst - tokens_);
            tokens_ += size_t(std::min<int64_t>(earned, room));
            refilledAt_ += earned * limits_.refillInterval;
        }
    }
    if (tokens_ >= limits_.burst) refilledAt_ = now;  // a full bucket earns nothing
    if (tokens_ == 0) return false;
    --tokens_;
    return true;
}

// Entries whose back-off has passed and that have nothing under way say
// nothing any more; the rate limit bounds how fast the table grows between
// sweeps.
void ConnectAttempts::forgetIdle(std::chrono::steady_clock::time_point now) {
    std::erase_if(devices_, [&](const auto& entry) {
        const Device& d = entry.second;
        return d.inFlight == 0 &&
               (!d.announcedBefore || now - d.lastAnnouncedEnd >= limits_.backoff);
    });
    sweepAt_ = std::max<size_t>(64, 2 * devices_.size());
}

}  // namespace pontil
