#pragma once

#include <string>
#include <vector>

namespace pontil {

// Loops an alert sound of the desktop's sound theme at full volume until
// stopped, so someone looking for this computer can hear it. Main thread
// only; neither call waits for the sound server.
class Ringer {
  public:
    virtual ~Ringer() = default;

    // Loops the first of `sounds` (theme names) that exists; nothing plays
    // when none does or no sound server answers. A ring already going stops
    // first.
    virtual void start(const std::vector<std::string>& sounds) = 0;
    // Ends the loop; nothing when none runs.
    virtual void stop() = 0;
};

}  // namespace pontil
