#include "Pontil/platform/linux/PulseAudioOutput.h"

#include <pthread.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cstring>

namespace pontil {

namespace {

// Locks the connection for one call.
class LoopLock {
  public:
    explicit LoopLock(PulseAudioConnection& c) : c_(c) { c_.lock(); }
    ~LoopLock() { c_.unlock(); }

  private:
    PulseAudioConnection& c_;
};

}  // namespace

PulseAudioOutput::PulseAudioOutput(std::shared_ptr<PulseAudioConnection> connection)
    : connection_(std::move(connection)) {
    lostThread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "screen-audio");
        std::unique_lock guard(lostLock_);
        for (;;) {
            lostWake_.wait(guard, [&] { return ending_ || lostCount_ > 0; });
            if (ending_) return;
            --lostCount_;
            guard.unlock();
            if (onLost) onLost();
            guard.lock();
        }
    });
}

PulseAudioOutput::~PulseAudioOutput() {
    {
        std::lock_guard guard(lostLock_);
        ending_ = true;
    }
    lostWake_.notify_all();
    lostThread_.join();
    LoopLock lock(*connection_);
    dropStream();
}

std::optional<std::string> PulseAudioOutput::open(int64_t rate, int64_t channels) {
    LoopLock lock(*connection_);
    dropStream();
    rate_ = rate;
    channels_ = channels;
    return connectStream();
}

std::optional<std::string> PulseAudioOutput::restart() {
    LoopLock lock(*connection_);
    dropStream();
    return connectStream();
}

void PulseAudioOutput::close() {
    LoopLock lock(*connection_);
    dropStream();
}

bool PulseAudioOutput::isRunning() const {
    LoopLock lock(*connection_);
    return stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY;
}

void PulseAudioOutput::setVolume(float volume) {
    LoopLock lock(*connection_);
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    applyVolume();
}

void PulseAudioOutput::schedule(Planes planes, std::function<void()> played) {
    LoopLock lock(*connection_);
    if (!stream_ || planes.empty()) return;
    const size_t channels = planes.size();
    const size_t frames = planes[0].size();
    Pending next;
    next.samples.resize(channels * frames);
    for (size_t j = 0; j < frames; ++j)
        for (size_t c = 0; c < channels; ++c) next.samples[j * channels + c] = planes[c][j];
    next.played = std::move(played);
    pending_.push_back(std::move(next));
    if (pa_stream_get_state(stream_) == PA_STREAM_READY) {
        size_t room = pa_stream_writable_size(stream_);
        if (room != size_t(-1) && room > 0) writeSome(room);
    }
}

std::optional<std::string> PulseAudioOutput::connectStream() {
    std::string failure;
    pa_context* context = connection_->ready(&failure);
    if (!context) return failure;
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(rate_), uint8_t(channels_)};
    if (!pa_sample_spec_valid(&spec)) return std::string("unsupported sound format");
    stream_ = pa_stream_new(context, "Phone screen", &spec, nullptr);
    if (!stream_) return std::string(pa_strerror(pa_context_errno(context)));
    pa_stream_set_state_callback(
        stream_,
        [](pa_stream*, void* self) { static_cast<PulseAudioOutput*>(self)->streamChanged(); },
        this);
    pa_stream_set_write_callback(
        stream_,
        [](pa_stream*, size_t bytes, void* self) {
            static_cast<PulseAudioOutput*>(self)->writeSome(bytes);
        },
        this);
    // About 80 ms ahead of the speaker: a phone's sound follows its picture.
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(80'000, &spec));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    pa_cvolume volume;
    pa_cvolume_set(&volume, spec.channels, pa_sw_volume_from_linear(volume_));
    auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_UNMUTED);
    closing_ = false;
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, &volume, nullptr) < 0) {
        std::string why = pa_strerror(pa_context_errno(context));
        dropStream();
        return why;
    }
    for (;;) {
        auto state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY) return std::nullopt;
        if (!PA_STREAM_IS_GOOD(state)) {
            std::string why = pa_strerror(pa_context_errno(context));
            dropStream();
            return why;
        }
        connection_->wait();
    }
}

void PulseAudioOutput::dropStream() {
    pending_.clear();
    if (!stream_) return;
    closing_ = true;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseAudioOutput::writeSome(size_t bytes) {
    while (stream_ && bytes > 0 && !pending_.empty()) {
        Pending& first = pending_.front();
        size_t total = first.samples.size() * sizeof(float);
        size_t now = std::min(bytes, total - first.written);
        auto* from = reinterpret_cast<const uint8_t*>(first.samples.data()) + first.written;
        if (pa_stream_write(stream_, from, now, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        first.written += now;
        bytes -= now;
        if (first.written == total) {
            auto played = std::move(first.played);
            pending_.pop_front();
            if (played) played();
        }
    }
}

void PulseAudioOutput::applyVolume() {
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    pa_cvolume volume;
    pa_cvolume_set(&volume, uint8_t(channels_), pa_sw_volume_from_linear(volume_));
    pa_operation* op = pa_context_set_sink_input_volume(
        pa_stream_get_context(stream_), pa_stream_get_index(stream_), &volume, nullptr, nullptr);
    if (op) pa_operation_unref(op);
}

void PulseAudioOutput::streamChanged() {
    connection_->signal();
    if (!stream_ || closing_) return;
    auto state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        {
            std::lock_guard guard(lostLock_);
            ++lostCount_;
        }
        lostWake_.notify_one();
    }
}

}  // namespace pontil
