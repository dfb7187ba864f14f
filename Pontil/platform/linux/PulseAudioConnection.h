#pragma once

#include <memory>
#include <optional>
#include <string>

struct pa_context;
struct pa_threaded_mainloop;

namespace pontil {

// One connection to the PulseAudio server (the desktop's sound server, or
// PipeWire's Pulse service): a threaded main loop and its context, shared
// by every sound stream of the program.
//
// Any thread. Callers hold lock() around every use of context(); the
// loop's callbacks run on its thread with the lock held.
class PulseAudioConnection {
  public:
    // `server`: an address as PULSE_SERVER takes it; none: the default.
    explicit PulseAudioConnection(std::optional<std::string> server = std::nullopt);
    ~PulseAudioConnection();
    PulseAudioConnection(const PulseAudioConnection&) = delete;
    PulseAudioConnection& operator=(const PulseAudioConnection&) = delete;

    void lock();
    void unlock();
    // Wakes the loop's waiters (from a callback).
    void signal();
    // Waits for a signal; with the lock held.
    void wait();

    // With the lock held: a ready context, connecting (again) when there is
    // none or the old one failed; the reason when the server cannot be had.
    pa_context* ready(std::string* failure);

  private:
    const std::optional<std::string> server_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

}  // namespace pontil
