#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "PontilKit/base/Clock.h"

namespace pontil {

// Turns a stream of per-chunk byte counts into snapshots worth showing: at
// most one every 100 ms, plus every step that reaches the end.
class TransferProgress {
  public:
    struct Snapshot {
        int64_t done = 0;
        int64_t total = 0;
        std::optional<int64_t> bytesPerSecond;
        std::optional<std::chrono::seconds> timeLeft;

        double fraction() const;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    static constexpr std::chrono::milliseconds kReportInterval{100};

    explicit TransferProgress(int64_t total, int64_t alreadyDone = 0,
                              MonotonicClock clock = monotonicNanos);

    int64_t total() const { return total_; }
    // `bytes` is what just moved, not a running total.
    std::optional<Snapshot> advance(int64_t bytes);
    // The picture of this moment; does not count as a report.
    Snapshot snapshot() const;

  private:
    Snapshot snapshotAt(std::chrono::steady_clock::time_point now) const;

    const int64_t total_;
    const MonotonicClock clock_;
    const std::chrono::steady_clock::time_point startedAt_;
    const int64_t startedWith_;
    mutable std::mutex lock_;
    int64_t done_;
    std::chrono::steady_clock::time_point reportedAt_;
};

}  // namespace pontil
