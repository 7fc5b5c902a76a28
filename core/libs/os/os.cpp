#include "os/os.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <mutex>
#include <vector>

extern char** environ;

// ---------------------------------------------------------------- errors

int OSErrorGet() {
    return errno;
}

void OSErrorSet(int code) {
    errno = code;
}

void OSErrorGetName(int code, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    char text[256];
    const char* msg = strerror_r(code, text, sizeof(text));
    std::snprintf(buffer, size, "%s", msg);
    char* cut = std::strrchr(buffer, '\r');
    if (cut == nullptr) cut = std::strrchr(buffer, '\n');
    if (cut != nullptr) *cut = '\0';
}

// ---------------------------------------------------------------- time helpers

namespace {

timespec deadline_after(uint32_t milliseconds) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += milliseconds / 1000;
    ts.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

} // namespace

// ---------------------------------------------------------------- events

struct OSEvent {
    pthread_mutex_t lock;
    pthread_cond_t cond;
    bool manual;
    bool set;
};

OSEVENT OSEventCreate(int manual_reset, int initially_set) {
    auto* ev = new (std::nothrow) OSEvent;
    if (ev == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    pthread_mutex_init(&ev->lock, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&ev->cond, &attr);
    pthread_condattr_destroy(&attr);
    ev->manual = manual_reset != 0;
    ev->set = initially_set != 0;
    return ev;
}

int OSEventWait(OSEVENT ev, uint32_t milliseconds) {
    if (ev == nullptr) {
        errno = EINVAL;
        return 0;
    }
    timespec until = deadline_after(milliseconds == OS_INFINITE ? 0 : milliseconds);
    pthread_mutex_lock(&ev->lock);
    int rc = 0;
    while (!ev->set && rc == 0) {
        if (milliseconds == OS_INFINITE)
            rc = pthread_cond_wait(&ev->cond, &ev->lock);
        else
            rc = pthread_cond_timedwait(&ev->cond, &ev->lock, &until);
    }
    bool got = ev->set;
    if (got && !ev->manual) ev->set = false;
    pthread_mutex_unlock(&ev->lock);
    if (!got) errno = ETIMEDOUT;
    return got ? 1 : 0;
}

void OSEventSet(OSEVENT ev) {
    if (ev == nullptr) return;
    pthread_mutex_lock(&ev->lock);
    ev->set = true;
    // A manual event releases every waiter, an automatic one a single one.
    if (ev->manual)
        pthread_cond_broadcast(&ev->cond);
    else
        pthread_cond_signal(&ev->cond);
    pthread_mutex_unlock(&ev->lock);
}

void OSEventReset(OSEVENT ev) {
    if (ev == nullptr) return;
    pthread_mutex_lock(&ev->lock);
    ev->set = false;
    pthread_mutex_unlock(&ev->lock);
}

void OSEventDestroy(OSEVENT ev) {
    if (ev == nullptr) return;
    pthread_cond_destroy(&ev->cond);
    pthread_mutex_destroy(&ev->lock);
    delete ev;
}

// ---------------------------------------------------------------- threads

// The handle outlives the thread (the caller releases it); the state both
// share is counted, so that whichever lets go last frees it.
struct OSThreadShared {
    std::atomic<int> refs{2};
    OSEVENT ended = nullptr;
    OSEVENT started = nullptr;
    pid_t tid = 0;
};

struct OSThread {
    pthread_t thread;
    OSThreadShared* shared;
};

namespace {

struct StartRecord {
    OSThreadFunc function;
    void* argument;
    int end_flag;
    OSThreadShared* shared;
};

void release_shared(OSThreadShared* s) {
    if (--s->refs == 0) {
        OSEventDestroy(s->ended);
        OSEventDestroy(s->started);
        delete s;
    }
}

// Marks the end for the waiters, however the thread leaves.
void thread_cleanup(void* arg) {
    auto* s = static_cast<OSThreadShared*>(arg);
    OSEventSet(s->ended);
    release_shared(s);
}

void* thread_main(void* arg) {
    auto* rec = static_cast<StartRecord*>(arg);
    OSThreadShared* shared = rec->shared;
    shared->tid = static_cast<pid_t>(syscall(SYS_gettid));
    OSEventSet(shared->started);
    OSThreadFunc function = rec->function;
    void* argument = rec->argument;
    int end_flag = rec->end_flag;
    void* result = nullptr;
    pthread_cleanup_push(thread_cleanup, shared);
    function(argument);
    delete rec;
    rec = nullptr;
    if (end_flag == 0) pthread_exit(nullptr);
    pthread_cleanup_pop(1);
    return result;
}

} // namespace

OSTHREAD OSThreadCreate(OSThreadFunc function, size_t stack_size, void* argument, int end_flag) {
    auto* shared = new (std::nothrow) OSThreadShared;
    auto* rec = new (std::nothrow) StartRecord{function, argument, end_flag, shared};
    auto* handle = new (std::nothrow) OSThread;
    if (shared == nullptr || rec == nullptr || handle == nullptr) {
        delete shared;
        delete rec;
        delete handle;
        errno = ENOMEM;
        return nullptr;
    }
    shared->ended = OSEventCreate(1, 0);
    shared->started = OSEventCreate(1, 0);
    handle->shared = shared;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_size != 0) {
        if (stack_size < static_cast<size_t>(PTHREAD_STACK_MIN))
            stack_size = static_cast<size_t>(PTHREAD_STACK_MIN);
        pthread_attr_setstacksize(&attr, stack_size);
    }
    int rc = pthread_create(&handle->thread, &attr, thread_main, rec);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        OSEventDestroy(shared->ended);
        OSEventDestroy(shared->started);
        delete shared;
        delete rec;
        delete handle;
        errno = rc;
        return nullptr;
    }
    return handle;
}

