#include "Pontil/core/NameOrder.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <memory>

namespace pontil {

std::function<bool(const std::string&, const std::string&)> nameOrder(
    const std::string& localeName) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale =
        localeName.empty() ? icu::Locale::getDefault() : icu::Locale(localeName.c_str());
    std::shared_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_SUCCESS(status)) collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    if (U_FAILURE(status) || !collator) {
        return [](const std::string& a, const std::string& b) { return a < b; };
    }
    return [collator](const std::string& a, const std::string& b) {
        UErrorCode status = U_ZERO_ERROR;
        return collator->compareUTF8(a, b, status) == UCOL_LESS;
    };
}

}  // namespace pontil
