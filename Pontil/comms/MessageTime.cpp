#include "Pontil/comms/MessageTime.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace pontil {

struct MessageTime::Formats {
    std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<icu::DateFormat> time;
    std::unique_ptr<icu::DateFormat> dayMonth;
    std::unique_ptr<icu::DateFormat> fullDate;
    std::unique_ptr<icu::DateFormat> dateTime;

    static std::string format(const std::unique_ptr<icu::DateFormat>& format, int64_t ms) {
        if (!format) return {};
        icu::UnicodeString text;
        format->format(UDate(double(ms)), text);
        std::string out;
        text.toUTF8String(out);
        return out;
    }
};

MessageTime::MessageTime(Options options) : f_(std::make_unique<Formats>()) {
    now_ = options.now ? std::move(options.now) : [] { return std::chrono::system_clock::now(); };
    const icu::Locale locale = options.locale.empty()
                                   ? icu::Locale::getDefault()
                                   : icu::Locale::createCanonical(options.locale.c_str());
    icu::TimeZone* zone =
        options.timeZone.empty()
            ? icu::TimeZone::createDefault()
            : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(options.timeZone));
    UErrorCode status = U_ZERO_ERROR;
    f_->calendar.reset(icu::Calendar::createInstance(zone, locale, status));
    if (U_FAILURE(status) || !f_->calendar) {
        status = U_ZERO_ERROR;
        f_->calendar.reset(icu::Calendar::createInstance(locale, status));
    }
    auto inCalendar = [this](icu::DateFormat* format) {
        std::unique_ptr<icu::DateFormat> owned(format);
        if (owned) owned->setCalendar(*f_->calendar);
        return owned;
    };
    f_->time = inCalendar(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    f_->fullDate = inCalendar(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale));
    f_->dateTime = inCalendar(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> patterns(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    icu::UnicodeString pattern("d MMM");
    if (U_SUCCESS(status)) {
        icu::UnicodeString best = patterns->getBestPattern(icu::UnicodeString("dMMM"), status);
        if (U_SUCCESS(status)) pattern = best;
    }
    status = U_ZERO_ERROR;
    auto dayMonth = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    f_->dayMonth = inCalendar(U_SUCCESS(status) ? dayMonth.release() : nullptr);
}

MessageTime::~MessageTime() = default;

MessageTime& MessageTime::user() {
    static MessageTime shared;
    return shared;
}

int64_t MessageTime::julianDay(int64_t ms) const {
    UErrorCode status = U_ZERO_ERROR;
    f_->calendar->setTime(double(ms), status);
    return int64_t(f_->calendar->get(UCAL_JULIAN_DAY, status));
}

int64_t MessageTime::daysAgo(int64_t ms) const {
    const auto today =
        std::chrono::duration_cast<std::chrono::milliseconds>(now_().time_since_epoch()).count();
    return julianDay(today) - julianDay(ms);
}

bool MessageTime::sameDay(int64_t a, int64_t b) const {
    return julianDay(a) == julianDay(b);
}

std::string MessageTime::dateAndTime(int64_t ms) const {
    return f_->format(f_->dateTime, ms);
}

std::string MessageTime::shortLabel(int64_t ms) const {
    const int64_t ago = daysAgo(ms);
    if (ago == 0) return f_->format(f_->time, ms);
    if (ago == 1) return "Yesterday";
    return f_->format(f_->dayMonth, ms);
}

std::string MessageTime::day(int64_t ms) const {
    const int64_t ago = daysAgo(ms);
    if (ago == 0) return "Today";
    if (ago == 1) return "Yesterday";
    return f_->format(f_->fullDate, ms);
}

}  // namespace pontil
