#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "PontilKit/link/TransferProgress.h"

namespace pontil {

// The text under a moving file: byte counts, rate and time left, joined by
// " · ". Byte counts are decimal, as the desktop's file manager writes them
// ("999 bytes", "1.5 MB"); durations are hours and minutes, abbreviated, at
// most two units ("1h 2m"). Pure functions; any thread.
namespace Bytes {

// "1 byte", "999 bytes", then one decimal with kB, MB, GB, TB, PB, EB.
std::string count(int64_t bytes);
// Done " of " total, then the rate with "/s" and the time left when known.
std::string progress(const TransferProgress::Snapshot& snapshot);
// A minute or more as hours and minutes (seconds dropped) with " left";
// less as whole seconds, at least 1, with " s left".
std::string timeLeft(std::chrono::seconds left);
// "2h", "1h 2m", "5m"; empty under a minute.
std::string duration(std::chrono::seconds span);

}  // namespace Bytes

}  // namespace pontil
