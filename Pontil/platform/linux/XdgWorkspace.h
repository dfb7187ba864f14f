#pragma once

#include <string>

#include "Pontil/platform/Workspace.h"

namespace pontil {

// Opens addresses with xdg-open, started from an argument list (never a
// shell) and left to run on its own; its exit is reaped so no zombie stays.
// Any thread.
class XdgWorkspace final : public Workspace {
  public:
    // `opener` is the program to run with the address as its one argument.
    explicit XdgWorkspace(std::string opener = "xdg-open") : opener_(std::move(opener)) {}
    bool open(const std::string& url) override;

  private:
    const std::string opener_;
};

}  // namespace pontil
