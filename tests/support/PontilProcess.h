#pragma once
// The pontil program run as a user runs it, for tests of the whole
// application: its own home and XDG folders, its own host name (a UTS
// namespace of its own), inside a network namespace the test made, with
// every log line it writes kept for the test to wait on.

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/kit/LinkTestSupport.h"

namespace pontil::test {

// What one log line says about a link to a peer.
struct LinkEvent {
    bool connected = false;
    std::string peer;
    std::string detail;  // "we" or "they" when connected; the reason when not
};

class PontilProcess {
  public:
    struct Options {
        std::string program;  // the pontil executable
        std::string netns;    // the network namespace it runs in
        std::string hostName;
        std::filesystem::path home;  // HOME; the XDG folders lie inside
        // More NAME=value settings (QT_QPA_PLATFORM, DISPLAY, a session bus).
        // Without a session bus of its own the program finds none.
        std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen"};
        // The program's arguments (URLs).
        std::vector<std::string> arguments;
        // Folders made small file systems of their own (tmpfs of that many
        // bytes) in the program's mount namespace: a disk that fills up.
        // The test sees them through rootView().
        std::vector<std::pair<std::filesystem::path, int64_t>> smallDisks;
        // A folder that stands, in the program's mount namespace, for the
        // home the user database names (where the bridges' endpoint files
        // live when XDG_DATA_HOME is not set), so programs of a test can
        // share one without touching the real one.
        std::filesystem::path databaseHome;
        // Runs the program as this user (uid, gid) rather than root, after
        // the namespaces are set up: what a file's mode denies holds for it.
        // The home must be the user's.
        std::optional<std::pair<uid_t, gid_t>> user;
    };

    explicit PontilProcess(Options options) : options_(std::move(options)) {
        std::filesystem::create_directories(options_.home / "run");
        ::chmod((options_.home / "run").c_str(), 0700);
    }
    ~PontilProcess() { stop(); }
    PontilProcess(const PontilProcess&) = delete;
    PontilProcess& operator=(const PontilProcess&) = delete;

    // Starts the program (again, after stop(), over the same folders).
    void start() {
        stop();
        std::vector<std::string> argv = {
            "ip", "netns", "exec", options_.netns, "unshare", "--uts", "--mount", "--", "sh", "-c",
            // The host name is set inside the new UTS namespace only. An
            // empty power-supply class, in the new mount namespace only:
            // what the program tells peers of its battery does not depend
            // on this machine.
            "mount -t tmpfs -o size=4k,mode=0755 none /sys/class/power_supply && " +
                smallDiskMounts() + "hostname \"$1\" && shift && exec env \"$@\"",
            "sh", options_.hostName};
        const auto& home = options_.home;
        for (const auto& setting :
             {"HOME=" + home.string(),
              "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "run/no-bus").string(),
              "XDG_CONFIG_HOME=" + configFolder().string(),
              "XDG_DATA_HOME=" + dataFolder().string(),
              "XDG_CACHE_HOME=" + (home / ".cache").string(),
              "XDG_RUNTIME_DIR=" + (home / "run").string()})
            argv.push_back(setting);
        argv.insert(argv.end(), options_.environment.begin(), options_.environment.end());
        if (options_.user) {
            for (const auto& part :
                 {std::string("setpriv"), "--reuid=" + std::to_string(options_.user->first),
                  "--regid=" + std::to_string(options_.user->second),
                  std::string("--clear-groups")})
                argv.push_back(part);
        }
        argv.push_back(options_.program);
        argv.insert(argv.end(), options_.arguments.begin(), options_.arguments.end());
        child_ = std::make_unique<ChildProcess>(argv);
    }

    // `path` as the running program sees it, inside its mount namespace.
    std::filesystem::path rootView(const std::filesystem::path& path) const {
        return std::filesystem::path("/proc") / std::to_string(pid()) / "root" /
               path.relative_path();
    }

    // Waits for the program to end by itself, keeping its lines; its wait
    // status, or nothing at the deadline.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        if (!child_) return std::nullopt;
        size_t known = child_->transcript().size();
        auto status = child_->waitForExit(timeout);
        std::string rest = child_->transcript().substr(known);
        for (size_t at = 0; at < rest.size();) {
            auto end = rest.find('\n', at);
            if (end == std::string::npos) end = rest.size();
            lines_.push_back(rest.substr(at, end - at));
            at = end + 1;
        }
        if (status) child_.reset();
        return status;
    }

    // Ends the program as the system does at log-out (SIGTERM) and reaps it.
    void stop() {
        if (!child_) return;
        drain(std::chrono::milliseconds(0));
        if (child_->pid() > 0) ::kill(child_->pid(), SIGTERM);
        drain(std::chrono::seconds(10));  // to the end of its output
        child_.reset();
    }

    // Sends `signal` and waits for the program to end; its wait status, or
    // nothing at the deadline.
    std::optional<int> endWith(int signal,
                               std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        if (!child_ || child_->pid() <= 0) return std::nullopt;
        ::kill(child_->pid(), signal);
        return waitForExit(timeout);
    }
    bool running() const { return child_ != nullptr; }

