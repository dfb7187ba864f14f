#pragma once
// A press made as a window the program brought up appears, without racing
// the program's clock: the program is stopped (SIGSTOP) as soon as the test
// sees the window mapped, so the click and keys the test makes meanwhile
// reach the X server and the window manager before the program has run on
// since the window showed, as on a loaded machine where the program reads a
// click made as its window appeared a while later. The test's own slowness
// (noticing the map late) can still let the window's input guard open
// first; that is checked while the program is stopped, and the window is
// ended and brought up again.

#include <signal.h>

#include <chrono>
#include <functional>
#include <string>

#include "tests/support/PontilProcess.h"

namespace pontil::test {

class StoppedAtMap {
  public:
    struct Steps {
        // Has the device bring the window up; false when it could not.
        std::function<bool()> bringUp;
        // The window's id once it is mapped (viewable); empty until then.
        std::function<std::string()> mapped;
        // Whether its guard had opened before the program was stopped,
        // read while it is stopped: the program's lines from `from` on and
        // the window's. By default, the program logged "open in <title>".
        std::function<bool(const std::string& id, size_t from)> opened;
        // Ends the window for another try, its guard open by then.
        std::function<void(const std::string& id)> end;
    };

    StoppedAtMap(PontilProcess& program, std::string title)
        : program_(program), title_(std::move(title)) {}
    ~StoppedAtMap() { resume(); }
    StoppedAtMap(const StoppedAtMap&) = delete;
    StoppedAtMap& operator=(const StoppedAtMap&) = delete;

    // Brings the window up until it is caught mapped with its guard still
    // closed, `tries` times at most; the program stays stopped then. Empty
    // when caught, otherwise why not.
    std::string bringUp(const Steps& steps, int tries = 4) {
        std::string why;
        for (int attempt = 1; attempt <= tries; ++attempt) {
            const size_t from = program_.lines().size();
            if (!steps.bringUp()) return "the device could not bring the window up";
            if (!waitUntil({&program_}, [&] { return !(window_ = steps.mapped()).empty(); }))
                return "the window '" + title_ + "' never mapped";
            if (::kill(program_.pid(), SIGSTOP) != 0) return "the program cannot be stopped";
            stopped_ = true;
            // What the program wrote before it stopped is in the pipe: read
            // to its end.
            program_.drain(std::chrono::milliseconds(200));
            const bool open = steps.opened ? steps.opened(window_, from) : loggedOpen(from);
            if (!open) return {};
            why = "the guard of '" + title_ + "' opened before the test saw it mapped, " +
                  std::to_string(attempt) + " times";
            resume();
            steps.end(window_);
        }
        return why;
    }

    // Lets the stopped program go on: it reads what was done meanwhile.
    void resume() {
        if (stopped_) ::kill(program_.pid(), SIGCONT);
        stopped_ = false;
    }

    const std::string& window() const { return window_; }

    // Whether the program said, from its `from`th line on, that the guard
    // in the window titled as this one opened.
    bool loggedOpen(size_t from) const {
        const std::string open = "pontil.inputguard: open in " + title_;
        const auto& lines = program_.lines();
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i] == open) return true;
        return false;
    }

  private:
    PontilProcess& program_;
    std::string title_;
    std::string window_;
    bool stopped_ = false;
};

}  // namespace pontil::test
