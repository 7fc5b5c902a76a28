// The OS layer: events and their time-outs, recursive mutexes, threads,
// process start with and without a new process group, modules and files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "os/os.h"

namespace {

// A file that cannot be opened gives an empty string, just as an empty one does. The polling loops
// below build on this: they read again until the other process has written something.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// mkdtemp writes the final name over the six X's, so the template has to be a writable array; the
// std::string result copies it before the array goes out of scope.
std::string temp_dir() {
    char tmpl[] = "/tmp/qxos.XXXXXX";
    return mkdtemp(tmpl) != nullptr ? tmpl : "";
}

// Unsigned subtraction stays right when the 32-bit timer wraps in between: start 0xFFFFFFF0 and
// now 0x10 give 32.
uint32_t elapsed_since(uint32_t start) {
    return OSGetMSTimer() - start;
}

// One instance is shared by all threads of a round and lives on the test's stack, so every thread
// must be waited for before the round ends.
struct Waiter {
    OSEVENT event;
    std::atomic<int>* woken;
};

// Only a wait that saw the event counts. The limit of 3000 ms lies below the 5000 ms the test
// allows each thread, so a waiter that is never released still ends in time.
void wait_once(void* arg) {
    auto* w = static_cast<Waiter*>(arg);
    if (OSEventWait(w->event, 3000)) ++*w->woken;
}

} // namespace

TEST(OSEvent, TimeOutsAndInitialState) {
    OSEVENT ev = OSEventCreate(0, 0);
    ASSERT_NE(ev, nullptr);
    uint32_t start = OSGetMSTimer();
    EXPECT_EQ(OSEventWait(ev, 120), 0);
    uint32_t waited = elapsed_since(start);
    // The lower bound leaves 5 ms below the requested 120 for the granularity of the timers.
    EXPECT_GE(waited, 115u);
    EXPECT_LT(waited, 1000u);
    EXPECT_EQ(OSEventWait(ev, 0), 0);
    OSEventDestroy(ev);

    OSEVENT set = OSEventCreate(0, 1);
    EXPECT_NE(OSEventWait(set, 0), 0);
    // Automatic reset: the wait took the state.
    EXPECT_EQ(OSEventWait(set, 0), 0);
    OSEventDestroy(set);
}

TEST(OSEvent, ManualResetReleasesEveryWaiterAutomaticOne) {
    for (int manual : {1, 0}) {
        OSEVENT ev = OSEventCreate(manual, 0);
        std::atomic<int> woken{0};
        Waiter w{ev, &woken};
        OSTHREAD threads[3];
        for (auto& t : threads)
            t = OSThreadCreate(wait_once, 0, &w, 1);
        // Gives the threads time to reach their wait. The counts do not hang on it: a manual event
        // is still set for a latecomer, and an automatic one serves a single waiter whenever it
        // arrives.
        OSSleepMS(100);
        OSEventSet(ev);
        for (auto& t : threads) {
            EXPECT_NE(OSThreadWaitTerminate(t, 5000), 0);
            OSThreadDestroy(t);
        }
        if (manual) {
            EXPECT_EQ(woken.load(), 3);
            EXPECT_NE(OSEventWait(ev, 0), 0) << "stays set";
            OSEventReset(ev);
            EXPECT_EQ(OSEventWait(ev, 0), 0);
        } else {
            // One set releases one waiter; the others time out.
            EXPECT_EQ(woken.load(), 1);
            EXPECT_EQ(OSEventWait(ev, 0), 0);
        }
        OSEventDestroy(ev);
    }
}