int OSThreadWaitTerminate(OSTHREAD thread, uint32_t milliseconds) {
    if (thread == nullptr) {
        errno = EINVAL;
        return 0;
    }
    return OSEventWait(thread->shared->ended, milliseconds);
}

int OSThreadNiceOfLevel(int level) {
    switch (level & 0xFFFF) {
    case 0:
        return 19;
    case 1:
        return 10;
    case 2:
        return 5;
    case 4:
        return -5;
    case 5:
        return -10;
    case 6:
        return -20;
    default:
        return 0;
    }
}

int OSThreadSetPriority(OSTHREAD thread, int level) {
    pid_t tid = 0;
    if (thread == nullptr) {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
    } else {
        OSEventWait(thread->shared->started, OS_INFINITE);
        if (OSEventWait(thread->shared->ended, 0)) {
            errno = ESRCH;
            return 0;
        }
        tid = thread->shared->tid;
    }
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), OSThreadNiceOfLevel(level)) == 0;
}

void OSThreadDestroy(OSTHREAD thread) {
    if (thread == nullptr) return;
    release_shared(thread->shared);
    delete thread;
}

// ---------------------------------------------------------------- mutexes

struct OSMutex {
    pthread_mutex_t lock;
};

OSMUTEX OSMutexCreate() {
    auto* m = new (std::nothrow) OSMutex;
    if (m == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    return m;
}

void OSMutexEnter(OSMUTEX m) {
    if (m != nullptr) pthread_mutex_lock(&m->lock);
}

void OSMutexLeave(OSMUTEX m) {
    if (m != nullptr) pthread_mutex_unlock(&m->lock);
}

void OSMutexDestroy(OSMUTEX m) {
    if (m == nullptr) return;
    pthread_mutex_destroy(&m->lock);
    delete m;
}

// ---------------------------------------------------------------- time

uint32_t OSGetMSTimer() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void OSSleepMS(uint32_t milliseconds) {
    timespec ts{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal ends the sleep early, as a queued completion routine would.
    nanosleep(&ts, nullptr);
}

void OSMainSleepMS(uint32_t milliseconds) {
    timespec ts{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void OSGetLocalTime(OSLOCALTIME* t) {
    if (t == nullptr) return;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    t->wYear = static_cast<uint16_t>(local.tm_year + 1900);
    t->wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    t->wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    t->wDay = static_cast<uint16_t>(local.tm_mday);
    t->wHour = static_cast<uint16_t>(local.tm_hour);
    t->wMinute = static_cast<uint16_t>(local.tm_min);
    t->wSecond = static_cast<uint16_t>(local.tm_sec);
    t->wMilliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000L);
}

// ---------------------------------------------------------------- processes

namespace {

std::mutex spawned_lock;
std::vector<pid_t> spawned; // children of OSSpawnl not yet collected

} // namespace

int OSProcessStart(const char* path, const char* const argv[], int options, pid_t* pid) {
    if (path == nullptr || argv == nullptr || argv[0] == nullptr) {
        errno = EINVAL;
        return 0;
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options & OS_PROC_NEW_GROUP) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    // The child starts with no signal blocked and the usual dispositions,
    // whatever the starter blocks or ignores for itself.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, flags);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options & OS_PROC_CLOSE_HANDLES) posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child = 0;
    // A bare program name is looked for along PATH, as the shell would.
    auto spawn = std::strchr(path, '/') != nullptr ? posix_spawn : posix_spawnp;
    int rc = spawn(&child, path, &actions, &attr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        errno = rc;
        return 0;
    }
    if (pid != nullptr) *pid = child;
    return 1;
}

int OSProcessWait(pid_t pid, uint32_t milliseconds, int* status) {
    timespec until = deadline_after(milliseconds == OS_INFINITE ? 0 : milliseconds);
    long pause_ns = 1000000L;
    while (true) {
        int st = 0;
        pid_t r = waitpid(pid, &st, milliseconds == OS_INFINITE ? 0 : WNOHANG);
        if (r == pid) {
            if (status != nullptr) *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return 1;
        }
        if (r < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > until.tv_sec ||
            (now.tv_sec == until.tv_sec && now.tv_nsec >= until.tv_nsec)) {
            errno = ETIMEDOUT;
            return 0;
        }
        timespec pause{0, pause_ns};
        nanosleep(&pause, nullptr);
        if (pause_ns < 20000000L) pause_ns *= 2;
    }
}

int OSProcessGroupSignal(pid_t group, int signal_number) {
    return killpg(group, signal_number) == 0;
}

void OSProcessRelease(pid_t pid) {
    if (pid <= 0) return;
    std::lock_guard<std::mutex> guard(spawned_lock);
    spawned.push_back(pid);
}

int OSSpawnl(const char* path, const char* arg0, ...) {
    std::vector<const char*> argv;
    argv.push_back(arg0);
    va_list ap;
    va_start(ap, arg0);
    if (arg0 != nullptr) {
        const char* a = nullptr;
        while ((a = va_arg(ap, const char*)) != nullptr)
            argv.push_back(a);
    }
    va_end(ap);
    argv.push_back(nullptr);
    if (arg0 == nullptr) argv[0] = path;
    CleanupZombies();
    pid_t pid = 0;
    if (!OSProcessStart(path, argv.data(), 0, &pid)) return 0;
    OSProcessRelease(pid);
    return 1;
}

void CleanupZombies() {
    std::lock_guard<std::mutex> guard(spawned_lock);
    for (size_t i = 0; i < spawned.size();) {
        int st = 0;
        pid_t r = waitpid(spawned[i], &st, WNOHANG);
        if (r == spawned[i] || (r < 0 && errno == ECHILD)) {
            spawned[i] = spawned.back();
            spawned.pop_back();
        } else {
            ++i;
        }
    }
}

void StdOutErr2File(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(path);
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(fd, 1);
    dup2(fd, 2);
    if (fd > 2) close(fd);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

// ---------------------------------------------------------------- modules

struct OSModule {
    void* handle;
};

OSMODULE OSDLLLoad(const char* file_name) {
    void* h = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        errno = ENOENT;
        return nullptr;
    }
    auto* m = new (std::nothrow) OSModule{h};
    if (m == nullptr) {
        dlclose(h);
        errno = ENOMEM;
    }
    return m;
}

void OSDLLFree(OSMODULE module) {
    if (module == nullptr) return;
    dlclose(module->handle);
    delete module;
}

void* OSDLLGetFunction(OSMODULE module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    return dlsym(module->handle, name);
}

char* OSDLLVersionString(OSMODULE module, char* buffer) {
    const char* name = "";
    link_map* map = nullptr;
    if (module != nullptr && dlinfo(module->handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
        map->l_name != nullptr) {
        name = map->l_name;
        const char* slash = std::strrchr(name, '/');
        if (slash != nullptr) name = slash + 1;
    }
    // Only the module's own stamp counts, not one it would find in the
    // libraries it depends on.
    const uint16_t* stamp = nullptr;
    if (module != nullptr) {
        void* sym = dlsym(module->handle, OS_VERSION_STAMP_SYMBOL);
        Dl_info info{};
        if (sym != nullptr && map != nullptr && map->l_name != nullptr && dladdr(sym, &info) != 0 &&
            info.dli_fname != nullptr && std::strcmp(info.dli_fname, map->l_name) == 0)
            stamp = static_cast<const uint16_t*>(sym);
    }
    if (stamp == nullptr)
        std::snprintf(buffer, 300, "%.200s (no version stamp)", name);
    else
        std::snprintf(buffer, 300, "%.200s %d.%d.%d.%d", name, stamp[0], stamp[1], stamp[2],
                      stamp[3]);
    return buffer;
}

// ---------------------------------------------------------------- files

int OSAccess(const char* path, int mode) {
    int m = F_OK;
    if (mode & 2) m |= W_OK;
    if (mode & 4) m |= R_OK;
    return access(path, m) == 0;
}

int OSMkDir(const char* path) {
    return mkdir(path, 0777) == 0;
}

int OSUnlink(const char* path) {
    return unlink(path) == 0;
}

int OSRename(const char* old_path, const char* new_path) {
    return rename(old_path, new_path) == 0;
}

int OSGetTempPath(char* buffer) {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0' || std::strlen(dir) > 250) dir = "/tmp";
    size_t n = std::strlen(dir);
    bool slash = dir[n - 1] == '/';
    std::snprintf(buffer, 260, "%s%s", dir, slash ? "" : "/");
    return static_cast<int>(std::strlen(buffer));
}

unsigned OSGetTempFile(char* result, const char* prefix, const char* directory) {
    char dir[260];
    if (directory == nullptr) {
        OSGetTempPath(dir);
    } else {
        size_t n = std::strlen(directory);
        if (n > 240) {
            errno = ENAMETOOLONG;
            return 0;
        }
        std::snprintf(dir, sizeof(dir), "%s%s", directory,
                      n > 0 && directory[n - 1] != '/' ? "/" : "");
    }
    char pre[4] = {};
    if (prefix != nullptr) std::snprintf(pre, sizeof(pre), "%s", prefix);
    // Start from the clock and the process, so that two processes seldom
    // try the same names; a taken name tries the next number.
    static std::atomic<unsigned> next{0};
    unsigned start = (OSGetMSTimer() ^ (static_cast<unsigned>(getpid()) << 16)) & 0xFFFF;
    for (unsigned attempt = 0; attempt < 0x10000; ++attempt) {
        unsigned number = ((start + next++ + attempt) & 0xFFFF);
        if (number == 0) continue;
        char path[300];
        std::snprintf(path, sizeof(path), "%s%s%x.tmp", dir, pre, number);
        if (std::strlen(path) >= 260) {
            errno = ENAMETOOLONG;
            return 0;
        }
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            close(fd);
            std::strcpy(result, path);
            return number;
        }
        if (errno != EEXIST) return 0;
    }
    errno = EEXIST;
    return 0;
}

int OSRemoveTree(const char* path) {
    struct stat st {};
    if (lstat(path, &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlink(path) == 0;
    DIR* d = opendir(path);
    if (d == nullptr) return 0;
    bool ok = true;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        std::string child = std::string(path) + "/" + e->d_name;
        if (!OSRemoveTree(child.c_str())) ok = false;
    }
    closedir(d);
    if (rmdir(path) != 0) ok = false;
    return ok ? 1 : 0;
}
