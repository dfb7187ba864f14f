#pragma once
// A PulseAudio server of the test's own: its socket in a private folder,
// one null sink ("test") whose monitor parec records, no autospawn, no
// session bus; stopped by pid when the test ends. Programs under test reach
// it through its address (PULSE_SERVER's form).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Spawn.h"
#include "tests/support/TestFiles.h"

extern char** environ;

namespace pontil::test {

class PulseAudioServer {
  public:
    PulseAudioServer() {
        std::filesystem::create_directories(folder_.path() / "run");
        std::vector<std::string> env = environment();
        std::string socket = (folder_.path() / "native").string();
        pid_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                      "--use-pid-file=no", "--disable-shm=yes",
                      "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
                      "--load=module-null-sink sink_name=test rate=48000 channels=2"},
                     env, folder_.path() / "server.log");
        // Up once the socket answers.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (std::filesystem::exists(socket) &&
                run({"pactl", "-s", address(), "info"}, folder_.path() / "pactl.log"))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop();
    }
    ~PulseAudioServer() {
        stopRecording();
        stop();
    }
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    bool running() const { return pid_ > 0; }
    std::string address() const { return "unix:" + (folder_.path() / "native").string(); }
    std::filesystem::path folder() const { return folder_.path(); }
    // The environment a program under test gets to reach this server.
    std::vector<std::string> environment() const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("PULSE_SERVER=", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
                entry.rfind("HOME=", 0) == 0)
                continue;
            env.push_back(entry);
        }
        env.push_back("PULSE_SERVER=" + address());
        env.push_back("XDG_RUNTIME_DIR=" + (folder_.path() / "run").string());
        env.push_back("HOME=" + folder_.path().string());
        return env;
    }

    // Records the sink's monitor, 48000 Hz stereo, signed 16-bit, until
    // takeRecording(). Returns once the recorder delivers (the idle sink's
    // silence), so what is played next is heard from its start; a loaded
    // machine can take seconds to start the recorder.
    void startRecording() {
        stopRecording();
        recorder_ = spawn({"parec", "-s", address(), "-d", "test.monitor", "--format=s16le",
                           "--rate=48000", "--channels=2", "--raw", "--latency-msec=20"},
                          environment(), folder_.path() / "monitor.raw");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (recordedSamples() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // How many samples (left and right counted apart) are recorded so far.
    size_t recordedSamples() const {
        std::error_code missing;
        const auto bytes = std::filesystem::file_size(folder_.path() / "monitor.raw", missing);
        return missing ? 0 : size_t(bytes / 2);
    }
    // The samples recorded so far, interleaved left and right.
    std::vector<int16_t> takeRecording() {
        stopRecording();
        return recording();
    }
    // The same while the recorder runs on.
    std::vector<int16_t> recording() const {
        std::ifstream in(folder_.path() / "monitor.raw", std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
        return samples;
    }

    // The strength of a tone in one channel of a recording (Goertzel).
    static double toneLevel(const std::vector<int16_t>& interleaved, int channel, double hertz) {
        const double w = 2 * M_PI * hertz / 48000;
        double s1 = 0, s2 = 0;
        size_t n = 0;
        for (size_t i = size_t(channel); i < interleaved.size(); i += 2, ++n) {
            double s = interleaved[i] / 32768.0 + 2 * std::cos(w) * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        if (n == 0) return 0;
        return std::sqrt(s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / double(n);
    }
    static double loudness(const std::vector<int16_t>& samples) {
        double sum = 0;
        for (int16_t s : samples) sum += double(s) * s;
        return samples.empty() ? 0 : std::sqrt(sum / double(samples.size())) / 32768.0;
    }

  private:
    static pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::filesystem::path& output) {
        return spawnProgram(argv, {.output = output.string()}, &env);
    }
    bool run(const std::vector<std::string>& argv, const std::filesystem::path& output) {
        std::vector<std::string> env = environment();
        return exitStatusOf(spawnProgram(argv, {.output = output.string()}, &env)) == 0;
    }
    static void end(pid_t& pid) {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
    void stopRecording() { end(recorder_); }
    void stop() { end(pid_); }

    TempFolder folder_;
    pid_t pid_ = -1;
    pid_t recorder_ = -1;
};

}  // namespace pontil::test