namespace {

struct MutexProbe {
    OSMUTEX mutex;
    OSEVENT entered;
};

// The event is set only after the enter has returned, so a set event proves that this thread got
// the mutex.
void enter_and_signal(void* arg) {
    auto* p = static_cast<MutexProbe*>(arg);
    OSMutexEnter(p->mutex);
    OSEventSet(p->entered);
    OSMutexLeave(p->mutex);
}

// Used with both values of end_flag. The plain int needs no atomic, because the test reads it only
// after waiting for the thread's end.
void explicit_end(void* arg) {
    *static_cast<int*>(arg) = 1;
}

void sleeper(void* arg) {
    OSSleepMS(*static_cast<uint32_t*>(arg));
}

// Runs in a thread of its own so that the test's main thread keeps its priority. Linux keeps the
// nice value per thread, hence the thread id for getpriority. Level 9 is unknown and therefore
// means normal.
void priority_probe(void* arg) {
    auto* nice = static_cast<int*>(arg);
    OSThreadSetPriority(nullptr, 2);
    nice[0] = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    OSThreadSetPriority(nullptr, 9);
    nice[1] = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

} // namespace

TEST(OSMutex, OwnerEntersAgainOthersWaitForTheLastLeave) {
    MutexProbe p{OSMutexCreate(), OSEventCreate(1, 0)};
    ASSERT_NE(p.mutex, nullptr);
    OSMutexEnter(p.mutex);
    // The second enter would block forever on a mutex that is not recursive. From here two leaves
    // are needed before the other thread can get in.
    OSMutexEnter(p.mutex);
    OSTHREAD t = OSThreadCreate(enter_and_signal, 0, &p, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(OSEventWait(p.entered, 100), 0);
    OSMutexLeave(p.mutex);
    EXPECT_EQ(OSEventWait(p.entered, 100), 0) << "still held once";
    OSMutexLeave(p.mutex);
    EXPECT_NE(OSEventWait(p.entered, 3000), 0);
    EXPECT_NE(OSThreadWaitTerminate(t, 3000), 0);
    OSThreadDestroy(t);
    // Event and mutex may go only now: the thread uses both until it has ended.
    OSEventDestroy(p.entered);
    OSMutexDestroy(p.mutex);
}

TEST(OSThread, EndsEitherWayAndWaitsTimeOut) {
    for (int end_flag : {0, 1}) {
        int ran = 0;
        OSTHREAD t = OSThreadCreate(explicit_end, 0, &ran, end_flag);
        ASSERT_NE(t, nullptr);
        EXPECT_NE(OSThreadWaitTerminate(t, 3000), 0);
        EXPECT_EQ(ran, 1);
        OSThreadDestroy(t);
    }
    uint32_t ms = 400;
    OSTHREAD slow = OSThreadCreate(sleeper, 64 * 1024, &ms, 1);
    ASSERT_NE(slow, nullptr);
    // The thread sleeps 400 ms, so 50 ms is too short. A wait that timed out leaves the handle
    // usable, as the next one shows.
    EXPECT_EQ(OSThreadWaitTerminate(slow, 50), 0);
    EXPECT_NE(OSThreadWaitTerminate(slow, 5000), 0);
    // The handle may go before or after the thread.
    OSThreadDestroy(slow);
    OSTHREAD gone = OSThreadCreate(sleeper, 0, &ms, 1);
    OSThreadDestroy(gone);
    // Without a handle the thread cannot be waited for, yet it reads ms from this stack frame. The
    // pause outlasts its sleep of 400 ms.
    OSSleepMS(500);
}

TEST(OSThread, PriorityLevels) {
    EXPECT_EQ(OSThreadNiceOfLevel(0), 19);
    EXPECT_EQ(OSThreadNiceOfLevel(2), 5);
    EXPECT_EQ(OSThreadNiceOfLevel(3), 0);
    EXPECT_EQ(OSThreadNiceOfLevel(6), -20);
    EXPECT_EQ(OSThreadNiceOfLevel(9), 0);
    EXPECT_EQ(OSThreadNiceOfLevel(0x10002), 5) << "only the low 16 bits count";
    // -99 lies outside the nice range of -20 to 19, so a slot the thread never filled cannot pass
    // for a result.
    int nice[2] = {-99, -99};
    OSTHREAD t = OSThreadCreate(priority_probe, 0, nice, 1);
    ASSERT_NE(OSThreadWaitTerminate(t, 3000), 0);
    OSThreadDestroy(t);
    EXPECT_EQ(nice[0], 5);
    // Back to normal needs the privilege to raise a priority.
    if (geteuid() == 0) {
        EXPECT_EQ(nice[1], 0);
    }
}

TEST(OSProcess, SpawnPassesEveryArgumentAsItStands) {
    std::string dir = temp_dir();
    std::string out = dir + "/args";
    // printf repeats its format for each argument, so every argument ends in a bar. The "sh" that
    // follows the script becomes $0, and "$@" starts with "two words".
    std::string script = "printf '%s|' \"$@\" > " + out;
    ASSERT_NE(OSSpawnl("/bin/sh", "sh", "-c", script.c_str(), "sh", "two words", "\"quoted\"",
                       "; rm -rf /", static_cast<char*>(nullptr)),
              0);
    // OSSpawnl neither waits nor returns a process id, so the output file is the only sign of
    // progress. The poll gives up after 200 rounds of 10 ms, about two seconds.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 200; ++i) {
            if (read_file(out).size() > 0) return true;
            OSSleepMS(10);
        }
        return false;
    }());
    // The poll stops at the first bytes seen; this leaves the shell time to write the rest.
    OSSleepMS(50);
    EXPECT_EQ(read_file(out), "two words|\"quoted\"|; rm -rf /|");
    CleanupZombies();
    EXPECT_EQ(OSSpawnl("/nonexistent/program", "program", static_cast<char*>(nullptr)), 0);
    OSRemoveTree(dir.c_str());
}

