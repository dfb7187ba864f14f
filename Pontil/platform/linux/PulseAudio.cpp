#include "Pontil/platform/linux/PulseAudio.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace pontil {

PulseAudio::Stream::~Stream() {
    pa_simple_free(stream_);
}

bool PulseAudio::Stream::write(const void* bytes, size_t size) {
    int error = 0;
    return pa_simple_write(stream_, bytes, size, &error) == 0;
}

bool PulseAudio::Stream::read(void* bytes, size_t size) {
    int error = 0;
    return pa_simple_read(stream_, bytes, size, &error) == 0;
}

std::unique_ptr<PulseAudio::Stream> PulseAudio::open(bool playback, const Format& format,
                                                     const std::string& name,
                                                     std::string* error) const {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = format.rate;
    spec.channels = format.channels;
    auto bytes = static_cast<uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(format.latency.count()) * 1000, &spec));
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.prebuf = static_cast<uint32_t>(-1);
    buffer.minreq = static_cast<uint32_t>(-1);
    buffer.tlength = playback ? bytes : static_cast<uint32_t>(-1);
    buffer.fragsize = playback ? static_cast<uint32_t>(-1) : bytes;
    int code = 0;
    pa_simple* stream = pa_simple_new(nullptr, application_.c_str(),
                                      playback ? PA_STREAM_PLAYBACK : PA_STREAM_RECORD, nullptr,
                                      name.c_str(), &spec, nullptr, &buffer, &code);
    if (!stream) {
        if (error) *error = pa_strerror(code);
        return nullptr;
    }
    return std::unique_ptr<Stream>(new Stream(stream));
}

std::unique_ptr<PulseAudio::Stream> PulseAudio::play(const Format& format, const std::string& name,
                                                     std::string* error) const {
    return open(true, format, name, error);
}

std::unique_ptr<PulseAudio::Stream> PulseAudio::record(const Format& format,
                                                       const std::string& name,
                                                       std::string* error) const {
    return open(false, format, name, error);
}

}  // namespace pontil
