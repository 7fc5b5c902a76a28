// Preloaded before libfaketime by cmake/testclock.sh.  Under a set clock
// whose monotonic clock stays real, libfaketime still moves the end of a
// sleep until a point of the monotonic clock by the clock's offset, so that
// it ends at once or hours late (Python's time.sleep and its timed waits
// sleep that way); such sleeps go to the kernel as they are, the others to
// libfaketime.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

extern "C" int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request,
                               struct timespec* remain) {
    if (clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW || clock == CLOCK_BOOTTIME) {
        // The call's own result: an error number, not -1 and errno.
        long r = syscall(SYS_clock_nanosleep, clock, flags, request, remain);
        return r == 0 ? 0 : errno;
    }
    using Sleep = int (*)(clockid_t, int, const struct timespec*, struct timespec*);
    static Sleep next = reinterpret_cast<Sleep>(dlsym(RTLD_NEXT, "clock_nanosleep"));
    return next ? next(clock, flags, request, remain) : ENOSYS;
}
