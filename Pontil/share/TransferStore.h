#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pontil {

// The record of unfinished transfers, one JSON file.
// Stand-in until its feature lands: its operations do nothing.
class TransferStore {
  public:
    // An outgoing transfer that may resume.
    struct Offered {
        std::string path;
        std::string deviceId;
        std::string deviceName;
        std::chrono::system_clock::time_point expires;
        friend bool operator==(const Offered&, const Offered&) = default;
    };
    // An incoming transfer cut short; `file` holds the bytes received so far.
    struct Partial {
        std::filesystem::path file;
        std::chrono::system_clock::time_point expires;
    };

    explicit TransferStore(std::filesystem::path file) : file(std::move(file)) {}
    virtual ~TransferStore() = default;
    const std::filesystem::path file;

    // Removes the records that expired before `now`; the partial ones removed.
    virtual std::vector<Partial> removeExpired(std::chrono::system_clock::time_point /*now*/) {
        return {};
    }
    // Sets or clears the offered record of a transfer.
    virtual void setOffered(const std::string& /*id*/, const std::optional<Offered>& /*offered*/) {}
};

}  // namespace pontil
