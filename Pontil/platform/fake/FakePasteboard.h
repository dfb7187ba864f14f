#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/platform/Pasteboard.h"

namespace pontil {

// Keeps every string put on it, in order; the last is the clipboard's
// content unless a file or picture came after it. `copy…` stand for another
// program's copy. Every write moves the change count. Any thread.
class FakePasteboard final : public Pasteboard {
  public:
    int64_t changeCount() const override {
        std::lock_guard guard(lock_);
        return count_;
    }
    void setString(const std::string& text) override {
        std::lock_guard guard(lock_);
        clear();
        strings_.push_back(text);
        text_ = text;
    }
    std::optional<std::string> string() const override {
        std::lock_guard guard(lock_);
        return text_;
    }
    // Folders are left out, as the desktop's clipboard does.
    std::vector<std::filesystem::path> files() const override {
        std::lock_guard guard(lock_);
        std::vector<std::filesystem::path> out;
        for (const auto& file : files_)
            if (!std::filesystem::is_directory(file)) out.push_back(file);
        return out;
    }
    std::optional<std::vector<uint8_t>> png() const override {
        std::lock_guard guard(lock_);
        return png_;
    }
    void setFile(const std::filesystem::path& file) override {
        std::lock_guard guard(lock_);
        clear();
        files_ = {file};
    }
    // A picture is anything `decodes` accepts (by default any PNG).
    bool setPicture(const std::filesystem::path& file) override {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        std::lock_guard guard(lock_);
        if (!decodes(bytes)) return false;
        clear();
        files_ = {file};
        png_ = std::move(bytes);
        return true;
    }

    void copyText(const std::string& text) { setString(text); }
    void copyFiles(std::vector<std::filesystem::path> files) {
        std::lock_guard guard(lock_);
        clear();
        files_ = std::move(files);
    }
    void copyPng(std::vector<uint8_t> bytes) {
        std::lock_guard guard(lock_);
        clear();
        png_ = std::move(bytes);
    }
    // A content this program cannot read (rich text alone, say).
    void copyOther() {
        std::lock_guard guard(lock_);
        clear();
    }

    std::vector<std::string> strings() const {
        std::lock_guard guard(lock_);
        return strings_;
    }
    // What the last write named.
    std::vector<std::filesystem::path> namedFiles() const {
        std::lock_guard guard(lock_);
        return files_;
    }

  private:
    static bool decodes(const std::vector<uint8_t>& bytes) {
        static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        return bytes.size() > sizeof kPng && std::equal(kPng, kPng + sizeof kPng, bytes.begin());
    }
    void clear() {
        ++count_;
        text_.reset();
        files_.clear();
        png_.reset();
    }

    mutable std::mutex lock_;
    int64_t count_ = 0;
    std::vector<std::string> strings_;
    std::optional<std::string> text_;
    std::vector<std::filesystem::path> files_;
    std::optional<std::vector<uint8_t>> png_;
};

}  // namespace pontil
