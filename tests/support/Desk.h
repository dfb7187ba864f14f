#pragma once
// One computer as a person uses it, for tests of the whole application: its
// own X display and session bus, the program inside a network namespace the
// test made, its windows read the way a screen reader reads them and
// clicked with xdotool. Needs Xvfb, dbus-daemon, gdbus, xdotool, xwd, the
// accessibility bus (at-spi2-core) and python3-dbus.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/PontilProcess.h"
#include "tests/support/SessionBus.h"
#include "tests/support/X11Session.h"

namespace pontil::test {

// One element a screen reader sees, with its box on the screen.
struct Element {
    std::string role;
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
};

// One computer: its own X display, session bus and folders, the program
// inside one of the test's network namespaces, nothing seeded.
struct Desk {
    // Why no desk can be set up here (as root), or empty when one can.
    static std::string missing() {
        for (const char* command : {"Xvfb", "dbus-daemon", "gdbus", "xdotool", "xwd"})
            if (!installed(command)) return std::string(command) + " is not installed";
        if (!std::filesystem::exists("/usr/libexec/at-spi-bus-launcher"))
            return "at-spi2-core (the accessibility bus) is not installed";
        if (std::system("/usr/bin/python3 -c 'import dbus' 2>/dev/null") != 0)
            return "python3-dbus is not installed for /usr/bin/python3";
        return {};
    }

    Desk(const std::filesystem::path& root, const std::string& host, const std::string& netns)
        : folder(root) {
        std::filesystem::create_directories(folder / "bus");
        std::filesystem::create_directories(folder / "a11y");
        bus = std::make_unique<SessionBus>(folder / "bus");
        PontilProcess::Options options;
        options.program = PONTIL_PROGRAM;
        options.netns = netns;
        options.hostName = host;
        options.home = folder / "home";
        // The accessibility bridge on, as a running screen reader turns it on.
        options.environment = {"QT_QPA_PLATFORM=xcb", display.setting(), bus->setting(),
                               "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
        program = std::make_unique<PontilProcess>(options);
    }

    // The accessibility bus the session bus starts on demand keeps its socket
    // in this desk's own runtime folder (not a shared one) and knows the
    // display.
    std::string prepareAccessibility() {
        std::ostringstream call;
        call << bus->setting() << " gdbus call --session -d org.freedesktop.DBus"
             << " -o /org/freedesktop/DBus"
             << " -m org.freedesktop.DBus.UpdateActivationEnvironment \"{'XDG_RUNTIME_DIR': '"
             << (folder / "a11y").string() << "', 'DISPLAY': '" << display.setting().substr(8)
             << "'}\"";
        return output(call.str());
    }

    // What a screen reader sees of the program's showing windows.
    std::vector<Element> elements() const {
        ChildProcess reader({"env", bus->setting(), "/usr/bin/python3",
                             std::string(PONTIL_TEST_SCRIPTS) + "/accessible_tree.py"});
        reader.waitForExit();
        std::vector<Element> list;
        std::istringstream lines(reader.transcript());
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
            if (fields.size() != 6) continue;
            list.push_back({fields[0], fields[1], std::stoi(fields[2]), std::stoi(fields[3]),
                            std::stoi(fields[4]), std::stoi(fields[5])});
        }
        return list;
    }
    std::string describe() const {
        std::string text;
        for (const auto& e : elements())
            text += e.role + " '" + e.name + "' " + std::to_string(e.x) + "," +
                    std::to_string(e.y) + " " + std::to_string(e.width) + "x" +
                    std::to_string(e.height) + "\n";
        return text;
    }

    // A showing button with this name, as the screen is now.
    std::optional<Element> shownButton(const std::string& name) const {
        for (const auto& e : elements())
            if (e.role == "push button" && e.name == name && e.width > 0 && e.height > 0) return e;
        return std::nullopt;
    }
    // The same, waited for.
    std::optional<Element> button(const std::string& name) const {
        std::optional<Element> found;
        waitUntil({program.get()}, [&] { return (found = shownButton(name)).has_value(); });
        return found;
    }

    // The code a showing window reads out (the panel's boxes or the request
    // window's line), waited for; empty if none shows.
    std::string code() const {
        std::string found;
        waitUntil({program.get()}, [&] {
            for (const auto& e : elements())
                for (std::string label : {"Verification code "})
                    if (e.name.rfind(label, 0) == 0) {
                        found = e.name.substr(label.size());
                        return true;
                    }
            return false;
        });
        return found;
    }

    // A user's click in the middle of the element.
    std::string click(const Element& e) const {
        return output(display.env() + " xdotool mousemove --sync " +
                      std::to_string(e.x + e.width / 2) + " " + std::to_string(e.y + e.height / 2) +
                      " click 1");
    }

    // The panel toggled as the desktop's launcher does it: a second program
    // given the URL hands it to the running one.
    bool openPanel() const {
        ChildProcess later({"env", bus->setting(), "QT_QPA_PLATFORM=offscreen",
                            "HOME=" + (folder / "later").string(), PONTIL_PROGRAM,
                            "pontil://open"});
        auto status = later.waitForExit();
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }

    // The whole screen as the user sees it, as an X window dump.
    std::string screenshot(const std::filesystem::path& file) const {
        return output(display.env() + " xwd -root -silent -out " + file.string());
    }

    std::filesystem::path folder;
    XvfbDisplay display{"1024x768x24"};
    std::unique_ptr<SessionBus> bus;
    std::unique_ptr<PontilProcess> program;
};

}  // namespace pontil::test