TEST(OSProcess, NewProcessGroupTakesTheWholeGroupDown) {
    std::string dir = temp_dir();
    std::string grandchild = dir + "/grandchild";
    // The child leaves a second process in its group, as a server started
    // by procwatch may.
    std::string script = "sleep 60 & echo $! > " + grandchild + "; wait";
    const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_NE(OSProcessStart("/bin/sh", argv, OS_PROC_NEW_GROUP, &pid), 0);
    EXPECT_EQ(getpgid(pid), pid);
    EXPECT_NE(getpgid(pid), getpgrp());
    pid_t second = 0;
    for (int i = 0; i < 300 && second == 0; ++i) {
        // atoi gives 0 for a file that is missing or still empty, which keeps the loop going.
        second = static_cast<pid_t>(std::atoi(read_file(grandchild).c_str()));
        if (second == 0) OSSleepMS(10);
    }
    ASSERT_GT(second, 0);
    EXPECT_EQ(getpgid(second), pid);

    int status = -1;
    EXPECT_EQ(OSProcessWait(pid, 100, &status), 0) << "still running";
    // The child leads its group, so its process id is also the group's id.
    ASSERT_NE(OSProcessGroupSignal(pid, SIGTERM), 0);
    EXPECT_NE(OSProcessWait(pid, 5000, &status), 0);
    // The shell died from the signal instead of exiting: 128 + 15 gives 143.
    EXPECT_EQ(status, 128 + SIGTERM);
    bool gone = false;
    for (int i = 0; i < 300 && !gone; ++i) {
        // Signal 0 only tests for existence. The sleep is a grandchild, which this process cannot
        // wait for, so it has to poll.
        gone = kill(second, 0) != 0;
        if (!gone) OSSleepMS(10);
    }
    EXPECT_TRUE(gone) << "the sleep in the group ended too";

    // Without the option the child stays in our group; a bare name is
    // found along PATH.
    const char* exit3[] = {"sh", "-c", "exit 3", nullptr};
    ASSERT_NE(OSProcessStart("sh", exit3, 0, &pid), 0);
    EXPECT_NE(OSProcessWait(pid, OS_INFINITE, &status), 0);
    EXPECT_EQ(status, 3);
    OSRemoveTree(dir.c_str());
}

TEST(OSProcess, ClosedHandlesAreNotInherited) {
    int fd = open("/dev/null", O_RDONLY); // inheritable
    ASSERT_GT(fd, 2);
    // The shell's exit code is that of test: 0 when the descriptor exists in the child, 1 when it
    // does not.
    std::string test = "test -e /proc/self/fd/" + std::to_string(fd);
    const char* argv[] = {"sh", "-c", test.c_str(), nullptr};
    for (int options : {0, OS_PROC_CLOSE_HANDLES | OS_PROC_NEW_GROUP}) {
        pid_t pid = 0;
        int status = -1;
        ASSERT_NE(OSProcessStart("/bin/sh", argv, options, &pid), 0);
        ASSERT_NE(OSProcessWait(pid, 5000, &status), 0);
        EXPECT_EQ(status, options == 0 ? 0 : 1) << options;
    }
    close(fd);
    pid_t pid = 0;
    const char* none[] = {"x", nullptr};
    EXPECT_EQ(OSProcessStart("/nonexistent", none, 0, &pid), 0);
    // Has to follow the failed start directly, since any later call may change errno.
    EXPECT_EQ(OSErrorGet(), ENOENT);
}

TEST(OSProcess, StdOutErr2File) {
    std::string dir = temp_dir();
    std::string path = dir + "/nohup.out";
    // The redirection lasts for the life of the process, so it is tried in a child and the test
    // keeps its own output.
    pid_t pid = fork();
    if (pid == 0) {
        StdOutErr2File(path.c_str());
        std::printf("out ");
        std::fprintf(stderr, "err\n");
        // _exit does not flush stdio. The text reaches the file, and in this order, only because
        // both streams were made unbuffered.
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(read_file(path), "out err\n");

    // An impossible path changes nothing and says why.
    testing::internal::CaptureStderr();
    StdOutErr2File((dir + "/missing/nohup.out").c_str());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("missing/nohup.out: No such file"),
              std::string::npos);
    OSRemoveTree(dir.c_str());
}

