#pragma once
// A press made as a window the program brought up appears, without racing
// the program's clock: the program is stopped (SIGSTOP) as soon as the test
// sees the window mapped, and the click and keys the test makes then reach
// the X server and the window manager before the program has run on since
// the window showed, as on a loaded machine where the program reads a click
// made as its window appeared a while later. The test can still be too slow:
// it noticed the map late and the window's input guard had opened, or the
// guard's time was up by the program's clock before the program, let go,
// read the press. Such a try is undone (the window ended) and made again.

#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/PontilProcess.h"

namespace pontil::test {

class StoppedAtMap {
  public:
    using Clock = std::chrono::steady_clock;

    struct Steps {
        // Has the device bring the window up; false when it could not.
        std::function<bool()> bringUp;
        // The window's id once it is mapped (viewable); empty until then.
        std::function<std::string()> mapped;
        // Whether its guard had opened before the program was stopped,
        // read while it is stopped: the program's lines from `from` on and
        // the window's. By default, the program logged "open in <title>".
        std::function<bool(const std::string& id, size_t from)> opened;
        // What the user does as the window appears (a click), the program
        // stopped.
        std::function<void(const std::string& id)> act;
        // Ends the window for another try, its guard open by then.
        std::function<void(const std::string& id)> end;
    };

    // A guard counts its time from the window's first frame, after it
    // mapped, so from no earlier than the test's last look that did not
    // find it. Let go within this much of that look, the program reads the
    // press before that time is up by its own clock, with room to spare.
    static constexpr std::chrono::milliseconds kInTime{500};

    StoppedAtMap(PontilProcess& program, std::string title)
        : program_(program), title_(std::move(title)) {}
    ~StoppedAtMap() { resume(); }
    StoppedAtMap(const StoppedAtMap&) = delete;
    StoppedAtMap& operator=(const StoppedAtMap&) = delete;

    // Brings the window up, catches it mapped with its guard closed and acts,
    // `tries` times at most, until it was all done in time; the program is
    // let go after each. Empty when done, otherwise why not.
    // `readLate`: the program stays stopped that long after the act, so
    // that its guard's time is up by its own clock when it reads the press,
    // as a busy program reads it.
    std::string run(const Steps& steps, int tries = 5,
                    std::chrono::milliseconds readLate = std::chrono::milliseconds(0)) {
        std::string why;
        for (int attempt = 1; attempt <= tries; ++attempt) {
            const size_t from = program_.lines().size();
            auto unseen = Clock::now();
            if (!steps.bringUp()) return "the device could not bring the window up";
            const auto deadline = unseen + std::chrono::seconds(60);
            for (;;) {
                const auto look = Clock::now();
                if (!(window_ = steps.mapped()).empty()) break;
                if (look > deadline) return "the window '" + title_ + "' never mapped";
                unseen = look;
                program_.drain(std::chrono::milliseconds(5));
            }
            if (::kill(program_.pid(), SIGSTOP) != 0) return "the program cannot be stopped";
            stopped_ = true;
            // What the program wrote before it stopped is in the pipe.
            program_.drain(std::chrono::milliseconds(20));
            const bool open = steps.opened ? steps.opened(window_, from) : loggedOpen(from);
            if (!open) steps.act(window_);
            const auto held = Clock::now() - unseen;
            if (!open && readLate.count() > 0) {
                std::this_thread::sleep_for(readLate);
                resume();
                caught_ = "caught on try " + std::to_string(attempt) + ", read " +
                          std::to_string(readLate.count()) + " ms late";
                return {};
            }
            resume();
            caught_ = "caught on try " + std::to_string(attempt) + ", let go " +
                      std::to_string(
                          std::chrono::duration_cast<std::chrono::milliseconds>(held).count()) +
                      " ms after the test last saw no window";
            // Late every time: the last try stands, as on a machine that
            // slow, a guard that times the press by the X server's clock
            // still drops it.
            if (!open && (held < kInTime || attempt == tries)) return {};
            if (open) why = "the guard of '" + title_ + "' had opened when the test saw it mapped";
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
    // How the window was caught, for a failure to say.
    const std::string& caught() const { return caught_; }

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
    std::string caught_;
    bool stopped_ = false;
};

}  // namespace pontil::test
