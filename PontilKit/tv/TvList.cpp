#include "PontilKit/tv/TvList.h"

#include <algorithm>
#include <set>

namespace pontil {

TvList::TvList(int misses) : misses_(misses) {}

std::vector<TvRenderer> TvList::update(const std::vector<TvRenderer>& found) {
    std::set<std::string> foundIds;
    for (const auto& tv : found) foundIds.insert(tv.id);
    std::lock_guard lock(mutex_);
    for (auto it = known_.begin(); it != known_.end();) {
        if (foundIds.contains(it->first)) {
            ++it;
            continue;
        }
        int count = missed_[it->first] + 1;
        if (count >= misses_) {
            missed_.erase(it->first);
            it = known_.erase(it);
        } else {
            missed_[it->first] = count;
            ++it;
        }
    }
    for (const auto& tv : found) {
        known_.insert_or_assign(tv.id, tv);
        missed_.erase(tv.id);
    }
    return sortedLocked();
}

std::vector<TvRenderer> TvList::tvs() const {
    std::lock_guard lock(mutex_);
    return sortedLocked();
}

std::vector<TvRenderer> TvList::sortedLocked() const {
    std::vector<TvRenderer> tvs;
    tvs.reserve(known_.size());
    for (const auto& [id, tv] : known_) tvs.push_back(tv);
    // Equal names in a steady order, so the shown list does not shuffle.
    std::sort(tvs.begin(), tvs.end(),
              [](const TvRenderer& a, const TvRenderer& b) { return a.id < b.id; });
    TvRenderer::sortByName(tvs);
    return tvs;
}

}  // namespace pontil
