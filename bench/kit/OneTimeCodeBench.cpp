// The one-time-code finder runs on every notification that is not silent;
// its patterns are compiled once per process. The baseline compiles the same
// three patterns for every message, which is what the finder avoids.
#include <benchmark/benchmark.h>
#include <unicode/regex.h>

#include <memory>

#include "PontilKit/messages/OneTimeCode.h"

namespace {

constexpr const char* kTitle = "Bank";
constexpr const char* kText =
    "Your OTP is 4821. Valid for 10 min. Do not share it. Total $4500, ref 77812";

void BM_OneTimeCodeFind(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(pontil::OneTimeCode::find(kTitle, kText));
}
BENCHMARK(BM_OneTimeCodeFind);

void BM_BaselineCompilePatternsPerMessage(benchmark::State& state) {
    const char16_t* sources[] = {
        u"(?<![\\w+\\-])(\\d{3})[ \\-](\\d{3})(?![\\w\\-]|[ \\-]\\d)",
        u"(?<![\\w+])(\\d{4,8})(?!\\w)",
        u"(?i:code)(?:\\s+is)?\\s*[:\\-]?\\s*([A-Za-z0-9]{4,10})\\b",
    };
    for (auto _ : state) {
        for (const char16_t* source : sources) {
            UParseError where;
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexPattern> p(
                icu::RegexPattern::compile(icu::UnicodeString(source), 0, where, status));
            benchmark::DoNotOptimize(p.get());
        }
        benchmark::DoNotOptimize(pontil::OneTimeCode::find(kTitle, kText));
    }
}
BENCHMARK(BM_BaselineCompilePatternsPerMessage);

}  // namespace
