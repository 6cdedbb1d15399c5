#pragma once

// True in the ThreadSanitizer build. There every memory access is instrumented,
// so code runs several times slower and a timing that the chips' data sheets
// bound (a clock pulse under 60 us) is missed far more often; and signal
// handlers run late, outside the call the signal interrupted.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool under_thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool under_thread_sanitizer = true;
#else
inline constexpr bool under_thread_sanitizer = false;
#endif
#else
inline constexpr bool under_thread_sanitizer = false;
#endif

// STATION_ASAN is 1 in the AddressSanitizer build, whichever compiler made it
// (GCC says so with __SANITIZE_ADDRESS__, clang through __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#define STATION_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STATION_ASAN 1
#endif
#endif
#ifndef STATION_ASAN
#define STATION_ASAN 0
#endif
