// The central log: "logbuch" in the lambda directory, records of 168 bytes
// with big-endian numbers, one generation "logbuch.old", and the hook that
// hands chosen records to an outside command.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <string>

#include "base/qxutil.h"
#include "lambda.h"
#include "os/os.h"

namespace {

int logfd = -1;
std::string log_cmd; // LOGCMD; empty: no hook
long log_lev = 1;    // LOGLEV

// Records one source (caller address and origin) may add in a second; the
// rest are counted and noted by one "messages suppressed" record, so that
// a flood cannot rotate the earlier records away.
constexpr int SOURCE_RATE = 200;
struct SourceWindow {
    time_t second = 0;
    long taken = 0;
    long suppressed = 0;
};
std::map<std::string, SourceWindow> sources;

// Hook runs a second; records beyond wait in a queue of bounded length.
constexpr int HOOK_RATE = 4;
constexpr size_t HOOK_QUEUE = 1000;
std::deque<l_log_rec> hook_queue;
double hook_second = 0;
int hooks_this_second = 0;
long hooks_dropped = 0;

void put_be32(unsigned char* p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<unsigned char>(u >> 24);
    p[1] = static_cast<unsigned char>(u >> 16);
    p[2] = static_cast<unsigned char>(u >> 8);
    p[3] = static_cast<unsigned char>(u);
}

int32_t get_be32(const unsigned char* p) {
    return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) |
                                (static_cast<uint32_t>(p[1]) << 16) |
                                (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]));
}

void put_le32(unsigned char* p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
    p[2] = static_cast<unsigned char>(u >> 16);
    p[3] = static_cast<unsigned char>(u >> 24);
}

int32_t get_le32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}

off_t file_length() {
    struct stat st {};
    if (logfd < 0 || fstat(logfd, &st) != 0) return 0;
    return st.st_size;
}

