#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Pontil/platform/Workspace.h"

namespace pontil {

// Remembers every address it was asked to open and every file it was asked
// to open or reveal, in order, and counts the network settings' opens. A file opens unless
// `failOpens` is set; its completion runs at once. Any thread.
class FakeWorkspace final : public Workspace {
  public:
    bool open(const std::string& url) override {
        std::lock_guard guard(lock_);
        opened_.push_back(url);
        return true;
    }
    void openFile(const std::filesystem::path& file,
                  std::function<void(bool opened)> done) override {
        bool fails = false;
        {
            std::lock_guard guard(lock_);
            openedFiles_.push_back(file);
            fails = failOpens_;
        }
        done(!fails);
    }
    void reveal(const std::filesystem::path& file) override {
        std::lock_guard guard(lock_);
        revealed_.push_back(file);
    }

    bool openNetworkSettings() override {
        std::lock_guard guard(lock_);
        ++networkSettingsOpens_;
        return true;
    }

    void failOpens(bool fail) {
        std::lock_guard guard(lock_);
        failOpens_ = fail;
    }
    std::vector<std::string> opened() const {
        std::lock_guard guard(lock_);
        return opened_;
    }
    std::vector<std::filesystem::path> openedFiles() const {
        std::lock_guard guard(lock_);
        return openedFiles_;
    }
    std::vector<std::filesystem::path> revealed() const {
        std::lock_guard guard(lock_);
        return revealed_;
    }

    int networkSettingsOpens() const {
        std::lock_guard guard(lock_);
        return networkSettingsOpens_;
    }

  private:
    mutable std::mutex lock_;
    bool failOpens_ = false;
    std::vector<std::string> opened_;
    std::vector<std::filesystem::path> openedFiles_;
    std::vector<std::filesystem::path> revealed_;
    int networkSettingsOpens_ = 0;
};

}  // namespace pontil
