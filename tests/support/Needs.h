#pragma once

// What a test needs of the machine: root, network namespaces, programs such
// as gmediarender, Chromium, curl or Xvfb. Without it the test skips and says
// why; under PONTIL_STRICT=1 (scripts/test.sh sets it) the same test fails
// with that reason instead, so a package dropped from scripts/packages.txt
// cannot turn a suite green by skipping it.
//
//   if (!onPath("gmediarender")) PONTIL_SKIP() << "gmediarender is not installed";
//
// Use it wherever GTEST_SKIP() would stand for something missing from the
// machine; keep GTEST_SKIP() for skips that are no fault of the machine.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace pontil::test {

inline bool strictEnvironment() {
    const char* strict = std::getenv("PONTIL_STRICT");
    return strict && std::strcmp(strict, "1") == 0;
}

}  // namespace pontil::test

// A statement like GTEST_SKIP(): returns from the test body or fixture hook.
#define PONTIL_SKIP()                                                                        \
    return GTEST_MESSAGE_(::pontil::test::strictEnvironment()                                \
                              ? "missing from this machine (PONTIL_STRICT=0 lets it skip): " \
                              : "",                                                          \
                          ::pontil::test::strictEnvironment()                                \
                              ? ::testing::TestPartResult::kFatalFailure                     \
                              : ::testing::TestPartResult::kSkip)
