// The trace files of a line.  Every line is formatted completely and then
// written with one write() under one lock, together with the day banner it
// may need, so that lines of the channel threads, the dispatch thread and
// the job threads never mix inside a line.
#include "lktrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "qxtrace.h"

// The version stamp of the program, when it carries one.
extern "C" __attribute__((weak)) const uint16_t qx_file_version[4];

namespace {

struct TraceFile {
    int fd = -1;
    int day = 0; // day of month of the last time stamp; 0: none yet
};

std::mutex g_mutex;
TraceFile g_general, g_hw;
std::vector<TraceFile> g_channels;
int g_level = 1;
TraceClock g_clock = OSGetLocalTime;
OSMUTEX g_compress = nullptr;

// A line begun by trace() and not yet ended, per thread.
struct Pending {
    bool open = false;
    uint16_t channel = 0;
    std::string text;
};
thread_local Pending t_pending;

TraceFile* file_of(uint16_t channel) {
    if (channel == QXTRACE_HW) return &g_hw;
    if (channel < g_channels.size()) return &g_channels[channel];
    return &g_general;
}

const char* tag_of(uint16_t channel, char* buffer) {
    if (channel == QXTRACE_GENERAL) return "--";
    if (channel == QXTRACE_HW) return "HW";
    std::snprintf(buffer, 8, "%02d", channel);
    return buffer;
}

void write_all(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// One write per line; a banner goes in front when the day changed.
void emit(uint16_t channel, const std::string& text, const OSLOCALTIME* stamp) {
    std::lock_guard<std::mutex> lock(g_mutex);
    TraceFile* f = file_of(channel);
    if (f->fd < 0) return;
    std::string out;
    if (stamp != nullptr && f->day != stamp->wDay) {
        char banner[80];
        std::snprintf(banner, sizeof(banner),
                      "%02d.%02d.%04d ***************************************\n", stamp->wDay,
                      stamp->wMonth, stamp->wYear);
        out = banner;
        f->day = stamp->wDay;
    }
    out += text;
    write_all(f->fd, out);
}

void flush_pending() {
    if (!t_pending.open) return;
    t_pending.open = false;
    emit(t_pending.channel, t_pending.text, nullptr);
    t_pending.text.clear();
}

std::string format(const char* fmt, va_list args) {
    char small[1024];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof(small), fmt, copy);
    va_end(copy);
    if (n < 0) return "";
    if (static_cast<size_t>(n) < sizeof(small)) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, args);
    big.resize(static_cast<size_t>(n));
    return big;
}

bool ends_line(const std::string& s) {
    return !s.empty() && s.back() == '\n';
}

int open_trace(const char* path) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        int e = errno;
        std::fprintf(stderr, "%s: %s\n", path, std::strerror(e));
        errno = e;
    }
    return fd;
}

uint32_t make_dir(const char* name) {
    if (::mkdir(name, 0755) == 0 || errno == EEXIST) return 0;
    int e = errno;
    std::fprintf(stderr, "%s: %s\n", name, std::strerror(e));
    return QXSysError(e);
}

void close_channels() {
    for (auto& f : g_channels)
        if (f.fd >= 0) ::close(f.fd);
    g_channels.clear();
}

} // namespace

void SetTraceLevel(int level) {
    g_level = level;
}
int GetTraceLevel() {
    return g_level;
}
void SetTraceClock(TraceClock clock) {
    g_clock = clock != nullptr ? clock : OSGetLocalTime;
}
OSMUTEX CompressionMutex() {
    return g_compress;
}

int vtrace(const char* file, int line, int level, uint16_t channel, const char* fmt, va_list args) {
    if (level > g_level) return level;
    flush_pending();
    OSLOCALTIME t{};
    g_clock(&t);
    char tagbuf[8];
    char head[320];
    int n = std::snprintf(head, sizeof(head), "%02d:%02d:%02d.%02d", t.wHour, t.wMinute, t.wSecond,
                          t.wMilliseconds / 10);
    if (file != nullptr) {
        const char* base = std::strrchr(file, '/');
        if (base == nullptr) base = std::strrchr(file, '\\');
        base = base != nullptr ? base + 1 : file;
        std::snprintf(head + n, sizeof(head) - n, "[%s]%1d [%s,%d] ", tag_of(channel, tagbuf),
                      level, base, line);
    } else {
        std::snprintf(head + n, sizeof(head) - n, "[%s]%1d ", tag_of(channel, tagbuf), level);
    }
    std::string text = head + format(fmt, args);
    int count = static_cast<int>(text.size());
    if (ends_line(text)) {
        emit(channel, text, &t);
    } else {
        // The banner, when due, goes out now; the line follows when ended.
        emit(channel, "", &t);
        t_pending.open = true;
        t_pending.channel = channel;
        t_pending.text = std::move(text);
    }
    return count;
}

