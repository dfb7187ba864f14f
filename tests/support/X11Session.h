#pragma once
// A desktop of the test's own for tests that need a real X server: Xvfb on
// a display of its own, a window manager and a tray watcher when the
// test needs them, helper programs ended cleanly, and the desktop's own
// tools (xprop, xdotool, xwininfo) read through a shell. The session bus is
// tests/support/SessionBus.h.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/kit/LinkTestSupport.h"

namespace pontil::test {

// A helper program ended with SIGTERM, so it removes what it made (the X
// server its lock file and socket), and reaped.
class Service {
  public:
    explicit Service(const std::vector<std::string>& argv) : child_(argv) {}
    ~Service() {
        if (child_.pid() > 0) ::kill(child_.pid(), SIGTERM);
        while (child_.readLine(std::chrono::seconds(10))) {
        }
    }
    ChildProcess& child() { return child_; }

  private:
    ChildProcess child_;
};

// How long the program's input guard keeps keys and clicks off what a
// device brought up once it is whole on screen (InputGuard::kInterval): a
// test acting on such a window waits that long after seeing it drawn, as a
// person reads it first.
constexpr auto kGuardTime = std::chrono::milliseconds(800);

inline bool installed(const std::string& command) {
    return std::system(("command -v " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// What a shell command writes, standard error included. A tool that waits
// on an X server that stopped answering is ended after two minutes, so the
// test fails instead of holding the run for ever. The shell is started
// directly: tests call this in their waits, and a shell and timeout(1) more
// for each call were about a twelfth of a desktop test's processor time.
inline std::string output(const std::string& command) {
    ChildProcess shell({"sh", "-c", command});
    shell.waitForExit(std::chrono::minutes(2));
    return shell.transcript();
}

inline bool has(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Polls `read` until `done` holds for what it gives, with a generous deadline
// for a loaded machine; returns the last reading.
inline std::string waitFor(const std::function<std::string()>& read,
                           const std::function<bool(const std::string&)>& done,
                           std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string last = read();
    while (!done(last) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        last = read();
    }
    return last;
}

// Whether the window `id` takes the keyboard (its WM_HINTS say so), waited
// for: a window a device brings up takes none until its input guard has
// opened. `displayEnv`: "env DISPLAY=:N".
inline bool takesKeyboard(const std::string& displayEnv, const std::string& id) {
    const char* const takes = "accepts input or input focus: True";
    return has(waitFor([&] { return output(displayEnv + " xprop -id " + id + " WM_HINTS"); },
                       [&](const std::string& hints) { return has(hints, takes); }),
               takes);
}

// Whether the child `pid` has ended (a zombie not yet reaped).
inline bool hasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || text.substr(close + 2, 1) == "Z";
}

// Starts the X client `argv` and waits, `limit` at most, until `ready` holds
// for what `read` gives. On a loaded machine a client now and then cannot
// open the display it was just given and ends at once, or never shows
// anything; it is started afresh then, up to three times. The running
// client, or null with `failures` saying how each start of `what` ended.
inline std::unique_ptr<Service> startUntilReady(
    const std::vector<std::string>& argv, const std::function<std::string()>& read,
    const std::function<bool(const std::string&)>& ready, const std::string& what,
    std::string& failures, std::chrono::seconds limit = std::chrono::seconds(60)) {
    for (int start = 1; start <= 3; ++start) {
        auto client = std::make_unique<Service>(argv);
        const pid_t pid = client->child().pid();
        bool ended = false;
        const std::string last = waitFor(
            [&] {
                ended = hasEnded(pid);
                return read();
            },
            [&](const std::string& s) { return ready(s) || ended; }, limit);
        if (ready(last)) return client;
        auto& child = client->child();
        const auto status = child.waitForExit(std::chrono::seconds(2));
        failures += what + ", start " + std::to_string(start) + " (" +
                    (status ? "ended, status " + std::to_string(*status) : "still running") +
                    "; last reading: " + last + "): " + child.transcript() + "\n";
    }
    return nullptr;
}

// An X server of its own: Xvfb on a display number drawn at random from a
// high range. Not the lowest free number (what -displayfd alone picks):
// that is the one an ending server has just given up, and an ending server
// closes its abstract socket before it removes its socket file, so a
// server that takes the number in between loses its file to the old one's
// clean-up; clients in a network namespace of their own reach only the
// file and cannot connect. A number whose file is still there is passed
// over; one that another server holds makes Xvfb end at once, and the next
// draw is tried. -noreset: a server that resets when its last client
// leaves drops a client that is still setting up its connection, as a
// program under test starting while a test's xdotool ends may be.
// How an X server repeats a held key: after `delayMs`, `rate` times a
// second. Set on the server's command line: Xvfb keeps no change xset makes
// for the keys xdotool presses.
struct KeyRepeat {
    int delayMs;
    int rate;
};

class XvfbDisplay {
  public:
    explicit XvfbDisplay(const std::string& screen = "800x600x24",
                         std::optional<KeyRepeat> repeat = std::nullopt) {
        std::mt19937 draw{std::random_device{}()};
        std::uniform_int_distribution<int> numbers(1000, 59000);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        for (int attempt = 0;
             attempt < 20 && number_.empty() && std::chrono::steady_clock::now() < giveUp;
             ++attempt) {
            const std::string number = std::to_string(numbers(draw));
            std::error_code unknown;
            if (std::filesystem::exists("/tmp/.X11-unix/X" + number, unknown) ||
                std::filesystem::exists("/tmp/.X" + number + "-lock", unknown))
                continue;
            std::vector<std::string> argv = {"Xvfb",     ":" + number, "-displayfd", "1",
                                             "-noreset", "-nolisten",  "tcp",        "-screen",
                                             "0",        screen};
            if (repeat)
                argv.insert(argv.end(), {"-ardelay", std::to_string(repeat->delayMs), "-arinterval",
                                         std::to_string(1000 / repeat->rate)});
            auto server = std::make_unique<Service>(argv);
            auto ready = server->child().waitForLine(
                [&](const std::string& line) {
                    return !line.empty() &&
                           line.find_first_not_of("0123456789") == std::string::npos;
                },
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    giveUp - std::chrono::steady_clock::now()));
            if (ready == number) {
                server_ = std::move(server);
                number_ = number;
            } else {
                failures_ += ":" + number + ": " + server->child().transcript() + "\n";
            }
        }
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool started() const { return !number_.empty(); }
    // Why earlier draws failed, then what the server wrote.
    std::string transcript() {
        return failures_ + (server_ ? server_->child().transcript() : std::string());
    }
    pid_t pid() { return server_ ? server_->child().pid() : -1; }
    // ":N", for an X client.
    std::string name() const { return ":" + number_; }
    // "DISPLAY=:N", for a child's environment.
    std::string setting() const { return "DISPLAY=:" + number_; }
    // The prefix that runs a shell command on this display.
    std::string env() const { return "env " + setting(); }

    // "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x200003" -> "0x200003";
    // empty while nothing has the focus.
    std::string activeWindow() const {
        const std::string line = output(env() + " xprop -root _NET_ACTIVE_WINDOW");
        const auto at = line.find("# ");
        if (at == std::string::npos) return {};
        std::string id = line.substr(at + 2);
        id.erase(id.find_last_not_of(" \n") + 1);
        return id == "0x0" ? std::string() : id;
    }

  private:
    std::unique_ptr<Service> server_;
    std::string number_;
    std::string failures_;
};

// openbox managing `display`, started once it has taken the screen;
// `failures()` says why not.
class WindowManager {
  public:
    explicit WindowManager(const XvfbDisplay& display)
        : manager_(startUntilReady(
              {"env", display.setting(), "openbox", "--sm-disable"},
              [&] { return output(display.env() + " xprop -root _NET_SUPPORTING_WM_CHECK"); },
              [](const std::string& s) { return has(s, "window id"); }, "openbox", failures_)) {}
    bool started() const { return manager_ != nullptr; }
    const std::string& failures() const { return failures_; }

  private:
    std::string failures_;  // before the manager, which is made with it
    std::unique_ptr<Service> manager_;
};

// python3-dbusmock standing in for the desktop's tray watcher on the bus
// `busSetting` names ("DBUS_SESSION_BUS_ADDRESS=..."), with a host
// registered; it writes each call it gets as a line.
class TrayWatcher {
  public:
    explicit TrayWatcher(const std::string& busSetting)
        : watcher_({"env", busSetting, "PYTHONUNBUFFERED=1", "/usr/bin/python3", "-m", "dbusmock",
                    "-t", std::string(PONTIL_TEST_SCRIPTS) + "/status_notifier_watcher.py"}) {
        started_ =
            bool(watcher_.child().waitForLine([](const std::string& l) { return l == "READY"; }));
    }
    // Whether python3-dbusmock can run at all.
    static bool available() {
        return std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") == 0;
    }
    bool started() const { return started_; }
    ChildProcess& child() { return watcher_.child(); }

    // The bus name of the first item that registers ("...
    // RegisterStatusNotifierItem \":1.3\"" gives ":1.3"); empty when none
    // did before the deadline.
    std::string waitForItem() {
        auto line = watcher_.child().waitForLine([](const std::string& l) {
            return l.find(" RegisterStatusNotifierItem ") != std::string::npos;
        });
        if (!line) return {};
        auto open = line->find('"'), close = line->rfind('"');
        if (open == std::string::npos || close <= open) return {};
        return line->substr(open + 1, close - open - 1);
    }

  private:
    Service watcher_;
    bool started_ = false;
};

// xdotool's decimal window ids as xprop writes them ("0x200003").
inline std::string hexWindow(const std::string& decimal) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(decimal));
    return hex;
}

// The windows xdotool finds, one decimal id a line; none on no match.
inline std::vector<std::string> windowIds(const std::string& text) {
    std::vector<std::string> ids;
    size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            ids.push_back(line);
        at = end + 1;
    }
    return ids;
}

// A plain X program the user types into: xmessage showing `text` at
// +40+40 on `display`. `id()` is its window ("0x200003") once it is on
// screen, empty when it never showed; `transcript()` then says why.
class TypingWindow {
  public:
    TypingWindow(const XvfbDisplay& display, const std::string& text) {
        std::string found;
        program_ = startUntilReady(
            {"env", display.setting(), "xmessage", "-geometry", "+40+40", text},
            [&] {
                found = output(display.env() + " xdotool search --onlyvisible --class Xmessage");
                return found;
            },
            [](const std::string& s) { return !windowIds(s).empty(); }, "xmessage", transcript_,
            std::chrono::seconds(30));
        if (program_) id_ = hexWindow(windowIds(found)[0]);
    }
    const std::string& id() const { return id_; }
    const std::string& transcript() const { return transcript_; }

  private:
    std::string transcript_;
    std::unique_ptr<Service> program_;
    std::string id_;
};

}  // namespace pontil::test
