// Trace lines on the standard error stream.  A whole line (time, prefix and
// text) is formatted first and written with one write, so the lines of the
// receiver's session threads never interleave.
#include "gwlib/trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "os/os.h"

int TraceLevel = 1;

namespace {

std::mutex day_mutex;
uint16_t last_day = 0; // day of the month of the last line; 0 before the first

void write_all(const char* text, size_t n) {
    while (n > 0) {
        ssize_t w = write(2, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

const char* base_name(const char* file) {
    const char* slash = strrchr(file, '/');
    if (!slash) slash = strrchr(file, '\\');
    return slash ? slash + 1 : file;
}

// The date banner when the day changed, then the time of day into out.
size_t time_text(int level, char* out, size_t size) {
    OSLOCALTIME t;
    OSGetLocalTime(&t);
    bool banner = false;
    {
        std::lock_guard<std::mutex> g(day_mutex);
        if (t.wDay != last_day) {
            last_day = t.wDay;
            banner = true;
        }
    }
    if (banner && TraceLevel >= 0) {
        char line[80];
        int n =
            snprintf(line, sizeof line, "%02d.%02d.%04d ***************************************\n",
                     t.wDay, t.wMonth, t.wYear);
        write_all(line, static_cast<size_t>(n));
    }
    if (TraceLevel < level) return 0;
    int n = snprintf(out, size, "%02d:%02d:%02d.%02d", t.wHour, t.wMinute, t.wSecond,
                     t.wMilliseconds / 10);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

} // namespace

void tracelock(int) {}
void traceunlock(int) {}
void SetTraceLevel(int level) {
    TraceLevel = level;
}
int GetTraceLevel() {
    return TraceLevel;
}

void OutputTime(int level) {
    char text[32];
    size_t n = time_text(level, text, sizeof text);
    write_all(text, n);
}

void vtrace(const char* file, int line, int level, const char* format, va_list args) {
    tracelock(level);
    char text[4096];
    size_t n = time_text(level, text, sizeof text);
    int p =
        file ? snprintf(text + n, sizeof text - n, "[--]%1d [%s,%d] ", level, base_name(file), line)
             : snprintf(text + n, sizeof text - n, "[--]%1d ", level);
    n += p > 0 ? static_cast<size_t>(p) : 0;
    int t = vsnprintf(text + n, sizeof text - n, format, args);
    if (t > 0) n += static_cast<size_t>(t);
    if (n > sizeof text - 1) n = sizeof text - 1;
    write_all(text, n);
    traceunlock(level);
}

void trace(const char* file, int line, int level, const char* format, ...) {
    if (TraceLevel < level) return;
    va_list args;
    va_start(args, format);
    vtrace(file, line, level, format, args);
    va_end(args);
}

void vtracef(const char* format, va_list args) {
    tracelock(0);
    char text[4096];
    int n = vsnprintf(text, sizeof text, format, args);
    if (n > 0)
        write_all(text,
                  n < static_cast<int>(sizeof text) ? static_cast<size_t>(n) : sizeof text - 1);
    traceunlock(0);
}

void tracef(const char*, int, int level, const char* format, ...) {
    if (TraceLevel < level) return;
    va_list args;
    va_start(args, format);
    vtracef(format, args);
    va_end(args);
}
