#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Pontil/platform/Ringer.h"

namespace pontil {

// Notes each start and stop; `playing` holds the sounds of the running
// ring. Main thread only.
class FakeRinger final : public Ringer {
  public:
    void start(const std::vector<std::string>& sounds) override {
        ++starts;
        playing = sounds;
    }
    void stop() override {
        ++stops;
        playing.reset();
    }

    int starts = 0;
    int stops = 0;
    std::optional<std::vector<std::string>> playing;
};

}  // namespace pontil
