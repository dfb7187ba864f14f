#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pontil {

// Bounds on the connects that heard announcements start: anyone on the
// network can send announcements, as many and under as many ids as they
// like.
struct AnnouncementLimits {
    // A repeat announcement for a device is ignored while a connect to it is
    // under way and this long after an announcement-driven one ended.
    std::chrono::milliseconds backoff{3000};
    // Announcement-driven connects under way at once.
    size_t maxInFlight = 32;
    // Token bucket: `burst` connects at once, then one more per
    // `refillInterval` (zero: no rate limit).
    size_t burst = 32;
    std::chrono::milliseconds refillInterval{100};
};

// The connects of one LanLink that are under way, by device id: a connect is
// under way from its start until the last copy of its ticket is dropped: when
// it fails, or when its link closes or has been open DeviceLink::raceWindow.
// At most one announcement-driven connect per device, so one announcement
// round heard twice never opens two links from the same side.
//
// Thread-safe: tickets are taken on callers' threads and dropped on the
// event-loop threads. Tickets keep the table alive.
class ConnectAttempts : public std::enable_shared_from_this<ConnectAttempts> {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Held for as long as the connect is under way.
    using Ticket = std::shared_ptr<void>;

    static std::shared_ptr<ConnectAttempts> create(AnnouncementLimits limits, Clock clock = {});

    // For a connect an announcement asks for: a ticket, or none when a
    // connect to the device is under way, its back-off has not passed, the
    // cap is reached or the bucket is empty.
    Ticket admitAnnounced(const std::string& deviceId);
    // For a connect the owner asked for: always a ticket. Announcements for
    // the device are ignored while it is under way; it counts towards no
    // limit.
    Ticket track(const std::string& deviceId);

    // Announcement-driven connects under way.
    size_t announcedInFlight() const;

  private:
    struct Device {
        int inFlight = 0;
        bool announcedBefore = false;
        std::chrono::steady_clock::time_point lastAnnouncedEnd;
    };
    class Held;

    ConnectAttempts(AnnouncementLimits limits, Clock clock);
    Ticket ticket(const std::string& deviceId, bool announced);
    void ended(const std::string& deviceId, bool announced,
               std::chrono::steady_clock::time_point now);
    bool takeToken(std::chrono::steady_clock::time_point now);
    void forgetIdle(std::chrono::steady_clock::time_point now);

    const AnnouncementLimits limits_;
    const Clock clock_;
    mutable std::mutex lock_;  // guards everything below
    std::unordered_map<std::string, Device> devices_;
    size_t announcedInFlight_ = 0;
    size_t tokens_;
    std::chrono::steady_clock::time_point refilledAt_;
    size_t sweepAt_ = 64;  // table size that triggers the next sweep of idle entries
};

}  // namespace pontil
