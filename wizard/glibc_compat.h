#pragma once

// Linked into the wizard that brings its own Qt, with -Wl,--wrap=log,--wrap=pow,--wrap=statx:
// Qt's calls reach the C library versions that Ubuntu 18.04's glibc 2.27 already has.

struct statx;

extern "C" {
double __wrap_log(double value);                                                // NOLINT(bugprone-reserved-identifier)
double __wrap_pow(double base, double exponent);                                // NOLINT(bugprone-reserved-identifier)
int __wrap_statx(int directory, const char *path, int flags, unsigned int mask, // NOLINT(bugprone-reserved-identifier)
                 struct statx *buffer);
#if defined(__aarch64__)
// And on arm64 (whose first glibc is 2.17), with --wrap=__cxa_thread_atexit_impl: the C++
// runtime's thread_local destructors, registered with glibc 2.18's function where it exists.
int __wrap___cxa_thread_atexit_impl(void (*destructor)(void *), void *object, // NOLINT(bugprone-reserved-identifier)
                                    void *library);
#endif
}
