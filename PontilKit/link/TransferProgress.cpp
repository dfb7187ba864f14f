#include "PontilKit/link/TransferProgress.h"

#include <algorithm>

namespace pontil {

double TransferProgress::Snapshot::fraction() const {
    if (total <= 0) return 1;
    return std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
}

namespace {
int64_t initialDone(int64_t total, int64_t alreadyDone) {
    return std::min(std::max<int64_t>(total, 0), std::max<int64_t>(alreadyDone, 0));
}
}  // namespace

TransferProgress::TransferProgress(int64_t total, int64_t alreadyDone, MonotonicClock clock)
    : total_(total),
      clock_(std::move(clock)),
      startedAt_(clock_()),
      startedWith_(initialDone(total, alreadyDone)),
      done_(startedWith_),
      reportedAt_(startedAt_) {}

std::optional<TransferProgress::Snapshot> TransferProgress::advance(int64_t bytes) {
    std::lock_guard guard(lock_);
    int64_t sum = 0;
    if (__builtin_add_overflow(done_, bytes, &sum)) sum = total_;
    done_ = std::min(total_, sum);
    auto now = clock_();
    if (now - reportedAt_ < kReportInterval && done_ < total_) return std::nullopt;
    reportedAt_ = now;
    return snapshotAt(now);
}

TransferProgress::Snapshot TransferProgress::snapshot() const {
    std::lock_guard guard(lock_);
    return snapshotAt(clock_());
}

TransferProgress::Snapshot TransferProgress::snapshotAt(
    std::chrono::steady_clock::time_point now) const {
    Snapshot s;
    s.done = done_;
    s.total = total_;
    double elapsed = std::chrono::duration<double>(now - startedAt_).count();
    int64_t moved = done_ - startedWith_;
    if (elapsed >= 1 && moved >= 1) {
        int64_t rate =
            std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(moved) / elapsed));
        int64_t left = total_ - done_;
        s.bytesPerSecond = rate;
        s.timeLeft = std::chrono::seconds(left / rate + (left % rate != 0 ? 1 : 0));
    }
    return s;
}

}  // namespace pontil
