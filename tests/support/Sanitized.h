#pragma once

// Whether this program was built with AddressSanitizer: g++ says so with a
// macro of its own, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define PONTIL_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PONTIL_TEST_SANITIZED 1
#endif
#endif
#ifndef PONTIL_TEST_SANITIZED
#define PONTIL_TEST_SANITIZED 0
#endif
