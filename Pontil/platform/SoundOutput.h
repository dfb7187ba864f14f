#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pontil {

// One stream of sound to the desktop's sound server: 32-bit float samples
// at a fixed rate, one plane of samples per channel.
//
// Its owner calls it under the owner's own lock, one call at a time, from
// any thread; setVolume may come from any thread at any time. `played` and `onLost` run on the
// output's own thread; `played` may run inside the output's lock, so it takes no lock of the
// owner's but a leaf lock; `onLost` runs outside it.
class SoundOutput {
  public:
    using Planes = std::vector<std::vector<float>>;

    virtual ~SoundOutput() = default;

    // Opens a stream of this rate and channel count and starts it; the
    // reason when it cannot.
    virtual std::optional<std::string> open(int64_t rate, int64_t channels) = 0;
    // Ends the stream; buffers not yet played are dropped without `played`.
    virtual void close() = 0;
    // Whether an opened stream is playing (false once it was lost).
    virtual bool isRunning() const = 0;
    // 0 silent, 1 full; kept across open and restart.
    virtual void setVolume(float volume) = 0;
    // Queues one buffer; `played` runs once the server has taken all of it.
    virtual void schedule(Planes planes, std::function<void()> played) = 0;
    // Opens the lost stream again with its rate and channels; the reason
    // when it cannot.
    virtual std::optional<std::string> restart() = 0;

    // The stream was lost (the server went away or dropped it). Set once,
    // before the first open.
    std::function<void()> onLost;
};

}  // namespace pontil
