#pragma once

#include <optional>
#include <string>

namespace pontil {

// What other devices are told about this computer: its name and whether it
// is portable. Read once when the identity is formed.
class HostInfo {
  public:
    virtual ~HostInfo() = default;

    // The name the user gave this computer (the pretty host name), else the
    // system host name; nothing when the system has neither.
    virtual std::optional<std::string> localizedName() const = 0;
    // True for a laptop, notebook, convertible and the like.
    virtual bool isLaptop() const = 0;
};

}  // namespace pontil
