#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace pontil {

// The environment of the programs this one starts: its own, less the
// settings it made for itself alone (a bus address that names no bus, a
// drawing setting for its own windows), so a child finds what it would
// have found had this program not started it. Header-only, for the small
// programs that link no kit library.
//
// setForThisProgram() changes the environment, so it runs first thing in
// main, before any other thread exists; everything else only reads and may
// run on any thread after that.
class ChildEnvironment final {
  public:
    // Sets `name` to `value` in this process; its children get the value
    // the variable had before, or none.
    static void setForThisProgram(const std::string& name, const std::string& value) {
        const std::string prefix = name + "=";
        std::optional<std::string> previous;
        if (const char* was = std::getenv(name.c_str())) previous = prefix + was;
        auto& own = settings();
        for (auto it = own.begin(); it != own.end();) {
            if (it->entry.compare(0, prefix.size(), prefix) != 0) {
                ++it;
                continue;
            }
            previous = it->previous;
            it = own.erase(it);
        }
        ::setenv(name.c_str(), value.c_str(), 1);
        own.push_back({prefix + value, std::move(previous)});
    }

    // This process's environment for a child, as "NAME=value" entries.
    static std::vector<std::string> entries() {
        std::vector<std::string> result;
        for (char** at = environ; at && *at; ++at) {
            const std::string entry = *at;
            const Setting* mine = nullptr;
            for (const auto& setting : settings())
                if (setting.entry == entry) mine = &setting;
            if (!mine) {
                result.push_back(entry);
            } else if (mine->previous) {
                result.push_back(*mine->previous);
            }
        }
        return result;
    }

    // entries() as the null-ended list exec and posix_spawn take; the
    // strings live as long as the object.
    ChildEnvironment() : entries_(entries()) {
        for (auto& entry : entries_) pointers_.push_back(entry.data());
        pointers_.push_back(nullptr);
    }
    char** get() { return pointers_.data(); }

  private:
    struct Setting {
        std::string entry;                    // "NAME=value" as set here
        std::optional<std::string> previous;  // the entry it replaced, if any
    };
    // Written only before other threads exist; read-only afterwards, and
    // never destroyed, so a thread still starting a program at exit finds it.
    static std::vector<Setting>& settings() {
        static auto* own = new std::vector<Setting>;
        return *own;
    }

    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

}  // namespace pontil
