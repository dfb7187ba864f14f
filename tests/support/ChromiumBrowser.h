#pragma once
// Debian's Chromium as the browser road's tests run it: the browser process
// with its output in a file, the test extension's peers (its report
// listener and a line server, tests/scripts/browser_peers.py, inside the
// test's network namespace), and a look for processes left behind.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PontilKit/base/JSONValue.h"
#include "tests/kit/LinkTestSupport.h"
#include "tests/support/Spawn.h"
#include "tests/support/TestFiles.h"

namespace pontil::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The browser, its output kept in a file (it writes a lot; a pipe nobody
// reads would stall it), with a temporary folder of its own for the lock
// folder it leaves there when killed.
class BrowserProcess {
  public:
    BrowserProcess(const std::vector<std::string>& argv, const fs::path& log) {
        const auto env = temporary_.environment();
        pid_ = spawnProgram(argv, {.output = log.string(), .errorsWithOutput = true}, &env);
    }
    ~BrowserProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    // Asks the browser to quit as a desktop does, and waits for it.
    std::optional<int> quit(std::chrono::seconds timeout) {
        if (pid_ <= 0) return std::nullopt;
        ::kill(pid_, SIGTERM);
        for (auto until = std::chrono::steady_clock::now() + timeout;
             std::chrono::steady_clock::now() < until;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

  private:
    ProgramTemporary temporary_;
    pid_t pid_ = -1;
};

// The test's peers: the extension's listener and the line server.
class ExtensionPeers {
  public:
    explicit ExtensionPeers(const std::string& netns)
        : child_({"ip", "netns", "exec", netns, "/usr/bin/python3", "-u",
                  PONTIL_TEST_SCRIPTS "/browser_peers.py"},
                 ChildProcess::Input::pipe) {}

    // The next report of `kind`, skipping others into `skipped`.
    std::optional<JSONObject> next(const std::string& kind, std::chrono::seconds timeout = 60s) {
        auto line = child_.waitForLine(
            [&](const std::string& l) {
                auto v = JSONValue::decode(l);
                auto* o = v ? v->asObject() : nullptr;
                if (!o || !o->count("event")) return false;
                if (o->at("event") == JSONValue(kind)) return true;
                skipped += l + "\n";
                return false;
            },
            timeout);
        if (!line) return std::nullopt;
        return *JSONValue::decode(*line)->asObject();
    }
    void command(const JSONObject& command) { child_.write(*JSONValue(command).encoded() + "\n"); }
    std::string transcript() const { return child_.transcript(); }
    std::string skipped;

  private:
    ChildProcess child_;
};

// Processes whose command line mentions `marker` (the test's own folder).
inline std::vector<std::string> processesMentioning(const std::string& marker) {
    std::vector<std::string> found;
    for (auto& entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline;
        try {
            cmdline = readFile(entry.path() / "cmdline");
        } catch (const std::exception&) {
            continue;  // it ended while we looked
        }
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(marker) != std::string::npos) found.push_back(name + ": " + cmdline);
    }
    return found;
}

}  // namespace pontil::test
