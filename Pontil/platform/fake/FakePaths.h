#pragma once

#include "Pontil/platform/Paths.h"

namespace pontil {

// Every folder under one root, usually a test's temporary folder.
class FakePaths final : public Paths {
  public:
    explicit FakePaths(std::filesystem::path root) : root_(std::move(root)) {}

    std::filesystem::path applicationSupport() const override { return root_ / "data/Pontil"; }
    std::filesystem::path caches() const override { return root_ / "cache/Pontil"; }
    std::filesystem::path downloads() const override { return root_ / "Downloads"; }
    std::filesystem::path phoneFiles() const override { return root_ / "data/Pontil/Files"; }

  private:
    std::filesystem::path root_;
};

}  // namespace pontil
