#pragma once

#include <cstdint>
#include <functional>

namespace pontil {

// Injectable clocks. Every component that reads time takes one of these, with
// the matching function below as its default, so tests can drive time.
using SecondsClock = std::function<int64_t()>;
using MillisClock = std::function<int64_t()>;
using MonotonicClock = std::function<uint64_t()>;

// Wall clock: whole seconds since 1970-01-01 UTC, truncated toward zero.
int64_t nowSeconds();
// Wall clock: whole milliseconds since 1970-01-01 UTC, truncated toward zero.
int64_t nowMillis();
// Monotonic uptime in nanoseconds; never goes backwards.
uint64_t monotonicNanos();

}  // namespace pontil