    // Reads what the program wrote within `timeout`; lines of every run are
    // kept in order.
    void drain(std::chrono::milliseconds timeout) {
        if (!child_) return;
        auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            auto line = child_->readLine(std::max(left, std::chrono::milliseconds(0)));
            if (!line) return;
            lines_.push_back(*line);
        }
    }

    const std::vector<std::string>& lines() const { return lines_; }
    std::string transcript() const {
        std::string text;
        for (const auto& line : lines_) text += line + "\n";
        return text;
    }
    bool logged(const std::string& text) const { return loggedSince(0, text); }
    // Logged as the `from`th line or later: what a later start said.
    bool loggedSince(size_t from, const std::string& text) const {
        return std::any_of(
            lines_.begin() + ptrdiff_t(std::min(from, lines_.size())), lines_.end(),
            [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    // The "link" category's connect and disconnect lines, in order.
    std::vector<LinkEvent> linkEvents() const {
        static const std::string connected = "pontil[link] info: Connected to ";
        static const std::string disconnected = "pontil[link] info: Disconnected from ";
        std::vector<LinkEvent> events;
        for (const auto& line : lines_) {
            if (line.rfind(connected, 0) == 0) {
                // "Connected to NAME (we connected)"
                auto rest = line.substr(connected.size());
                auto open = rest.rfind(" (");
                if (open == std::string::npos) continue;
                auto who = rest.substr(open + 2);
                events.push_back({true, rest.substr(0, open), who.substr(0, who.find(' '))});
            } else if (line.rfind(disconnected, 0) == 0) {
                // "Disconnected from NAME: reason"
                auto rest = line.substr(disconnected.size());
                auto colon = rest.find(": ");
                if (colon == std::string::npos) continue;
                events.push_back({false, rest.substr(0, colon), rest.substr(colon + 2)});
            }
        }
        return events;
    }
    // The latest event about `peer`, if any.
    std::optional<LinkEvent> lastLinkEvent(const std::string& peer) const {
        auto events = linkEvents();
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->peer == peer) return *it;
        return std::nullopt;
    }

    std::filesystem::path configFolder() const { return options_.home / ".config"; }
    std::filesystem::path dataFolder() const { return options_.home / ".local/share"; }
    // The settings file and the identity files the program keeps.
    std::filesystem::path settingsFile() const { return configFolder() / "Pontil/defaults.json"; }
    std::filesystem::path certificateFile() const { return dataFolder() / "Pontil/device.crt"; }
    std::filesystem::path keyFile() const { return dataFolder() / "Pontil/device.key"; }
    pid_t pid() const { return child_ ? child_->pid() : -1; }
    // How many of the running program's threads bear this name.
    size_t threadsNamed(const std::string& name) const {
        size_t count = 0;
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(
                 "/proc/" + std::to_string(pid()) + "/task", error)) {
            std::ifstream in(task.path() / "comm");
            std::string comm;
            std::getline(in, comm);
            if (comm == name) ++count;
        }
        return count;
    }
    const Options& options() const { return options_; }

  private:
    // Shell steps that mount the small disks; the paths are the test's own
    // folders, quoted for the shell.
    std::string smallDiskMounts() const {
        std::string steps;
        for (const auto& [folder, bytes] : options_.smallDisks) {
            std::string quoted = "'" + folder.string() + "'";
            steps += "mkdir -p " + quoted + " && mount -t tmpfs -o size=" + std::to_string(bytes) +
                     ",mode=0755 pontil-small " + quoted + " && ";
        }
        if (!options_.databaseHome.empty()) {
            const passwd* entry = ::getpwuid(::getuid());
            if (entry && entry->pw_dir)
                steps += "mount --bind '" + options_.databaseHome.string() + "' '" + entry->pw_dir +
                         "' && ";
        }
        return steps;
    }

    Options options_;
    std::unique_ptr<ChildProcess> child_;
    std::vector<std::string> lines_;
};

// Checks a waited-for condition and says how long to read output before
// checking it again. A condition that starts a process or reads a window's
// tree over D-Bus costs more processor time than the programs it waits on;
// checked back to back it took a core of a two-core machine from them. So
// the next check waits as long as the last one took (up to a quarter
// second, well inside any state a test watches for), and a wait spends at
// most about half a core on checking.
class PacedCheck {
  public:
    bool operator()(const std::function<bool()>& condition) {
        const auto start = std::chrono::steady_clock::now();
        const bool held = condition();
        took_ = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        return held;
    }
    std::chrono::milliseconds pause(std::chrono::milliseconds least) const {
        return std::clamp(took_, least, std::max(least, std::chrono::milliseconds(250)));
    }

  private:
    std::chrono::milliseconds took_{0};
};

// Reads every running program's output until `condition` holds or the
// generous deadline passes.
inline bool waitUntil(const std::vector<PontilProcess*>& programs,
                      const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    auto end = std::chrono::steady_clock::now() + deadline;
    PacedCheck check;
    for (;;) {
        const auto next =
            std::chrono::steady_clock::now() + check.pause(std::chrono::milliseconds(20));
        do {
            if (programs.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (auto* program : programs) program->drain(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < next);
        if (check(condition)) return true;
        if (std::chrono::steady_clock::now() > end) return false;
    }
}

}  // namespace pontil::test
