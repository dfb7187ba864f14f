// Decodes arbitrary bytes as JSON; whatever decodes must write a text that
// decodes and writes again to the same text (integral doubles turn into ints
// on the first trip, so values are compared by their written form).
#include <cstdlib>
#include <string_view>

#include "PontilKit/base/JSONValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = pontil::JSONValue::decode(text);
    if (!value) return 0;
    auto written = value->encoded();
    if (!written) return 0;  // an overflowing literal decodes to infinity
    auto again = pontil::JSONValue::decode(*written);
    if (!again || again->encoded() != written) std::abort();
    return 0;
}
