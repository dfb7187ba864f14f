#include "Pontil/screen/ScreenAudio.h"

namespace pontil {

// What outlives the player for the output's thread: the queued count, and
// the way back to the player while it exists.
struct ScreenAudio::Alive {
    std::mutex counter;
    int64_t queued = 0;
    std::mutex gate;
    ScreenAudio* owner = nullptr;
};

ScreenAudio::ScreenAudio(std::shared_ptr<SoundOutput> output, std::shared_ptr<LogSink> logSink)
    : output_(std::move(output)),
      log_("screen-audio", std::move(logSink)),
      alive_(std::make_shared<Alive>()) {
    alive_->owner = this;
    if (!output_) return;
    output_->onLost = [weak = std::weak_ptr(alive_)] {
        auto alive = weak.lock();
        if (!alive) return;
        std::lock_guard gate(alive->gate);
        if (!alive->owner) return;
        std::lock_guard guard(alive->owner->lock);
        alive->owner->restart();
    };
}

ScreenAudio::~ScreenAudio() {
    {
        std::lock_guard gate(alive_->gate);
        alive_->owner = nullptr;
    }
    std::lock_guard guard(lock);
    stopLocked();
}

void ScreenAudio::start(int64_t rate, int64_t channels) {
    std::lock_guard guard(lock);
    stopLocked();
    if (!output_ || rate < 1 || channels < 1) return;
    if (auto failure = output_->open(rate, channels)) {
        log_.error("Could not start sound: " + *failure);
        return;
    }
    output_->setVolume(isMuted() ? 0.0f : 1.0f);
    format_ = Format{rate, channels};
}

void ScreenAudio::stopLocked() {
    if (!format_) return;
    format_.reset();
    output_->close();
    std::lock_guard counter(alive_->counter);
    alive_->queued = 0;
}

void ScreenAudio::play(const ScreenFrame& frame) {
    std::lock_guard guard(lock);
    if (!format_ || !output_->isRunning()) return;
    {
        std::lock_guard counter(alive_->counter);
        if (alive_->queued > kMaxQueued - 1) return;
    }
    const size_t channels = size_t(format_->channels);
    const size_t n = frame.data.size() / (channels * 2);
    if (n == 0) return;
    SoundOutput::Planes planes(channels, std::vector<float>(n));
    const uint8_t* bytes = frame.data.data();
    for (size_t j = 0; j < n; ++j) {
        for (size_t c = 0; c < channels; ++c) {
            size_t at = (c + channels * j) * 2;
            auto sample = int16_t(uint16_t(bytes[at]) | uint16_t(bytes[at + 1]) << 8);
            planes[c][j] = float(sample) / 32768.0f;
        }
    }
    {
        std::lock_guard counter(alive_->counter);
        ++alive_->queued;
    }
    output_->schedule(std::move(planes), [alive = alive_] {
        std::lock_guard counter(alive->counter);
        if (alive->queued > 0) --alive->queued;
    });
}

void ScreenAudio::restart() {
    if (!format_ || output_->isRunning()) return;
    if (auto failure = output_->restart()) log_.error("Could not restart sound: " + *failure);
}

void ScreenAudio::setMuted(bool muted) {
    {
        std::lock_guard guard(muteLock_);
        muted_ = muted;
    }
    if (output_) output_->setVolume(muted ? 0.0f : 1.0f);
}

bool ScreenAudio::isMuted() const {
    std::lock_guard guard(muteLock_);
    return muted_;
}

int64_t ScreenAudio::queued() const {
    std::lock_guard counter(alive_->counter);
    return alive_->queued;
}

std::optional<ScreenAudio::Format> ScreenAudio::format() const {
    std::lock_guard guard(const_cast<std::mutex&>(lock));
    return format_;
}

}  // namespace pontil
