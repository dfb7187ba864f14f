#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct pa_simple;

namespace pontil {

// The sound server (PulseAudio, or PipeWire's PulseAudio service): one
// place for every feature that plays or records raw sound. Streams are
// blocking and belong to one thread each; opening one blocks while the
// server is reached, so never open them on the main thread.
class PulseAudio {
  public:
    // Signed 16-bit little-endian samples.
    struct Format {
        uint32_t rate = 8000;
        uint8_t channels = 1;
        // How far behind the stream may run; calls need little.
        std::chrono::milliseconds latency{60};
    };

    class Stream {
      public:
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;
        // Blocks until the server took (or gave) every byte; false when the
        // stream broke.
        bool write(const void* bytes, size_t size);
        bool read(void* bytes, size_t size);

      private:
        friend class PulseAudio;
        explicit Stream(pa_simple* stream) : stream_(stream) {}
        pa_simple* stream_;
    };

    // `application` names the client in the server's mixer.
    explicit PulseAudio(std::string application) : application_(std::move(application)) {}

    // To the default output, or from the default input; nothing when the
    // server cannot be reached (the reason in `error`).
    std::unique_ptr<Stream> play(const Format& format, const std::string& name,
                                 std::string* error = nullptr) const;
    std::unique_ptr<Stream> record(const Format& format, const std::string& name,
                                   std::string* error = nullptr) const;

  private:
    std::unique_ptr<Stream> open(bool playback, const Format& format, const std::string& name,
                                 std::string* error) const;
    std::string application_;
};

}  // namespace pontil
