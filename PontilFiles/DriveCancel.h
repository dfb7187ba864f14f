#pragma once

#include <atomic>

namespace pontil {

// Cancels a drive request in flight: the mount feeds it from the kernel's
// interrupt of the file operation that waits on the request. Cancelling is
// final; a request that sees it ends at once with userCancelled, dropping any
// reply still to come.
//
// cancel() from any thread, any number of times; the waiting request watches
// fd(), which turns readable once cancelled.
class DriveCancel {
  public:
    DriveCancel();
    ~DriveCancel();
    DriveCancel(const DriveCancel&) = delete;
    DriveCancel& operator=(const DriveCancel&) = delete;

    void cancel();
    bool cancelled() const { return cancelled_.load(); }
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    std::atomic<bool> cancelled_{false};
};

}  // namespace pontil
