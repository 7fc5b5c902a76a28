// The OS layer: threads, locks, events, timers, sleeping, process start,
// loadable modules, version stamps and files, as free functions with the
// prefix OS.  The line programs, the drivers, the mail programs, lambda and
// procwatch reach the operating system only through here.
//
// Yes/no functions answer non-zero for success and 0 for failure; the
// reason stays readable with OSErrorGet (errno of the calling thread).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "base/qxassert.h" // _mlpp_assert

// Wait without time-out (OSEventWait, OSThreadWaitTerminate, OSProcessWait).
constexpr uint32_t OS_INFINITE = 0xFFFFFFFFu;

// ---------------------------------------------------------------- errors

int OSErrorGet();
void OSErrorSet(int code);
// The system's text for the code, cut to the buffer and before its last
// carriage return or line feed.
void OSErrorGetName(int code, char* buffer, size_t size);

// ---------------------------------------------------------------- threads

struct OSThread;
using OSTHREAD = OSThread*; // 0: failure
using OSThreadFunc = void (*)(void* argument);

// Starts a thread that calls function(argument).  stack_size 0 takes the
// default.  end_flag 0: the thread ends through the explicit thread end
// after the function returns; otherwise by plain return.  Returns 0 when
// the thread cannot be started.
OSTHREAD OSThreadCreate(OSThreadFunc function, size_t stack_size, void* argument, int end_flag);
// Non-zero when the thread ended within the time (OS_INFINITE: no limit).
int OSThreadWaitTerminate(OSTHREAD thread, uint32_t milliseconds);
// Levels by the low 16 bits: 0 idle, 1 lowest, 2 below normal, 3 normal,
// 4 above normal, 5 highest, 6 time critical; any other level is normal.
// A null handle means the calling thread.  On this platform the level is
// the thread's nice value (19, 10, 5, 0, -5, -10, -20).
int OSThreadSetPriority(OSTHREAD thread, int level);
// The nice value a level maps to (exposed for the tests).
int OSThreadNiceOfLevel(int level);
// Releases the handle; the thread itself runs on.
void OSThreadDestroy(OSTHREAD thread);

// ---------------------------------------------------------------- mutexes

// Recursive: the owning thread may enter again and leaves as often.
struct OSMutex;
using OSMUTEX = OSMutex*;
OSMUTEX OSMutexCreate(); // null when out of memory
void OSMutexEnter(OSMUTEX mutex);
void OSMutexLeave(OSMUTEX mutex);
void OSMutexDestroy(OSMUTEX mutex);

// ---------------------------------------------------------------- events

// A manual-reset event stays set until OSEventReset and releases every
// waiter; an automatic one releases one waiter and clears itself.
struct OSEvent;
using OSEVENT = OSEvent*;
OSEVENT OSEventCreate(int manual_reset, int initially_set);
// Non-zero when the event was set within the time (OS_INFINITE: no limit).
int OSEventWait(OSEVENT event, uint32_t milliseconds);
void OSEventSet(OSEVENT event);
void OSEventReset(OSEVENT event);
void OSEventDestroy(OSEVENT event);

// ---------------------------------------------------------------- time

// Milliseconds since the system started; 32 bits, wraps after 49.7 days.
uint32_t OSGetMSTimer();
// Sleeps; a signal delivered to the thread ends the sleep early.
void OSSleepMS(uint32_t milliseconds);
// The main thread's wait; without window messages a plain sleep.
void OSMainSleepMS(uint32_t milliseconds);

struct OSLOCALTIME {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};
void OSGetLocalTime(OSLOCALTIME* time);

// ---------------------------------------------------------------- processes

// Starts the program with the arguments (the first being the program's own
// name), ended by a null, without waiting and without a shell: every
// argument arrives as it stands.  1 on success, 0 on failure.  The
// finished child is collected by CleanupZombies.
int OSSpawnl(const char* path, const char* arg0, ...);
// Collects the children started by OSSpawnl that have ended.
void CleanupZombies();

// Options of OSProcessStart.
enum : int {
    OS_PROC_NEW_GROUP = 1,     // the child leads a new process group
    OS_PROC_CLOSE_HANDLES = 2, // the child inherits no descriptor above 2
};
// Starts the program with an argument vector (null-ended), without a shell
// and without waiting; a path without "/" is looked for along PATH.  Non-zero on success with the
// child's id in *pid.
int OSProcessStart(const char* path, const char* const argv[], int options, pid_t* pid);
// Waits up to the time for the child to end.  Non-zero when it ended; then
// *status is its exit code, or 128 plus the signal that ended it.
int OSProcessWait(pid_t pid, uint32_t milliseconds, int* status);
// Hands a child started by OSProcessStart to CleanupZombies: the caller
// will not wait for it.
void OSProcessRelease(pid_t pid);
// Sends the signal to every process of the group; non-zero on success.
int OSProcessGroupSignal(pid_t group, int signal_number);

// lambda and procwatch use the system's own kill(2): signal 0 tests whether
// the process exists, 9 and 15 end it.

// Opens the file for writing (truncating) and makes it standard output and
// standard error, both unbuffered.  When it cannot be opened, prints the
// path with the system's error text and changes nothing.
void StdOutErr2File(const char* path);

// ---------------------------------------------------------------- modules

struct OSModule;
using OSMODULE = OSModule*;
OSMODULE OSDLLLoad(const char* file_name); // null on failure
void OSDLLFree(OSMODULE module);
void* OSDLLGetFunction(OSMODULE module, const char* name); // null when absent

// The version stamp a module carries: an exported array of four 16-bit
// parts under this name (most significant first), e.g. {5, 6, 0, 0}.
#define OS_VERSION_STAMP_SYMBOL "qx_file_version"
#define OS_VERSION_STAMP(a, b, c, d)                                                               \
    extern "C" __attribute__((visibility("default"), used))                                        \
    const uint16_t qx_file_version[4] = {a, b, c, d}
// Writes "%s %d.%d.%d.%d" (the module's file name without its directory and
// the four parts), or the name and "(no version stamp)"; returns buffer
// (at least 300 characters).
char* OSDLLVersionString(OSMODULE module, char* buffer);

// ---------------------------------------------------------------- files

// mode: 0 existence, 2 write, 4 read, 6 both.
int OSAccess(const char* path, int mode);
int OSMkDir(const char* path);
int OSUnlink(const char* path);
int OSRename(const char* old_path, const char* new_path);
// The temporary directory (TMPDIR, else /tmp) ending with "/"; its length.
// The buffer holds at least 260 characters.
int OSGetTempPath(char* buffer);
// Creates a new empty file named directory + the prefix's first three
// characters + a hexadecimal number + ".tmp" (directory null: the temporary
// directory); its path goes into result (at least 260 characters).  Returns
// the number, 0 on failure.
unsigned OSGetTempFile(char* result, const char* prefix, const char* directory);
// Removes a directory with everything below it, in code (no shell); symbolic
// links are removed, not followed.  Non-zero when it is gone.
int OSRemoveTree(const char* path);
