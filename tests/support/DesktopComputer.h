#pragma once
// One computer as a person uses it, for tests of the whole application: an
// Xfce desktop of its own (XfceDesktop: X display, session bus, window
// manager, panel with its tray) and the program on it, inside a network
// namespace the test made; its windows read the way a screen reader reads
// them and clicked with xdotool.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/AccessibleTree.h"
#include "tests/support/Needs.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/XfceDesktop.h"

namespace pontil::test {

// Whether the input guard in `program`'s window titled `title` (or, in a
// window that holds several, "<title> for <label>") lets clicks and keys
// through, by the program's last word on it.
inline bool guardOpenIn(const PontilProcess& program, const std::string& title) {
    const std::string open = "pontil.inputguard: open in " + title;
    const std::string closed = "pontil.inputguard: closed in " + title;
    const auto& lines = program.lines();
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (*line == open) return true;
        if (*line == closed) return false;
    }
    return false;
}

struct DesktopComputer {
    // Why no such computer can be set up here (as root), or empty when one
    // can.
    static std::string missing() {
        if (auto tool = XfceDesktop::missing(); !tool.empty()) return tool + " is not installed";
        return accessibilityMissing();
    }

    // The desktop in `root`/desktop, looking as `look` says; the program, not
    // yet started, with `environment` added to its own, with its home in `root`/home
    // and `smallDisks` as PontilProcess::Options has them. See
    // XfceDesktop::error() for whether the desktop came up.
    DesktopComputer(const std::filesystem::path& root, const std::string& host,
                    const std::string& netns, XfceDesktop::Options look = {},
                    const std::vector<std::string>& environment = {},
                    std::vector<std::pair<std::filesystem::path, int64_t>> smallDisks = {})
        : folder(root), desktop(std::make_unique<XfceDesktop>(root / "desktop", look)) {
        if (!desktop->error().empty()) return;
        PontilProcess::Options options;
        options.program = PONTIL_PROGRAM;
        options.netns = netns;
        options.hostName = host;
        options.home = folder / "home";
        // The accessibility bridge on, as a running screen reader turns it on.
        // It says when an input guard opens or closes (guardOpen).
        options.environment = {"QT_QPA_PLATFORM=xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                               "QT_LOGGING_RULES=pontil.inputguard.debug=true"};
        for (const auto& setting : desktop->programSettings())
            options.environment.push_back(setting);
        options.environment.insert(options.environment.end(), environment.begin(),
                                   environment.end());
        options.smallDisks = std::move(smallDisks);
        program = std::make_unique<PontilProcess>(options);
    }

    // The showing elements with this name, any role, as the screen is now.
    std::vector<AccessibleElement> named(const std::string& name) const {
        return desktop->shown("", name);
    }
    // A showing button with this name, as the screen is now.
    std::optional<AccessibleElement> shownButton(const std::string& name) const {
        auto found = desktop->shown("push button", name);
        return found.empty() ? std::nullopt : std::optional(found.front());
    }
    // The same, waited for.
    std::optional<AccessibleElement> button(const std::string& name) const {
        std::optional<AccessibleElement> found;
        waitUntil({program.get()}, [&] { return (found = shownButton(name)).has_value(); });
        return found;
    }

    // The code a showing window reads out (the panel's boxes or the request
    // window's), waited for; empty if none shows.
    std::string code() const {
        const std::string label = "Verification code ";
        std::string found;
        waitUntil({program.get()}, [&] {
            for (const auto& e : desktop->elements())
                if (e.name.rfind(label, 0) == 0) {
                    found = e.name.substr(label.size());
                    return true;
                }
            return false;
        });
        return found;
    }

    std::string click(const AccessibleElement& e) const { return desktop->click(e); }
    // Whether the input guard in the window titled `title` lets clicks and
    // keys through, by the program's last word on it.
    bool guardOpen(const std::string& title) const { return guardOpenIn(*program, title); }
    // A click on a prompt a device brought up, as a person makes it: the
    // prompt takes no click until it has been on screen a moment (its input
    // guard, in the window titled `title`), so the person reads it first,
    // then finds the control where it is now and clicks once. A window still
    // settling (fitted to a video, placed by the window manager) closes its
    // guard again on each change and moves its controls, so the control is
    // looked up only once the guard is open, and again when the guard closed
    // while it was looked up. `find` answers the control as the screen is
    // now, or nothing while it does not show. False when the guard never
    // opened with the control showing.
    bool clickOnceOpen(const std::string& title,
                       const std::function<std::optional<AccessibleElement>()>& find,
                       std::chrono::seconds deadline = std::chrono::seconds(60)) const {
        const std::string closed = "pontil.inputguard: closed in " + title;
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !test::waitUntil(
                                         {program.get()}, [&] { return guardOpen(title); }, left))
                return false;
            const size_t from = program->lines().size();
            const auto found = find();
            program->drain(std::chrono::milliseconds(0));
            const auto& lines = program->lines();
            if (found &&
                std::find(lines.begin() + ptrdiff_t(from), lines.end(), closed) == lines.end()) {
                click(*found);
                return true;
            }
            program->drain(std::chrono::milliseconds(100));
        }
    }
    // The same for the showing button with this name.
    bool clickOnceOpen(const std::string& name, const std::string& title,
                       std::chrono::seconds deadline = std::chrono::seconds(60)) const {
        return clickOnceOpen(
            title, [&] { return shownButton(name); }, deadline);
    }
    std::string describe() const { return desktop->describe(); }

    // The panel toggled as the desktop's launcher does it: a second program
    // given the URL hands it to the running one.
    bool openPanel() const {
        ChildProcess later({"env", desktop->bus().setting(), "QT_QPA_PLATFORM=offscreen",
                            "HOME=" + (folder / "later").string(), PONTIL_PROGRAM,
                            "pontil://open"});
        auto status = later.waitForExit();
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }

    std::filesystem::path folder;
    // Declared before the program, so the program ends first.
    std::unique_ptr<XfceDesktop> desktop;
    std::unique_ptr<PontilProcess> program;
};

}  // namespace pontil::test

// Root, what a DesktopComputer needs and the test's network namespaces
// (test::NetworkNamespaces), or a skip saying what is missing.
#define PONTIL_NEED_DESKTOP_COMPUTERS(namespaces)                                          \
    do {                                                                                   \
        if (::geteuid() != 0) PONTIL_SKIP() << "network namespaces need root";             \
        if (auto missing = ::pontil::test::DesktopComputer::missing(); !missing.empty())   \
            PONTIL_SKIP() << missing;                                                      \
        if (!(namespaces).error().empty())                                                 \
            PONTIL_SKIP() << "cannot create network namespaces: " << (namespaces).error(); \
    } while (0)
