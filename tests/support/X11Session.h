#pragma once
// A desktop of the test's own for tests that need a real X server: Xvfb on
// a display it picks itself, a window manager and a tray watcher when the
// test needs them, helper programs ended cleanly, and the desktop's own
// tools (xprop, xdotool, xwininfo) read through a shell. The session bus is
// tests/support/SessionBus.h.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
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

inline bool installed(const std::string& command) {
    return std::system(("command -v " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// What a shell command writes, standard error included.
inline std::string output(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    ::pclose(pipe);
    return text;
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

// An X server of its own: Xvfb on a display number it chose.
class XvfbDisplay {
  public:
    explicit XvfbDisplay(const std::string& screen = "800x600x24")
        : server_({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen}) {
        auto number = server_.child().waitForLine([](const std::string& line) {
            return !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
        });
        if (number) number_ = *number;
    }
    bool started() const { return !number_.empty(); }
    std::string transcript() { return server_.child().transcript(); }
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
    Service server_;
    std::string number_;
};

// openbox managing `display`, started once it has taken the screen.
class WindowManager {
  public:
    explicit WindowManager(const XvfbDisplay& display)
        : manager_({"env", display.setting(), "openbox", "--sm-disable"}) {
        started_ = has(waitFor(
                           [&] {
                               return output(display.env() +
                                             " xprop -root "
                                             "_NET_SUPPORTING_WM_CHECK");
                           },
                           [](const std::string& s) { return has(s, "window id"); }),
                       "window id");
    }
    bool started() const { return started_; }

  private:
    Service manager_;
    bool started_ = false;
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
// screen, empty when it never showed, and `transcript()` then says what each
// start printed. A start under heavy load has been seen never to show its
// window, so it is started afresh, up to three times.
class TypingWindow {
  public:
    TypingWindow(const XvfbDisplay& display, const std::string& text) {
        for (int start = 1; start <= 3; ++start) {
            program_.reset();
            program_ = std::make_unique<Service>(std::vector<std::string>{
                "env", display.setting(), "xmessage", "-geometry", "+40+40", text});
            const std::string found = waitFor(
                [&] {
                    return output(display.env() + " xdotool search --onlyvisible --class Xmessage");
                },
                [](const std::string& s) { return !windowIds(s).empty(); },
                std::chrono::seconds(30));
            if (auto ids = windowIds(found); !ids.empty()) {
                id_ = hexWindow(ids[0]);
                break;
            }
            auto& child = program_->child();
            while (child.readLine(std::chrono::milliseconds(200))) {
            }
            transcript_ += "start " + std::to_string(start) + ": xdotool: " + found +
                           "; xmessage: " + child.transcript() + "\n";
        }
    }
    const std::string& id() const { return id_; }
    const std::string& transcript() const { return transcript_; }

  private:
    std::unique_ptr<Service> program_;
    std::string id_;
    std::string transcript_;
};

}  // namespace pontil::test
