#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "Pontil/platform/Log.h"
#include "Pontil/platform/SoundOutput.h"
#include "PontilKit/messages/ScreenFrame.h"

namespace pontil {

// Plays the sound a mirrored phone sends beside its picture: signed 16-bit
// little-endian samples, channels interleaved, converted to float planes
// and queued on a sound output, at most eight buffers at a time.
//
// Every start, stop, frame and restart runs under `lock` (start and play
// take it; a caller that stops takes it and calls stopLocked()). The count
// of queued buffers has a lock of its own, taken after `lock` or alone by
// the output's thread when a buffer has played. setMuted from any thread.
class ScreenAudio {
  public:
    struct Format {
        int64_t rate = 0;
        int64_t channels = 0;
        friend bool operator==(const Format&, const Format&) = default;
    };
    // Buffers queued at once; one more is dropped.
    static constexpr int64_t kMaxQueued = 8;

    // Without an output nothing ever plays.
    explicit ScreenAudio(std::shared_ptr<SoundOutput> output,
                         std::shared_ptr<LogSink> logSink = nullptr);
    ~ScreenAudio();
    ScreenAudio(const ScreenAudio&) = delete;
    ScreenAudio& operator=(const ScreenAudio&) = delete;

    std::mutex lock;

    void start(int64_t rate, int64_t channels);
    void stopLocked();
    void play(const ScreenFrame& frame);

    void setMuted(bool muted);
    bool isMuted() const;
    // Buffers queued and not yet played.
    int64_t queued() const;
    // The format playing; none while stopped.
    std::optional<Format> format() const;

  private:
    struct Alive;

    void restart();

    const std::shared_ptr<SoundOutput> output_;
    const Log log_;
    std::optional<Format> format_;
    mutable std::mutex muteLock_;
    bool muted_ = false;
    std::shared_ptr<Alive> alive_;
};

}  // namespace pontil
