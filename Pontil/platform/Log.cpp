#include "Pontil/platform/Log.h"

#include <cstdio>
#include <mutex>

namespace pontil {

namespace {

std::mutex& processLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<LogSink>& processSinkSlot() {
    static std::shared_ptr<LogSink> sink = std::make_shared<StderrLogSink>();
    return sink;
}

}  // namespace

std::string_view levelName(LogLevel level) {
    switch (level) {
        case LogLevel::debug:
            return "debug";
        case LogLevel::info:
            return "info";
        case LogLevel::error:
            return "error";
    }
    return "info";
}

void StderrLogSink::write(std::string_view category, LogLevel level, std::string_view message) {
    // One fprintf per line keeps lines from different threads whole.
    std::fprintf(stderr, "pontil[%.*s] %.*s: %.*s\n", int(category.size()), category.data(),
                 int(levelName(level).size()), levelName(level).data(), int(message.size()),
                 message.data());
}

Log::Log(std::string category, std::shared_ptr<LogSink> sink)
    : category_(std::move(category)), sink_(std::move(sink)) {}

std::shared_ptr<LogSink> Log::processSink() {
    std::lock_guard guard(processLock());
    return processSinkSlot();
}

void Log::setProcessSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard guard(processLock());
    processSinkSlot() = sink ? std::move(sink) : std::make_shared<StderrLogSink>();
}

void Log::write(LogLevel level, std::string_view message) const {
    auto sink = sink_ ? sink_ : processSink();
    sink->write(category_, level, message);
}

}  // namespace pontil
