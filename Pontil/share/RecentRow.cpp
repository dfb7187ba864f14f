#include "Pontil/share/RecentRow.h"

#include <algorithm>

#include "Pontil/share/Bytes.h"

namespace pontil {

namespace {

using Kind = Activity::Kind;

std::string toggleTitle(bool expanded) {
    return expanded ? "Show less" : "Show more";
}

}  // namespace

std::string RecentRow::subtitle(const Activity& item, const std::string& relative) {
    if (item.progress) return Bytes::progress(*item.progress);
    if (item.isUnderWay()) return item.detail;
    return item.detail + " \u00B7 " + relative;
}

RecentRow::Trailing RecentRow::trailing(const Activity& item) {
    switch (item.kind) {
        case Kind::received:
            return Trailing::show;
        case Kind::link:
            return Trailing::open;
        case Kind::receiving:
        case Kind::sending:
            return item.progress ? Trailing::percent : Trailing::spinner;
        case Kind::failed:
            if (item.canTryAgain) return Trailing::tryAgain;
            return item.canSendAgain ? Trailing::sendAgain : Trailing::none;
        case Kind::sent:
        case Kind::text:
            break;
    }
    return Trailing::none;
}

std::string RecentRow::percent(const TransferProgress::Snapshot& progress) {
    // In whole numbers: 29 of 100 is 29, where 0.29 * 100 in doubles is not.
    int64_t whole = 100;
    if (progress.total > 0) {
        auto done = std::clamp<__int128>(progress.done, 0, progress.total);
        whole = int64_t(done * 100 / progress.total);
    }
    return std::to_string(whole) + "%";
}

bool RecentRow::clickOpens(const Activity& item) {
    return item.kind == Kind::received;
}

std::string RecentRow::tooltip(const Activity& item, bool expanded) {
    return clickOpens(item) ? "Open" : toggleTitle(expanded);
}

std::vector<RecentRow::MenuEntry> RecentRow::menu(const Activity& item, bool expanded) {
    std::vector<MenuEntry> entries;
    if (item.kind == Kind::received) {
        entries.push_back({Command::open, "Open"});
        entries.push_back({Command::reveal, "Show in Files"});
        entries.push_back({Command::separator, {}});
    }
    entries.push_back({Command::toggle, toggleTitle(expanded)});
    return entries;
}

size_t RecentRow::rowCount(size_t entries) {
    return std::min(entries, kMaxRows);
}

size_t RecentRow::dividerCount(size_t entries) {
    size_t rows = rowCount(entries);
    return rows > 0 ? rows - 1 : 0;
}

}  // namespace pontil
