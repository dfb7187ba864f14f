#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "Pontil/services/WidgetSnapshot.h"

namespace pontil {

// One drawing of the widget: the moment it was made and the whole list.
struct BatteryEntry {
    std::chrono::system_clock::time_point date;
    WidgetSnapshot snapshot;
};

// What the widget draws when: the placeholder (the sample, the file
// unread), the gallery's entry (the file, or the sample when it lists no
// phone) and the placed widget's one entry (the file as it is), never asking
// for a refresh itself: the program redraws when the application replaces
// the file. No state; any thread.
class BatteryTimeline {
  public:
    enum class Reload { never };
    struct Timeline {
        std::vector<BatteryEntry> entries;
        Reload policy = Reload::never;
    };

    using Load = std::function<WidgetSnapshot()>;
    using Now = std::function<std::chrono::system_clock::time_point()>;

    explicit BatteryTimeline(Load load, Now now = std::chrono::system_clock::now)
        : load_(std::move(load)), now_(std::move(now)) {}

    BatteryEntry placeholder() const;
    BatteryEntry snapshot(bool isPreview) const;
    Timeline timeline() const;

  private:
    Load load_;
    Now now_;
};

}  // namespace pontil
