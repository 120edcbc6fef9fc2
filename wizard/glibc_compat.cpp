// What Qt, compiled against the build root's C library, would otherwise import
// in versions newer than the oldest supported systems have: the wizard links
// with --wrap for each, and these forward to the versions of the
// architecture's first glibc (2.2.5 on x86-64, 2.17 on arm64), or to the kernel.
#include "glibc_compat.h"

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__aarch64__)
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace {

// Without the C library's function: each thread's destructors in a list under a
// thread-specific key, run as the thread ends (the main thread's at exit), newest first.
struct ThreadExit {
    void (*destructor)(void *);
    void *object;
    ThreadExit *next;
};
pthread_key_t threadExitKey;
pthread_once_t threadExitKeyMade = PTHREAD_ONCE_INIT;

void runThreadExits(void *first)
{
    for (auto *entry = static_cast<ThreadExit *>(first); entry != nullptr;) {
        ThreadExit *const next = entry->next;
        entry->destructor(entry->object);
        delete entry;
        entry = next;
    }
}

void runMainThreadExits()
{
    void *const first = pthread_getspecific(threadExitKey);
    pthread_setspecific(threadExitKey, nullptr);
    runThreadExits(first);
}

void makeThreadExitKey()
{
    pthread_key_create(&threadExitKey, runThreadExits);
    std::atexit(runMainThreadExits);
}

} // namespace
#endif

extern "C" {

// glibc 2.29 gave these new versions (without the old error handling);
// the results are the same for the values the wizard passes.
#if defined(__aarch64__)
#define FIRST_GLIBC "GLIBC_2.17"
#else
#define FIRST_GLIBC "GLIBC_2.2.5"
#endif
double first_glibc_log(double value);
double first_glibc_pow(double base, double exponent);
__asm__(".symver first_glibc_log,log@" FIRST_GLIBC);
__asm__(".symver first_glibc_pow,pow@" FIRST_GLIBC);

double __wrap_log(double value) // NOLINT(bugprone-reserved-identifier): the linker's name
{
    return first_glibc_log(value);
}

double __wrap_pow(double base, double exponent) // NOLINT(bugprone-reserved-identifier)
{
    return first_glibc_pow(base, exponent);
}

// statx came with glibc 2.28. Qt falls back to stat() when the kernel says ENOSYS.
int __wrap_statx(int directory, const char *path, int flags, unsigned int mask, // NOLINT(bugprone-reserved-identifier)
                 struct statx *buffer)
{
#ifdef SYS_statx
    return int(syscall(SYS_statx, directory, path, flags, mask, buffer));
#else
    errno = ENOSYS;
    return -1;
#endif
}

#if defined(__aarch64__)
int __wrap___cxa_thread_atexit_impl(void (*destructor)(void *), void *object, // NOLINT(bugprone-reserved-identifier)
                                    void *library)
{
    using Register = int (*)(void (*)(void *), void *, void *);
    static const auto glibcRegister = reinterpret_cast<Register>(dlsym(RTLD_DEFAULT, "__cxa_thread_atexit_impl"));
    if (glibcRegister != nullptr)
        return glibcRegister(destructor, object, library);
    pthread_once(&threadExitKeyMade, makeThreadExitKey);
    auto *const entry = new (std::nothrow)
        ThreadExit{destructor, object, static_cast<ThreadExit *>(pthread_getspecific(threadExitKey))};
    if (entry == nullptr)
        return -1;
    pthread_setspecific(threadExitKey, entry);
    return 0;
}
#endif
}
