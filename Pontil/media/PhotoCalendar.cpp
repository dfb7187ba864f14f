#include "Pontil/media/PhotoCalendar.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <mutex>

namespace pontil {

struct PhotoCalendar::Impl {
    std::mutex lock;
    std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<icu::DateFormat> month, shortForm, longForm;
};

namespace {

std::string formatDate(icu::DateFormat* form, int64_t date) {
    if (!form) return {};
    icu::UnicodeString out;
    form->format(static_cast<UDate>(date), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

}  // namespace

PhotoCalendar::PhotoCalendar(const std::string& locale, const std::string& zone)
    : impl_(std::make_unique<Impl>()) {
    icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    std::unique_ptr<icu::TimeZone> tz(
        zone.empty() ? icu::TimeZone::detectHostTimeZone()
                     : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    UErrorCode status = U_ZERO_ERROR;
    impl_->calendar.reset(icu::Calendar::createInstance(*tz, where, status));
    if (U_FAILURE(status)) impl_->calendar.reset();

    status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> patterns(
        icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_SUCCESS(status)) {
        auto pattern = patterns->getBestPattern(icu::UnicodeString("MMMMyyyy"), status);
        auto month = std::make_unique<icu::SimpleDateFormat>(pattern, where, status);
        if (U_SUCCESS(status)) {
            month->setTimeZone(*tz);
            impl_->month = std::move(month);
        }
    }
    impl_->shortForm.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium,
                                                                   icu::DateFormat::kShort, where));
    impl_->longForm.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kLong,
                                                                  icu::DateFormat::kShort, where));
    for (auto* form : {impl_->shortForm.get(), impl_->longForm.get()})
        if (form) form->setTimeZone(*tz);
}

PhotoCalendar::~PhotoCalendar() = default;

std::shared_ptr<const PhotoCalendar> PhotoCalendar::user() {
    static const auto shared = std::make_shared<const PhotoCalendar>("", "");
    return shared;
}

PhotoCalendar::Month PhotoCalendar::monthOf(int64_t date) const {
    std::lock_guard guard(impl_->lock);
    // A missing component counts as 0.
    if (!impl_->calendar) return {};
    UErrorCode status = U_ZERO_ERROR;
    impl_->calendar->setTime(static_cast<UDate>(date), status);
    int year = impl_->calendar->get(UCAL_YEAR, status);
    int month = impl_->calendar->get(UCAL_MONTH, status) + 1;
    if (U_FAILURE(status)) return {};
    return {year, month};
}

std::string PhotoCalendar::monthTitle(int64_t date) const {
    std::lock_guard guard(impl_->lock);
    return formatDate(impl_->month.get(), date);
}

std::string PhotoCalendar::shortText(int64_t date) const {
    std::lock_guard guard(impl_->lock);
    return formatDate(impl_->shortForm.get(), date);
}

std::string PhotoCalendar::longText(int64_t date) const {
    std::lock_guard guard(impl_->lock);
    return formatDate(impl_->longForm.get(), date);
}

}  // namespace pontil
