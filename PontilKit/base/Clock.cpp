#include "PontilKit/base/Clock.h"

namespace pontil {

// duration_cast truncates toward zero, as the integer clocks always did
// (floor would differ only before 1970).
SysSeconds nowSeconds() {
    using namespace std::chrono;
    return SysSeconds(duration_cast<seconds>(system_clock::now().time_since_epoch()));
}

SysMillis nowMillis() {
    using namespace std::chrono;
    return SysMillis(duration_cast<milliseconds>(system_clock::now().time_since_epoch()));
}

std::chrono::steady_clock::time_point monotonicNanos() {
    return std::chrono::steady_clock::now();
}

}  // namespace pontil
