#pragma once
// Real media players for tests on a private session bus: mpv with its MPRIS
// script, python3-dbusmock's "Spotify" (tests/scripts/mpris_player.py), and
// playerctl as an independent reader of what they report.

#include <signal.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/kit/LinkTestSupport.h"

namespace pontil::test {

// A silent 8 kHz WAV file of `seconds` with its title, artist and album tags.
inline void writeTaggedWav(const std::filesystem::path& file, int seconds, const std::string& title,
                           const std::string& artist, const std::string& album) {
    auto u32 = [](uint32_t v) {
        return std::string{char(v & 255), char(v >> 8 & 255), char(v >> 16 & 255),
                           char(v >> 24 & 255)};
    };
    auto chunk = [&](const std::string& tag, std::string payload) {
        auto size = uint32_t(payload.size());
        if (payload.size() % 2) payload += '\0';
        return tag + u32(size) + payload;
    };
    std::string info = "INFO" + chunk("INAM", title + '\0') + chunk("IART", artist + '\0') +
                       chunk("IPRD", album + '\0');
    std::string format = std::string{1, 0, 1, 0} + u32(8000) + u32(8000) + std::string{1, 0, 8, 0};
    std::string body = "WAVE" + chunk("fmt ", format) + chunk("LIST", info) +
                       chunk("data", std::string(size_t(8000) * seconds, char(0x80)));
    std::ofstream(file, std::ios::binary) << "RIFF" << u32(uint32_t(body.size())) << body;
}

inline bool onPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A command run against the bus; its output without the last line feed.
inline std::string runOn(const std::string& busAddress, std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"env", "DBUS_SESSION_BUS_ADDRESS=" + busAddress});
    ChildProcess child(argv);
    child.waitForExit();
    auto text = child.transcript();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// playerctl's answer for one player.
inline std::string playerctl(const std::string& busAddress, const std::string& player,
                             std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"playerctl", "--player=" + player});
    return runOn(busAddress, arguments);
}

// mpv playing (or paused on) `files` without sound or video, with its MPRIS
// script, on the given bus; gone with the object.
class Mpv {
  public:
    Mpv(const std::string& busAddress, const std::vector<std::filesystem::path>& files, bool paused)
        : bus_(busAddress) {
        std::vector<std::string> argv = {"env",
                                         "DBUS_SESSION_BUS_ADDRESS=" + busAddress,
                                         "mpv",
                                         "--no-config",
                                         "--no-video",
                                         "--ao=null",
                                         "--idle=yes",
                                         "--no-terminal",
                                         "--script=" + script()};
        if (paused) argv.push_back("--pause");
        for (const auto& file : files) argv.push_back(file.string());
        child_ = std::make_unique<ChildProcess>(argv, ChildProcess::Input::pipe);
    }

    static std::string script() { return "/usr/lib/mpv-mpris/mpris.so"; }
    static bool available() { return onPath("mpv") && std::filesystem::exists(script()); }

    // Waits until playerctl sees it with its track read; false at the deadline.
    bool ready(std::chrono::seconds deadline = std::chrono::seconds(30)) {
        auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            // The track's length comes once its file is read.
            auto length = playerctl(bus_, "mpv", {"metadata", "mpris:length"});
            if (!length.empty() && std::isdigit(static_cast<unsigned char>(length[0]))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Ends it as quitting would: its name leaves the bus.
    void quit() { child_.reset(); }
    std::string transcript() const { return child_ ? child_->transcript() : std::string(); }

  private:
    std::string bus_;
    std::unique_ptr<ChildProcess> child_;
};

// python3-dbusmock's "Spotify", logging every call it gets.
class MockSpotify {
  public:
    explicit MockSpotify(const std::string& busAddress)
        : child_({"env", "DBUS_SESSION_BUS_ADDRESS=" + busAddress, "PYTHONUNBUFFERED=1",
                  "/usr/bin/python3", "-m", "dbusmock", "-t",
                  std::string(PONTIL_TEST_SCRIPTS) + "/mpris_player.py"}) {}
    static bool available() {
        return std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") == 0;
    }
    bool ready() {
        return child_.waitForLine([](const std::string& l) { return l == "READY"; }).has_value();
    }
    // The logged call of `method`, if one comes before the deadline.
    std::optional<std::string> call(const std::string& method,
                                    std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
        return child_.waitForLine(
            [&](const std::string& l) { return l.find(" " + method) != std::string::npos; },
            deadline);
    }
    std::string transcript() const { return child_.transcript(); }

  private:
    ChildProcess child_;
};

}  // namespace pontil::test
