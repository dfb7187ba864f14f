#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pontil {

// The labels of message times: a conversation row's short time and a date
// separator's day, by the time's relation to today in one calendar, locale
// and time zone. Not thread-safe (the formatters keep state): the views use
// `user()` on the main thread.
class MessageTime {
  public:
    struct Options {
        // ICU locale and time-zone ids; empty: the user's own.
        std::string locale;
        std::string timeZone;
        // What today is; empty: the system clock.
        std::function<std::chrono::system_clock::time_point()> now;
    };

    explicit MessageTime(Options options = {});
    ~MessageTime();
    MessageTime(const MessageTime&) = delete;
    MessageTime& operator=(const MessageTime&) = delete;

    // The user's calendar, captured at first use and kept for the process.
    static MessageTime& user();

    // Today: the short time ("09:41", "9:41 AM"); yesterday: "Yesterday";
    // otherwise day and abbreviated month in the locale's order, no year.
    // `ms`: milliseconds since 1970, as the phone writes message dates.
    std::string shortLabel(int64_t ms) const;
    // "Today", "Yesterday", or the locale's full date without a time.
    std::string day(int64_t ms) const;
    // Whether two times fall on one calendar day.
    bool sameDay(int64_t a, int64_t b) const;
    // A bubble's tooltip: the abbreviated date with the short time.
    std::string dateAndTime(int64_t ms) const;

  private:
    // Days from the time's local day to today's: 0 today, 1 yesterday.
    int64_t daysAgo(int64_t ms) const;
    int64_t julianDay(int64_t ms) const;

    struct Formats;
    std::unique_ptr<Formats> f_;
    std::function<std::chrono::system_clock::time_point()> now_;
};

}  // namespace pontil
