#pragma once
// Which sanitizer this build runs under, asked so that GCC (which defines
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__) and clang (which answers
// __has_feature instead) give the same answer.

#if defined(__SANITIZE_ADDRESS__)
#define MIVO_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIVO_UNDER_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define MIVO_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MIVO_UNDER_TSAN 1
#endif
#endif
