#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace pontil {

enum class LogLevel { debug, info, error };

// Where log lines go. The program writes them to stderr (journald picks
// them up there); tests capture them. Called from any thread at once, so an
// implementation guards its own state.
class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void write(std::string_view category, LogLevel level, std::string_view message) = 0;
};

// Writes "pontil[category] level: message" lines to stderr.
class StderrLogSink final : public LogSink {
  public:
    void write(std::string_view category, LogLevel level, std::string_view message) override;
};

// A named log category, like the unified log's "link" or "login". Cheap to
// copy; any thread. Without a sink of its own it writes to the process-wide
// one, stderr unless replaced.
class Log {
  public:
    explicit Log(std::string category, std::shared_ptr<LogSink> sink = nullptr);

    void debug(std::string_view message) const { write(LogLevel::debug, message); }
    void info(std::string_view message) const { write(LogLevel::info, message); }
    void error(std::string_view message) const { write(LogLevel::error, message); }

    const std::string& category() const { return category_; }

    // The sink of every Log made without one.
    static std::shared_ptr<LogSink> processSink();
    static void setProcessSink(std::shared_ptr<LogSink> sink);

  private:
    void write(LogLevel level, std::string_view message) const;

    std::string category_;
    std::shared_ptr<LogSink> sink_;
};

std::string_view levelName(LogLevel level);

}  // namespace pontil
