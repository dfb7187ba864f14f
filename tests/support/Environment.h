#pragma once
// Environment variables a test changes for itself, given back when it ends,
// so a later case in the same process (a repeated round, a whole-program
// run) starts from the environment the program was given.

#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

namespace pontil::test {

// Sets and clears variables of this process; the destructor gives each the
// value it had before its first change here, or removes it again.
class EnvironmentChanges {
  public:
    EnvironmentChanges() = default;
    EnvironmentChanges(const EnvironmentChanges&) = delete;
    EnvironmentChanges& operator=(const EnvironmentChanges&) = delete;
    ~EnvironmentChanges() {
        for (const auto& [name, was] : before_) {
            if (was)
                ::setenv(name.c_str(), was->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    // `keep`: leave a value already there as it is.
    void set(const std::string& name, const std::string& value, bool keep = false) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), keep ? 0 : 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }

  private:
    void remember(const std::string& name) {
        if (before_.count(name)) return;
        const char* was = ::getenv(name.c_str());
        before_[name] = was ? std::optional<std::string>(was) : std::nullopt;
    }

    std::map<std::string, std::optional<std::string>> before_;
};

}  // namespace pontil::test
