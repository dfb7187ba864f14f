#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pontil {

// The record of unfinished transfers, one JSON file.
// Stand-in until its feature lands: its operations do nothing.
class TransferStore {
  public:
    explicit TransferStore(std::filesystem::path file) : file(std::move(file)) {}
    const std::filesystem::path file;
};

}  // namespace pontil
