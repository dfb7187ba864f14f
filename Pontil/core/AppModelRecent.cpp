// The recent-activity list: entries from the share plugin, PontDrop and the
// user's own sends, newest first. It lives only in memory.
#include <algorithm>

#include "Pontil/core/AppModel.h"

namespace pontil {

void AppModel::record(const Activity& activity) {
    auto list = *recent;
    auto listed = std::find_if(list.begin(), list.end(),
                               [&](const Activity& entry) { return entry.id == activity.id; });
    // An update keeps its place, so a transfer finishing late stays below
    // newer entries.
    if (listed != list.end()) {
        *listed = activity;
    } else {
        list.insert(list.begin(), activity);
        if (list.size() > kRecentLimit) list.resize(kRecentLimit);
    }
    recent = std::move(list);
}

void AppModel::clearRecent() {
    auto list = *recent;
    std::erase_if(list, [](const Activity& entry) { return !entry.isUnderWay(); });
    recent = std::move(list);
    c_.share->forgetUnfinished();
}

void AppModel::tryAgain(const std::string& entryId) {
    c_.share->tryAgain(entryId);
}

}  // namespace pontil
