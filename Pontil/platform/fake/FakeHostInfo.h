#pragma once

#include "Pontil/platform/HostInfo.h"

namespace pontil {

// A host with a fixed name and form.
class FakeHostInfo final : public HostInfo {
  public:
    explicit FakeHostInfo(std::optional<std::string> name = "Test Host", bool laptop = false)
        : name_(std::move(name)), laptop_(laptop) {}

    std::optional<std::string> localizedName() const override { return name_; }
    bool isLaptop() const override { return laptop_; }

  private:
    std::optional<std::string> name_;
    bool laptop_;
};

}  // namespace pontil
