#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pontil {

// The dates of the phone's photos in one locale and time zone: the month a
// photo falls in, the month's title (ICU's best pattern for a full month
// name and year), and the tile's and viewer's date texts. Dates are
// milliseconds since 1970.
// Immutable once made; its formatters are guarded by its own lock, so any
// thread may use it.
class PhotoCalendar {
  public:
    // `locale` "" is the user's; `zone` "" the host's (TZ, else the system's).
    PhotoCalendar(const std::string& locale, const std::string& zone);
    ~PhotoCalendar();
    PhotoCalendar(const PhotoCalendar&) = delete;
    PhotoCalendar& operator=(const PhotoCalendar&) = delete;

    // The user's, made on first use and kept.
    static std::shared_ptr<const PhotoCalendar> user();

    struct Month {
        int year = 0;
        int month = 0;  // 1 to 12
    };
    Month monthOf(int64_t date) const;
    // "March 2024" in English.
    std::string monthTitle(int64_t date) const;
    // The abbreviated date and short time ("Nov 14, 2023, 10:13 PM").
    std::string shortText(int64_t date) const;
    // The long date and short time ("November 14, 2023 at 10:13 PM").
    std::string longText(int64_t date) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pontil
