#pragma once

namespace pontil {

// Tells the desktop widget that its data changed. The Linux widget program
// watches its file, so the program's form does nothing; tests count the
// calls. Main thread.
class WidgetTimelines {
  public:
    virtual ~WidgetTimelines() = default;
    virtual void reloadAll() {}
};

}  // namespace pontil