int trace(const char* file, int line, int level, uint16_t channel, const char* fmt, ...) {
    va_list a;
    va_start(a, fmt);
    int n = vtrace(file, line, level, channel, fmt, a);
    va_end(a);
    return n;
}

int vtracef(int level, uint16_t channel, const char* fmt, va_list args) {
    if (level > g_level) return level;
    std::string text = format(fmt, args);
    int count = static_cast<int>(text.size());
    if (t_pending.open && t_pending.channel != channel) flush_pending();
    if (t_pending.open) {
        t_pending.text += text;
        if (ends_line(t_pending.text)) flush_pending();
    } else if (ends_line(text)) {
        emit(channel, text, nullptr);
    } else {
        t_pending.open = true;
        t_pending.channel = channel;
        t_pending.text = std::move(text);
    }
    return count;
}

int tracef(const char*, int, int level, uint16_t channel, const char* fmt, ...) {
    va_list a;
    va_start(a, fmt);
    int n = vtracef(level, channel, fmt, a);
    va_end(a);
    return n;
}

uint32_t InitTR(int channels) {
    if (channels >= 0) {
        std::vector<TraceFile> files(static_cast<size_t>(channels));
        uint32_t rc = 0;
        for (int i = 0; i < channels && rc == 0; ++i) {
            char path[64];
            std::snprintf(path, sizeof(path), "trace/trace.%02d", i);
            files[static_cast<size_t>(i)].fd = open_trace(path);
            if (files[static_cast<size_t>(i)].fd < 0) rc = QXSysError(errno);
        }
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            close_channels();
            g_channels = std::move(files);
        }
        if (rc != 0)
            trace(__FILE__, __LINE__, 0, QXTRACE_GENERAL, "InitTR() failed: %s\n", LKErr(rc).str());
        return rc;
    }
    // The traces of the previous run survive once, as trace.old.
    OSRemoveTree("trace.old");
    ::rename("trace", "trace.old");
    if (uint32_t rc = make_dir("trace")) return rc;
    ::link("nohup.out", "trace/nohup.out");
    if (uint32_t rc = make_dir("receive")) return rc;
    int gd = open_trace("trace/trace.gd");
    if (gd < 0) return QXSysError(errno);
    int dr = open_trace("trace/trace.dr");
    if (dr < 0) {
        uint32_t rc = QXSysError(errno);
        ::close(gd);
        return rc;
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_general.fd >= 0) ::close(g_general.fd);
        if (g_hw.fd >= 0) ::close(g_hw.fd);
        g_general = TraceFile{gd, 0};
        g_hw = TraceFile{dr, 0};
    }
    // The program's own stamp (a loader cannot open a program as a module).
    char program[320];
    if (qx_file_version != nullptr)
        std::snprintf(program, sizeof(program), "%s %d.%d.%d.%d", program_invocation_short_name,
                      qx_file_version[0], qx_file_version[1], qx_file_version[2],
                      qx_file_version[3]);
    else
        std::snprintf(program, sizeof(program), "%s (no version stamp)",
                      program_invocation_short_name);
    time_t now = std::time(nullptr);
    char when[64] = {};
    ctime_r(&now, when);
    tracef(nullptr, 0, 0, QXTRACE_GENERAL, "%s started %s", program, when);
    return 0;
}

void ExitTR() {
    flush_pending();
    std::lock_guard<std::mutex> lock(g_mutex);
    close_channels();
}

uint32_t InitGenlib() {
    if (g_compress == nullptr) g_compress = OSMutexCreate();
    if (g_compress == nullptr) return QXSysError(ENOMEM);
    OSThreadSetPriority(nullptr, 3);
    uint32_t rc = InitTR(-1);
    if (rc != 0)
        std::fprintf(stderr, "InitTrace() failed, res = %lx\n", static_cast<unsigned long>(rc));
    return rc;
}

LKErr::LKErr(uint32_t code) {
    ErrorText(code, m_text, sizeof(m_text));
}

LKScope::LKScope(const char* name, uint16_t channel, const uint32_t* result, int level,
                 const char* file, int line)
    : m_name(name), m_channel(channel), m_result(result), m_level(level) {
    trace(file, line, m_level, m_channel, "-->%s()\n", m_name);
}

LKScope::~LKScope() {
    char text[2048];
    if (m_result == nullptr)
        trace(nullptr, 0, m_level, m_channel, "<--%s()\n", m_name);
    else if (*m_result == 0)
        trace(nullptr, 0, m_level, m_channel, "<--%s()=ok\n", m_name);
    else
        trace(nullptr, 0, m_level, m_channel, "<--%s()=%s\n", m_name,
              ErrorText(*m_result, text, sizeof(text)));
}
