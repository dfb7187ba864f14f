#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Pontil/share/Activity.h"
#include "PontilKit/link/TransferProgress.h"

namespace pontil {

// One row of the panel's recent list, by its entry and whether the row is
// expanded: the detail line, the trailing control, the tooltip, what a click
// does and the context menu. Also how many rows and dividers the list shows.
// Pure; any thread.
namespace RecentRow {

enum class Trailing {
    none,
    // "Show", tooltip "Show in Finder": reveals the received file.
    show,
    // "Open": opens the link.
    open,
    // A transfer without a first snapshot yet.
    spinner,
    // The percentage of `percent`.
    percent,
    // "Try again": asks the connected sender of a paused receive for the
    // rest.
    tryAgain,
    // "Send again": sends a stopped send its connected receiver will not
    // continue from the first byte.
    sendAgain,
};

enum class Command { open, reveal, separator, toggle };
struct MenuEntry {
    Command command;
    // Empty for the separator.
    std::string title;
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

constexpr size_t kMaxRows = 5;

// The progress line while a snapshot is there, a moving transfer's detail
// alone, else the detail and `relative` (the entry's age as text).
std::string subtitle(const Activity& item, const std::string& relative);
Trailing trailing(const Activity& item);
// The whole percent of the snapshot, cut and not rounded: 999 of 1000 is
// "99%"; a total of 0 reads "100%".
std::string percent(const TransferProgress::Snapshot& progress);
// A received file opens on a click; every other row expands or folds.
bool clickOpens(const Activity& item);
std::string tooltip(const Activity& item, bool expanded);
std::vector<MenuEntry> menu(const Activity& item, bool expanded);
size_t rowCount(size_t entries);
size_t dividerCount(size_t entries);

}  // namespace RecentRow

}  // namespace pontil
