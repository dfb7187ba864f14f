#include "PontilFiles/DriveCancel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "PontilKit/base/ProtocolError.h"

namespace pontil {

DriveCancel::DriveCancel() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw ProtocolError("could not make a cancellation event");
}

DriveCancel::~DriveCancel() {
    ::close(fd_);
}

void DriveCancel::cancel() {
    if (cancelled_.exchange(true)) return;
    uint64_t one = 1;
    // A full counter is still readable, which is all a waiter needs.
    [[maybe_unused]] auto written = ::write(fd_, &one, sizeof one);
}

}  // namespace pontil