TEST(OSModule, LoadResolveAndVersionStamp) {
    char text[300];
    OSMODULE stamped = OSDLLLoad(QX_STAMPED_MODULE);
    ASSERT_NE(stamped, nullptr);
    // The pointer must be cast to the function's real type before the call, and is valid only
    // until the module is freed. The plain module exports the same name but returns 7, so 42 also
    // shows that the right module answered.
    auto answer = reinterpret_cast<int (*)()>(OSDLLGetFunction(stamped, "module_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(OSDLLGetFunction(stamped, "no_such_function"), nullptr);
    EXPECT_STREQ(OSDLLVersionString(stamped, text), "libos_test_stamped.so 5.6.0.0");

    OSMODULE plain = OSDLLLoad(QX_PLAIN_MODULE);
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(OSDLLVersionString(plain, text), "libos_test_plain.so (no version stamp)");
    OSDLLFree(plain);
    OSDLLFree(stamped);
    EXPECT_EQ(OSDLLLoad("/nonexistent/module.so"), nullptr);
}

TEST(OSFiles, TempFilesAccessAndTreeRemoval) {
    char path[260];
    // The returned length finds the last character: "/tmp/" gives 5, so index 4 is checked.
    EXPECT_EQ(path[OSGetTempPath(path) - 1], '/');

    std::string dir = temp_dir();
    char first[260], second[260];
    unsigned a = OSGetTempFile(first, "qxprefix", dir.c_str());
    unsigned b = OSGetTempFile(second, "qxprefix", dir.c_str());
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    char want[300];
    // Only "qxp" of the prefix is used, and the number is in hexadecimal: 26 would give
    // "qxp1a.tmp".
    std::snprintf(want, sizeof(want), "%s/qxp%x.tmp", dir.c_str(), a);
    EXPECT_STREQ(first, want);
    struct stat st {};
    ASSERT_EQ(stat(first, &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(OSGetTempFile(first, "x", "/nonexistent/dir"), 0u);

    EXPECT_NE(OSAccess(second, 0), 0);
    EXPECT_NE(OSAccess(second, 6), 0);
    EXPECT_EQ(OSAccess((dir + "/none").c_str(), 0), 0);
    EXPECT_NE(OSRename(second, (dir + "/renamed").c_str()), 0);
    EXPECT_NE(OSUnlink((dir + "/renamed").c_str()), 0);
    // The name is already gone, so removing it again counts as a failure, unlike OSRemoveTree on a
    // missing tree below.
    EXPECT_EQ(OSUnlink((dir + "/renamed").c_str()), 0);

    // A tree with a link to a directory outside: the link goes, not what it
    // points at.
    std::string outside = temp_dir();
    std::ofstream(outside + "/keep") << "x";
    ASSERT_NE(OSMkDir((dir + "/sub").c_str()), 0);
    // A directory that already exists is reported as a failure.
    EXPECT_EQ(OSMkDir((dir + "/sub").c_str()), 0);
    ASSERT_NE(OSMkDir((dir + "/sub/deeper").c_str()), 0);
    std::ofstream(dir + "/sub/deeper/file") << "y";
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/sub/link").c_str()), 0);
    EXPECT_NE(OSRemoveTree(dir.c_str()), 0);
    EXPECT_NE(access(dir.c_str(), F_OK), 0);
    EXPECT_EQ(read_file(outside + "/keep"), "x");
    EXPECT_NE(OSRemoveTree(dir.c_str()), 0) << "a missing tree is gone";
    OSRemoveTree(outside.c_str());
}

TEST(OSMisc, ErrorsTimersAndLocalTime) {
    char text[100];
    OSErrorGetName(ENOENT, text, sizeof(text));
    EXPECT_STREQ(text, "No such file or directory");
    OSErrorSet(EACCES);
    EXPECT_EQ(OSErrorGet(), EACCES);

    uint32_t start = OSGetMSTimer();
    OSSleepMS(60);
    OSMainSleepMS(40);
    EXPECT_GE(elapsed_since(start), 100u);

    OSLOCALTIME t{};
    OSGetLocalTime(&t);
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0. Only coarse fields are compared, as the two
    // clock readings are taken one after the other.
    EXPECT_EQ(t.wYear, local.tm_year + 1900);
    EXPECT_EQ(t.wMonth, local.tm_mon + 1);
    EXPECT_EQ(t.wDayOfWeek, local.tm_wday);
    EXPECT_LT(t.wMilliseconds, 1000);
}
