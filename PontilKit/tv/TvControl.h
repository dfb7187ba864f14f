#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "PontilKit/base/Result.h"
#include "PontilKit/tv/CastPosition.h"
#include "PontilKit/tv/CastState.h"
#include "PontilKit/tv/TvExecutor.h"

namespace pontil {

// Completion of a TV operation: success or the error that stopped it.
using TvCompletion = std::function<void(Result<void> done)>;
// Completion of a TV read: the value (none when the TV's answer cannot be
// read) or the error that stopped the operation.
template <class T>
using TvReadCompletion = std::function<void(Result<std::optional<T>> read)>;

// Control of playback on one TV, whatever its protocol. Every operation
// returns at once; the waiting happens elsewhere and the completion is
// called when the TV has answered (on the thread the implementation names).
class TvControl {
  public:
    virtual ~TvControl() = default;

    virtual void play(std::string url, std::string title, std::string mime,
                      std::optional<int64_t> size, TvCompletion done) = 0;
    virtual void resume(TvCompletion done) = 0;
    virtual void pause(TvCompletion done) = 0;
    virtual void stop(TvCompletion done) = 0;
    virtual void seek(int64_t positionMillis, TvCompletion done) = 0;
    virtual void position(TvReadCompletion<CastPosition> done) = 0;
    virtual void state(TvReadCompletion<CastState> done) = 0;
    // Percent 0...100; none when unreadable or not controllable.
    virtual void volume(TvReadCompletion<int> done) = 0;
    virtual void setVolume(int level, TvCompletion done) = 0;
};

}  // namespace pontil
