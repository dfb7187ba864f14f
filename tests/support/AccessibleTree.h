#pragma once
// What a screen reader sees of the programs on a session bus, as
// tests/scripts/accessible_tree.py prints it: one showing element a line,
// tab-separated role, name and box on the screen. Needs the accessibility
// bus (at-spi2-core) and python3-dbus under /usr/bin/python3; the programs
// need QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, as a running screen reader turns
// their bridge on.

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kit/LinkTestSupport.h"

namespace pontil::test {

// One element a screen reader sees, with its box on the screen.
struct AccessibleElement {
    std::string role;
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;

    // Whether it takes room on the screen.
    bool shows() const { return width > 0 && height > 0; }
};

// A name as the reader writes it (backslash, tab and line break escaped)
// back to the name itself.
inline std::string unescapedName(const std::string& field) {
    std::string name;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            name += field[i];
            continue;
        }
        const char next = field[++i];
        name += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return name;
}

// The elements of the reader's lines; a line that is not one (a box it
// could not read) is passed over.
inline std::vector<AccessibleElement> parseAccessibleTree(const std::string& text) {
    std::vector<AccessibleElement> list;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
        if (fields.size() != 6) continue;
        try {
            list.push_back({fields[0], unescapedName(fields[1]), std::stoi(fields[2]),
                            std::stoi(fields[3]), std::stoi(fields[4]), std::stoi(fields[5])});
        } catch (const std::exception&) {
        }
    }
    return list;
}

// What a screen reader sees now on the bus `busSetting` names
// ("DBUS_SESSION_BUS_ADDRESS=...").
// With `focusedOnly`, only the element that has the keyboard's focus.
inline std::vector<AccessibleElement> readAccessibleTree(const std::string& busSetting,
                                                         bool focusedOnly = false) {
    std::vector<std::string> argv = {"env", busSetting, "/usr/bin/python3",
                                     std::string(PONTIL_TEST_SCRIPTS) + "/accessible_tree.py"};
    if (focusedOnly) argv.push_back("--focused");
    ChildProcess reader(argv);
    reader.waitForExit();
    return parseAccessibleTree(reader.transcript());
}

// Presses the showing push button named `name` on the bus `busSetting`
// names as a screen reader does, by its accessible "Press" action; the
// reader's word: "pressed", or why it could not.
inline std::string pressAccessible(const std::string& busSetting, const std::string& name) {
    ChildProcess reader({"env", busSetting, "/usr/bin/python3",
                         std::string(PONTIL_TEST_SCRIPTS) + "/accessible_tree.py", "--press",
                         name});
    reader.waitForExit();
    std::string said = reader.transcript();
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    return said;
}

// One line per element, for failure messages.
inline std::string describe(const std::vector<AccessibleElement>& elements) {
    std::string text;
    for (const auto& e : elements)
        text += e.role + " '" + e.name + "' " + std::to_string(e.x) + "," + std::to_string(e.y) +
                " " + std::to_string(e.width) + "x" + std::to_string(e.height) + "\n";
    return text;
}

// Why the accessibility tree cannot be read here, or empty when it can.
inline std::string accessibilityMissing() {
    if (!std::filesystem::exists("/usr/libexec/at-spi-bus-launcher"))
        return "at-spi2-core (the accessibility bus) is not installed";
    if (std::system("/usr/bin/python3 -c 'import dbus' 2>/dev/null") != 0)
        return "python3-dbus is not installed for /usr/bin/python3";
    return {};
}

}  // namespace pontil::test
