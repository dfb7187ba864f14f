#include "Pontil/ui/qml/PressTime.h"

#include <QInputEvent>
#include <chrono>
#include <cstdint>

namespace pontil {

namespace {

// How long a press can have waited for a loaded program: longer, and the
// stamp is taken for another clock's.
constexpr qint64 kLongestWait = 60'000;
// The server may read a coarser clock that runs a few ms behind.
constexpr qint64 kCoarseness = 20;

}  // namespace

qint64 monotonicNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool madeBefore(const QInputEvent& event, qint64 moment) {
    // Unstamped: made up by the program or a test, not by a person.
    if (event.timestamp() == 0) return false;
    const qint64 now = monotonicNow();
    // How long ago the stamp is, modulo the 32 bits the server counts in.
    const auto ago = qint64(std::int32_t(std::uint32_t(now) - std::uint32_t(event.timestamp())));
    if (ago < -kCoarseness || ago > kLongestWait) return false;
    return now - ago < moment;
}

}  // namespace pontil
