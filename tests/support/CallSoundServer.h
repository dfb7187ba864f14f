#pragma once
// Call audio's sound server for one test (8 kHz mono recordings; the
// screen's sound tests use PulseAudio.h): PulseAudio with a single null sink (the
// default output, its monitor the default input) on a socket in the test's
// folder, started here and stopped by pid with the object. Clients reach it
// through PULSE_SERVER.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/kit/LinkTestSupport.h"

namespace pontil::test {

class CallSoundServer {
  public:
    static constexpr const char* kSink = "pontil_null";

    // Everything of the server's lies in `folder`, which must exist.
    explicit CallSoundServer(const std::filesystem::path& folder) : folder_(folder / "pulse") {
        std::filesystem::create_directories(folder_ / "runtime");
        socket_ = folder_ / "native";
        daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            "env", "HOME=" + folder_.string(), "XDG_RUNTIME_DIR=" + (folder_ / "runtime").string(),
            "PULSE_RUNTIME_PATH=" + (folder_ / "runtime").string(),
            "PULSE_STATE_PATH=" + folder_.string(), "pulseaudio", "-n", "--daemonize=no",
            "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr",
            "--load=module-native-protocol-unix socket=" + socket_.string() + " auth-anonymous=1",
            std::string("--load=module-null-sink sink_name=") + kSink});
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limit) {
            if (std::filesystem::exists(socket_)) {
                ready_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    bool ready() const { return ready_; }
    std::string server() const { return "unix:" + socket_.string(); }
    std::string transcript() const { return daemon_ ? daemon_->transcript() : ""; }

    // Records what the sink plays, 8 kHz mono signed 16-bit, into `file`
    // until the returned process goes.
    std::unique_ptr<ChildProcess> recordSink(const std::filesystem::path& file) const {
        return std::make_unique<ChildProcess>(std::vector<std::string>{
            "env", "PULSE_SERVER=" + server(), "parec", "-d", std::string(kSink) + ".monitor",
            "--format=s16le", "--rate=8000", "--channels=1", "--raw", "--latency-msec=20",
            file.string()});
    }

  private:
    std::filesystem::path folder_;
    std::filesystem::path socket_;
    std::unique_ptr<ChildProcess> daemon_;
    bool ready_ = false;
};

// 8 kHz mono signed 16-bit samples of a sine.
inline std::vector<int16_t> tone(double hertz, double seconds, double level = 0.5) {
    std::vector<int16_t> out(static_cast<size_t>(seconds * 8000));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] =
            static_cast<int16_t>(level * 32767 * std::sin(2 * M_PI * hertz * double(i) / 8000));
    return out;
}

// The power of one frequency in 8 kHz samples (Goertzel).
inline double powerAt(const std::vector<int16_t>& samples, double hertz) {
    double coefficient = 2 * std::cos(2 * M_PI * hertz / 8000);
    double previous = 0, before = 0;
    for (int16_t sample : samples) {
        double now = sample + coefficient * previous - before;
        before = previous;
        previous = now;
    }
    return previous * previous + before * before - coefficient * previous * before;
}

}  // namespace pontil::test
