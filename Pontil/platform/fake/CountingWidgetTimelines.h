#pragma once

#include "Pontil/platform/WidgetTimelines.h"

namespace pontil {

// Counts the reloads asked.
class CountingWidgetTimelines final : public WidgetTimelines {
  public:
    void reloadAll() override { ++reloads; }
    int reloads = 0;
};

}  // namespace pontil
