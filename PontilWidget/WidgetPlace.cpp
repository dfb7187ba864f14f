#include "PontilWidget/WidgetPlace.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "PontilKit/base/Defaults.h"

namespace pontil {

namespace {

// Corners further out than any desktop reaches are a damaged file.
constexpr int64_t kFarthestCorner = 1 << 20;

int64_t overlapOf(const WidgetBox& a, const WidgetBox& b) {
    const int64_t w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const int64_t h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance from the box's middle to the nearest point of `area`.
int64_t distanceToArea(const WidgetBox& box, const WidgetBox& area) {
    const int64_t cx = int64_t(box.x) + box.width / 2, cy = int64_t(box.y) + box.height / 2;
    const int64_t dx = cx < area.x ? area.x - cx : std::max<int64_t>(0, cx - (area.x + area.width));
    const int64_t dy =
        cy < area.y ? area.y - cy : std::max<int64_t>(0, cy - (area.y + area.height));
    return dx * dx + dy * dy;
}

// `box` moved just enough to lie on `area`; to its top-left where it is
// larger than the area.
WidgetBox keptOn(WidgetBox box, const WidgetBox& area) {
    box.x = std::max(area.x, std::min(box.x, area.x + area.width - box.width));
    box.y = std::max(area.y, std::min(box.y, area.y + area.height - box.height));
    return box;
}

// The stored corner's box on the work area that holds most of it (the
// nearest when none does), and that area.
std::pair<WidgetBox, WidgetBox> keptOnAreas(WidgetFamily family, WidgetPlace::Corner stored,
                                            const std::vector<WidgetBox>& areas) {
    const WidgetBox box{stored.x, stored.y, BatteryWidgetLayout::width(family),
                        BatteryWidgetLayout::kHeight};
    const WidgetBox* best = &areas.front();
    int64_t bestOverlap = -1;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (const auto& area : areas) {
        const int64_t overlap = overlapOf(box, area);
        const int64_t distance = distanceToArea(box, area);
        if (overlap > bestOverlap ||
            (overlap == 0 && bestOverlap == 0 && distance < bestDistance)) {
            best = &area;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    return {keptOn(box, *best), *best};
}

}  // namespace

std::string_view WidgetPlace::key(WidgetFamily family) {
    return family == WidgetFamily::small ? "smallPlace" : "mediumPlace";
}

WidgetBox WidgetPlace::fallback(WidgetFamily family, const WidgetBox& area) {
    const int small = BatteryWidgetLayout::width(WidgetFamily::small);
    const int row = small + kGap + BatteryWidgetLayout::width(WidgetFamily::medium);
    WidgetBox box{area.x + (area.width - row) / 2,
                  area.y + (area.height - BatteryWidgetLayout::kHeight) / 2,
                  BatteryWidgetLayout::width(family), BatteryWidgetLayout::kHeight};
    if (family == WidgetFamily::medium) box.x += small + kGap;
    return keptOn(box, area);
}

WidgetBox WidgetPlace::restore(WidgetFamily family, std::optional<Corner> stored,
                               const std::vector<WidgetBox>& areas,
                               std::optional<Corner> otherStored) {
    if (areas.empty())
        return {0, 0, BatteryWidgetLayout::width(family), BatteryWidgetLayout::kHeight};
    if (stored) return keptOnAreas(family, *stored, areas).first;
    const WidgetBox box = fallback(family, areas.front());
    if (!otherStored) return box;
    const WidgetFamily otherFamily =
        family == WidgetFamily::small ? WidgetFamily::medium : WidgetFamily::small;
    const auto [other, area] = keptOnAreas(otherFamily, *otherStored, areas);
    if (overlapOf(box, other) == 0) return box;
    const int width = BatteryWidgetLayout::width(family);
    const int height = BatteryWidgetLayout::kHeight;
    const WidgetBox before{other.x - kGap - width, other.y, width, height};
    const WidgetBox after{other.x + other.width + kGap, other.y, width, height};
    const WidgetBox below{other.x, other.y + other.height + kGap, width, height};
    const WidgetBox above{other.x, other.y - kGap - height, width, height};
    // The small one stands left of the medium one, as in the default row.
    const bool left = family == WidgetFamily::small;
    for (const WidgetBox& next : {left ? before : after, below, above, left ? after : before})
        if (keptOn(next, area) == next) return next;
    return box;
}

std::filesystem::path WidgetPlace::standardFile() {
    return Defaults::standardPath().parent_path() / "widget.json";
}

std::optional<WidgetPlace::Corner> WidgetPlace::load(const std::filesystem::path& file,
                                                     WidgetFamily family) {
    auto value = Defaults::atPath(file)->value(key(family));
    const JSONObject* object = value ? value->asObject() : nullptr;
    if (!object) return std::nullopt;
    auto coordinate = [&](std::string_view name) -> std::optional<int> {
        auto found = object->find(name);
        if (found == object->end()) return std::nullopt;
        auto number = found->second.intValue();
        if (!number || *number < -kFarthestCorner || *number > kFarthestCorner) return std::nullopt;
        return int(*number);
    };
    auto x = coordinate("x"), y = coordinate("y");
    if (!x || !y) return std::nullopt;
    return Corner{*x, *y};
}

bool WidgetPlace::save(const std::filesystem::path& file, WidgetFamily family, Corner corner) {
    // Opened afresh: the store is read again from the file.
    return Defaults::atPath(file)->set(key(family), JSONObject{{"x", corner.x}, {"y", corner.y}});
}

}  // namespace pontil
