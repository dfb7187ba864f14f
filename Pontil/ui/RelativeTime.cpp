#include "Pontil/ui/RelativeTime.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>

namespace pontil {

namespace {

struct UnitSpan {
    double seconds;
    URelativeDateTimeUnit unit;
};

// Largest first; the first unit the interval reaches is the one shown.
constexpr UnitSpan kUnits[] = {
    {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH},
    {7.0 * 86400, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
    {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
};

}  // namespace

struct RelativeDateFormatter::Impl {
    std::unique_ptr<icu::RelativeDateTimeFormatter> icu;
};

RelativeDateFormatter::RelativeDateFormatter(const char* locale) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::RelativeDateTimeFormatter>(
        icu::Locale(locale), nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_SUCCESS(status)) impl_->icu = std::move(formatter);
}

RelativeDateFormatter::~RelativeDateFormatter() = default;

std::string RelativeDateFormatter::text(double seconds) const {
    if (!impl_->icu) return {};
    const double magnitude = std::fabs(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    double count = std::floor(magnitude);
    for (const UnitSpan& span : kUnits) {
        if (magnitude >= span.seconds) {
            unit = span.unit;
            count = std::floor(magnitude / span.seconds);
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    impl_->icu->formatNumeric(seconds < 0 ? -count : count, unit, out, status);
    if (U_FAILURE(status)) return {};
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

const RelativeDateFormatter& RelativeTime::formatter() {
    // Made once, thread-safely, on first use; never freed, so late callers at
    // exit still find it.
    static const RelativeDateFormatter* shared =
        new RelativeDateFormatter(icu::Locale::getDefault().getName());
    return *shared;
}

std::string RelativeTime::text(Date date, Date now) {
    if (now - date < kJustNow) return "just now";
    const double seconds = std::chrono::duration<double>(date - now).count();
    return formatter().text(seconds);
}

}  // namespace pontil
