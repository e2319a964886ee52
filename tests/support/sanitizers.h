// SPDX-License-Identifier: MIT
// sanitizers.h - whether the tests are built with AddressSanitizer.
//
// AddressSanitizer reserves far more address space than a program uses, so
// a test that runs something under an address-space limit (RLIMIT_AS) must
// leave the limit out, or skip, in such a build. gcc says so with
// __SANITIZE_ADDRESS__, clang with __has_feature(address_sanitizer).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif
#ifndef UNDER_ASAN
#define UNDER_ASAN 0
#endif
