#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace pontil {

// Compares two strings as the focus order does: by Unicode scalar values of
// their canonically composed forms, case-sensitively.
int compareCanonical(const std::string& a, const std::string& b);

// Picks the one device that the panel, hot keys and windows act on, and the
// one that follows it when the user steps through them.
struct DeviceFocus {
    std::optional<std::string> preferredId;

    // The item with the preferred id (first in list order), otherwise the
    // first item in focus order (name, then id).
    template <class T, class Id, class Name>
    std::optional<T> pick(const std::vector<T>& items, Id id, Name name) const {
        if (preferredId) {
            for (const T& item : items)
                if (id(item) == *preferredId) return item;
        }
        auto sorted = focusOrder(items, id, name);
        if (sorted.empty()) return std::nullopt;
        return sorted.front();
    }

    // The item after the preferred one in focus order, wrapping around; the
    // first item when the preferred one is not in the list.
    template <class T, class Id, class Name>
    std::optional<T> next(const std::vector<T>& items, Id id, Name name) const {
        auto sorted = focusOrder(items, id, name);
        if (sorted.empty()) return std::nullopt;
        long position = -1;
        if (preferredId) {
            for (size_t i = 0; i < sorted.size(); ++i) {
                if (id(sorted[i]) == *preferredId) {
                    position = static_cast<long>(i);
                    break;
                }
            }
        }
        return sorted[static_cast<size_t>(position + 1) % sorted.size()];
    }

  private:
    template <class T, class Id, class Name>
    static std::vector<T> focusOrder(const std::vector<T>& items, Id id, Name name) {
        std::vector<T> sorted(items);
        std::stable_sort(sorted.begin(), sorted.end(), [&](const T& a, const T& b) {
            int byName = compareCanonical(name(a), name(b));
            if (byName != 0) return byName < 0;
            return compareCanonical(id(a), id(b)) < 0;
        });
        return sorted;
    }
};

}  // namespace pontil
