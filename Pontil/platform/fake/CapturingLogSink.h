#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Pontil/platform/Log.h"

namespace pontil {

// Keeps every line written to it, for tests to read back. Any thread.
class CapturingLogSink final : public LogSink {
  public:
    struct Line {
        std::string category;
        LogLevel level;
        std::string message;
    };

    void write(std::string_view category, LogLevel level, std::string_view message) override {
        std::lock_guard guard(lock_);
        lines_.push_back({std::string(category), level, std::string(message)});
    }

    std::vector<Line> lines() const {
        std::lock_guard guard(lock_);
        return lines_;
    }
    // The messages of one level, in order.
    std::vector<std::string> messages(LogLevel level) const {
        std::vector<std::string> out;
        for (const auto& line : lines())
            if (line.level == level) out.push_back(line.message);
        return out;
    }
    size_t count(const std::string& message) const {
        size_t n = 0;
        for (const auto& line : lines()) n += line.message == message;
        return n;
    }

  private:
    mutable std::mutex lock_;
    std::vector<Line> lines_;
};

}  // namespace pontil
