#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pontil {

// What a phone's signal bars show: four rising bars lit up to the strength,
// the network generation beside them, and the one label the whole row is
// read by. The generation is the short text the signal gives ("4G"), empty
// for a network it does not know. Plain values; any thread.
class SignalBars {
  public:
    static constexpr int kBars = 4;

    // Bar 1 ... 4 from the left; lit when it is at most the strength, so a
    // strength above 4 lights all four and one below 1 none.
    static bool lit(int bar, int64_t strength) { return bar <= strength; }
    static int litCount(int64_t strength);
    // Bar i stands at i quarters of the row's height.
    static double barHeight(int bar, double height) { return bar * height * 0.25; }
    static std::string label(int64_t strength, std::string_view generation);
};

}  // namespace pontil
