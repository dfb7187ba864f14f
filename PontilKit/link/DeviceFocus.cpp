#include "PontilKit/link/DeviceFocus.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace pontil {

namespace {

std::string composed(const std::string& s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return s;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(s);
    if (nfc->isNormalized(text, status) && U_SUCCESS(status)) return s;
    status = U_ZERO_ERROR;
    icu::UnicodeString normal = nfc->normalize(text, status);
    if (U_FAILURE(status)) return s;
    std::string out;
    normal.toUTF8String(out);
    return out;
}

}  // namespace

int compareCanonical(const std::string& a, const std::string& b) {
    // UTF-8 byte order is scalar order.
    return composed(a).compare(composed(b));
}

}  // namespace pontil