bool write_all(const unsigned char* data, size_t n) {
    while (n > 0) {
        ssize_t w = write(logfd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

void own_record(l_log_rec* rec, long severity, long message_class, const char* text) {
    std::memset(rec, 0, sizeof(*rec));
    std::strcpy(rec->origin_id, "lambda");
    rec->ogigin_class = 10;
    rec->time_stamp = static_cast<int>(std::time(nullptr));
    rec->message_class = static_cast<int>(message_class);
    rec->severity = static_cast<int>(severity);
    my_strncpy(rec->data, text, sizeof(rec->data) - 1);
}

void position_for_append();

// After a rotation that failed, the next try waits for this many records
// more, so that the failure is reported once, not with every record.
constexpr long ROTATE_RETRY = 1000;
long rotate_at = LOGBUCH_MAX_RECS;

void rotate() {
    std::printf("moving logbuch..\n");
    close(logfd);
    logfd = -1;
    std::string failure;
    if (unlink("logbuch.old") != 0 && errno != ENOENT)
        failure = std::string("logbuch.old cannot be removed: ") + std::strerror(errno);
    if (Move_File("logbuch", "logbuch.old") != 0) {
        std::perror("Move_File()");
        if (failure.empty())
            failure = std::string("logbuch cannot be moved to logbuch.old: ") + std::strerror(errno);
    }
    init_logbuch();
    if (failure.empty()) {
        rotate_at = LOGBUCH_MAX_RECS;
        return;
    }
    // A "logbuch.old" that is a directory, say, keeps the log from
    // shrinking: the administrator reads why in the log itself.
    rotate_at = logbuch_count() + ROTATE_RETRY;
    std::fprintf(stderr, "lambda: %s\n", failure.c_str());
    l_log_rec rec;
    own_record(&rec, 3, 8, failure.c_str());
    unsigned char raw[LOGBUCH_RECLEN];
    logbuch_encode(&rec, raw);
    position_for_append();
    if (!write_all(raw, sizeof(raw))) std::perror("l_log_1: write");
}

// An incomplete last record (a write cut short) gives way to a record of
// lambda's own, so that the file is again a whole number of records.
void position_for_append() {
    off_t len = file_length();
    off_t rest = len % LOGBUCH_RECLEN;
    if (rest == 0) {
        lseek(logfd, 0, SEEK_END);
        return;
    }
    std::fprintf(stderr, "l_log_1: log_pos = %lu\n", static_cast<unsigned long>(rest));
    lseek(logfd, len - rest, SEEK_SET);
    l_log_rec lost;
    own_record(&lost, 3, 8, "message(s) lost.");
    unsigned char raw[LOGBUCH_RECLEN];
    logbuch_encode(&lost, raw);
    if (!write_all(raw, sizeof(raw))) std::perror("l_log_1: write");
}

bool same_text_nocase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// The hook: LOGCMD is the administrator's own command line, run by the
// shell; the record travels as separate arguments after it ("$@"), never
// inside the command text, so a text from any caller cannot become a
// command.
void start_hook(const l_log_rec* rec) {
    char origin[sizeof(rec->origin_id) + 1] = {};
    std::memcpy(origin, rec->origin_id, sizeof(rec->origin_id));
    char text[sizeof(rec->data) + 1] = {};
    std::memcpy(text, rec->data, sizeof(rec->data));
    std::string numbers[4] = {std::to_string(rec->ogigin_class), std::to_string(rec->time_stamp),
                              std::to_string(rec->message_class), std::to_string(rec->severity)};
    std::string script = log_cmd + " \"$@\"";
    const char* argv[] = {"/bin/sh",
                          "-c",
                          script.c_str(),
                          "sh",
                          origin,
                          numbers[0].c_str(),
                          numbers[1].c_str(),
                          numbers[2].c_str(),
                          numbers[3].c_str(),
                          text,
                          nullptr};
    pid_t pid = 0;
    if (!OSProcessStart("/bin/sh", argv, OS_PROC_NEW_GROUP | OS_PROC_CLOSE_HANDLES, &pid)) {
        std::fprintf(stderr, "%s: %s\n", log_cmd.c_str(), std::strerror(OSErrorGet()));
        return;
    }
    note_child(pid);
}

// The hook starts at most HOOK_RATE commands a second; the rest wait.
void run_hook(const l_log_rec* rec) {
    if (hook_queue.size() >= HOOK_QUEUE) {
        ++hooks_dropped;
        return;
    }
    hook_queue.push_back(*rec);
    logbuch_tick();
}

void append_record(const l_log_rec* rec);

void note_suppressed(const std::string& source, long count) {
    char text[200];
    std::snprintf(text, sizeof(text), "%ld messages suppressed from %s.", count, source.c_str());
    l_log_rec own;
    own_record(&own, 3, 8, text);
    append_record(&own);
}

// Windows of earlier seconds end: their suppressed records are noted once.
void close_windows(time_t now) {
    for (auto it = sources.begin(); it != sources.end();) {
        if (it->second.second == now) {
            ++it;
            continue;
        }
        long suppressed = it->second.suppressed;
        std::string source = it->first;
        it = sources.erase(it);
        if (suppressed > 0) note_suppressed(source, suppressed);
    }
}

} // namespace

void logbuch_encode(const l_log_rec* rec, unsigned char out[LOGBUCH_RECLEN]) {
    std::memset(out, 0, LOGBUCH_RECLEN);
    std::memcpy(out, rec->origin_id, 10); // byte 10 and 11 stay 0
    put_be32(out + 12, rec->ogigin_class);
    put_be32(out + 16, rec->time_stamp);
    put_be32(out + 20, rec->message_class);
    put_be32(out + 24, rec->severity);
    std::memcpy(out + 28, rec->data, 120); // bytes 148 to 151 stay 0
    for (int i = 0; i < 4; ++i)
        put_le32(out + 152 + 4 * i, rec->reserved[i]);
    // The texts end at their first 0 byte; nothing after it is stored.
    for (int i = 0; i < 10; ++i)
        if (out[i] == 0) {
            std::memset(out + i, 0, 10 - static_cast<size_t>(i));
            break;
        }
    for (int i = 28; i < 148; ++i)
        if (out[i] == 0) {
            std::memset(out + i, 0, 148 - static_cast<size_t>(i));
            break;
        }
}

void logbuch_decode(const unsigned char in[LOGBUCH_RECLEN], l_log_rec* rec) {
    std::memset(rec, 0, sizeof(*rec));
    std::memcpy(rec->origin_id, in, 10);
    rec->ogigin_class = get_be32(in + 12);
    rec->time_stamp = get_be32(in + 16);
    rec->message_class = get_be32(in + 20);
    rec->severity = get_be32(in + 24);
    std::memcpy(rec->data, in + 28, 120);
    for (int i = 0; i < 4; ++i)
        rec->reserved[i] = get_le32(in + 152 + 4 * i);
}

void init_logbuch() {
    logfd = open("logbuch", O_RDWR);
    if (logfd < 0 && errno == ENOENT) {
        int fd = open("logbuch", O_RDWR | O_CREAT, 0644);
        if (fd >= 0) close(fd);
        logfd = open("logbuch", O_RDWR);
    }
    if (logfd < 0) {
        // lambda cannot work without its log: it ends saying which file
        // and why, with status 1 rather than an abort.
        int err = errno;
        char here[1024] = "?";
        if (getcwd(here, sizeof(here)) == nullptr) std::strcpy(here, "?");
        std::fprintf(stderr, "lambda: cannot open the central log %s/logbuch: %s\n", here,
                     std::strerror(err));
        std::exit(1);
    }
}

void close_logbuch() {
    if (logfd >= 0) close(logfd);
    logfd = -1;
}

namespace {
void append_record(const l_log_rec* rec) {
    logbuch_append(rec);
}
} // namespace

bool logbuch_take(const l_log_rec* rec, const std::string& source, int per_second) {
    time_t now = std::time(nullptr);
    close_windows(now);
    SourceWindow& w = sources[source];
    if (w.second != now) w = SourceWindow{now, 0, 0};
    if (w.taken >= (per_second > 0 ? per_second : SOURCE_RATE)) {
        ++w.suppressed;
        return false;
    }
    ++w.taken;
    logbuch_append(rec);
    return true;
}

bool logbuch_pending() {
    return !hook_queue.empty() || !sources.empty();
}

void logbuch_tick() {
    close_windows(std::time(nullptr));
    double now = monotonic_seconds();
    if (now - hook_second >= 1.0) {
        hook_second = now;
        hooks_this_second = 0;
        if (hooks_dropped > 0) {
            std::fprintf(stderr, "LOGCMD: %ld records not handed over (queue full)\n",
                         hooks_dropped);
            hooks_dropped = 0;
        }
    }
    while (!hook_queue.empty() && hooks_this_second < HOOK_RATE) {
        l_log_rec rec = hook_queue.front();
        hook_queue.pop_front();
        ++hooks_this_second;
        start_hook(&rec);
    }
}

void logbuch_append(const l_log_rec* rec) {
    if (logfd < 0) return;
    if (file_length() / LOGBUCH_RECLEN > rotate_at) rotate();
    if (logfd < 0) return;
    position_for_append();
    unsigned char raw[LOGBUCH_RECLEN];
    logbuch_encode(rec, raw);
    if (!write_all(raw, sizeof(raw))) std::perror("l_log_1: write");
    if (log_cmd.empty()) return;
    char origin[sizeof(rec->origin_id) + 1] = {};
    std::memcpy(origin, rec->origin_id, sizeof(rec->origin_id));
    if (rec->severity >= log_lev || same_text_nocase(origin, "lambda")) run_hook(rec);
}

long logbuch_count() {
    return static_cast<long>(file_length() / LOGBUCH_RECLEN);
}

void logbuch_read(long n, l_log_rec* rec) {
    std::memset(rec, 0, sizeof(*rec));
    if (n < 1 || n > logbuch_count()) return;
    unsigned char raw[LOGBUCH_RECLEN];
    if (pread(logfd, raw, sizeof(raw), static_cast<off_t>(n - 1) * LOGBUCH_RECLEN) !=
        LOGBUCH_RECLEN)
        return;
    logbuch_decode(raw, rec);
}

void init_loghook() {
    const char* cmd = std::getenv("LOGCMD");
    log_cmd = cmd != nullptr ? cmd : "";
    const char* lev = std::getenv("LOGLEV");
    log_lev = lev != nullptr ? std::atol(lev) : 1;
}

void write_log(long severity, long message_class, const char* text) {
    l_log_rec rec;
    own_record(&rec, severity, message_class, text);
    logbuch_append(&rec);
}

void writef_log(long severity, long message_class, const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    buf[120] = '\0';
    write_log(severity, message_class, buf);
}
