#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "PontilKit/tv/TvRenderer.h"

namespace pontil {

// Keeps the list of TVs the user sees steady while searches repeat: a TV
// one search happens to miss stays listed until `misses` searches in a row
// have missed it. Any thread; each call holds the one lock for its work.
class TvList {
  public:
    // With `misses` of 1 or less, the first search that misses a TV drops it.
    explicit TvList(int misses);

    // Takes the TVs of one completed search and gives the TVs to show. A TV
    // found again takes the newest search's fields and has its misses reset.
    std::vector<TvRenderer> update(const std::vector<TvRenderer>& found);

    // The TVs listed now.
    std::vector<TvRenderer> tvs() const;

  private:
    std::vector<TvRenderer> sortedLocked() const;

    const int misses_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, TvRenderer> known_;
    // Only listed TVs, and only while the latest searches have missed them.
    std::unordered_map<std::string, int> missed_;
};

}  // namespace pontil
