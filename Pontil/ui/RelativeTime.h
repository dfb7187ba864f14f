#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace pontil {

// "How long ago" in the user's language: ICU's relative date-time wording in
// the short style, in the largest whole unit that fits ("5 min. ago",
// "in 2 days"). Made for one locale; `text` is const and reads nothing else.
class RelativeDateFormatter {
  public:
    explicit RelativeDateFormatter(const char* locale);
    ~RelativeDateFormatter();
    RelativeDateFormatter(const RelativeDateFormatter&) = delete;
    RelativeDateFormatter& operator=(const RelativeDateFormatter&) = delete;

    // `seconds` is date minus now: negative for the past, positive for the
    // future. Empty when ICU has no data for the locale.
    std::string text(double seconds) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The shared relative-time text of the panel and the windows: "just now"
// within 45 seconds (a date in the future included), otherwise the shared
// formatter's wording. The formatter is costly to make, so one is made on
// first use for the default locale and kept. Main thread only.
class RelativeTime {
  public:
    using Date = std::chrono::system_clock::time_point;

    static constexpr std::chrono::seconds kJustNow{45};

    static std::string text(Date date, Date now);
    static const RelativeDateFormatter& formatter();
};

}  // namespace pontil
