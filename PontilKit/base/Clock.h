#pragma once

#include <chrono>
#include <functional>

namespace pontil {

// Instants on the wall clock at the two precisions the protocol counts in.
// Packets carry them as integers; convert with time_since_epoch().count() at
// the edge, never in between.
using SysSeconds = std::chrono::sys_seconds;
using SysMillis = std::chrono::sys_time<std::chrono::milliseconds>;

// Injectable clocks. Every component that reads time takes one of these, with
// the matching function below as its default, so tests can drive time. The
// types differ so a seconds clock cannot be passed where milliseconds are meant.
using SecondsClock = std::function<SysSeconds()>;
using MillisClock = std::function<SysMillis()>;
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
// The wall clock at its full precision.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Wall clock: whole seconds since 1970-01-01 UTC, truncated toward zero.
SysSeconds nowSeconds();
// Wall clock: whole milliseconds since 1970-01-01 UTC, truncated toward zero.
SysMillis nowMillis();
// Monotonic uptime; never goes backwards.
std::chrono::steady_clock::time_point monotonicNanos();

}  // namespace pontil
