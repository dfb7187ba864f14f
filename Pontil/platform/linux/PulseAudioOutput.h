#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "Pontil/platform/SoundOutput.h"
#include "Pontil/platform/linux/PulseAudioConnection.h"

struct pa_stream;

namespace pontil {

// A sound stream on PulseAudio: 32-bit float samples, interleaved on the
// way out, written as the server asks for them. The volume is the stream's
// own (0 mutes it). A stream the server drops (it went away, or the sink
// did) is reported through onLost from a thread of the output's own.
//
// The SoundOutput contract; every call takes the connection's lock, and
// `played` runs on the connection's loop thread with that lock held.
class PulseAudioOutput final : public SoundOutput {
  public:
    explicit PulseAudioOutput(std::shared_ptr<PulseAudioConnection> connection);
    ~PulseAudioOutput() override;

    std::optional<std::string> open(int64_t rate, int64_t channels) override;
    void close() override;
    bool isRunning() const override;
    void setVolume(float volume) override;
    void schedule(Planes planes, std::function<void()> played) override;
    std::optional<std::string> restart() override;

  private:
    struct Pending {
        std::vector<float> samples;  // interleaved
        size_t written = 0;          // in bytes
        std::function<void()> played;
    };

    // With the connection's lock held.
    std::optional<std::string> connectStream();
    void dropStream();
    void writeSome(size_t bytes);
    void applyVolume();
    void streamChanged();

    const std::shared_ptr<PulseAudioConnection> connection_;
    pa_stream* stream_ = nullptr;
    int64_t rate_ = 0;
    int64_t channels_ = 0;
    float volume_ = 1.0f;
    bool closing_ = false;
    std::deque<Pending> pending_;

    // Tells onLost outside the loop's lock, so the owner may call back in.
    std::mutex lostLock_;
    std::condition_variable lostWake_;
    int lostCount_ = 0;
    bool ending_ = false;
    std::thread lostThread_;
};

}  // namespace pontil
