#include "stdenv/ringlog.h"

#include <cstdarg>
#include <cstring>

#include "base/qxutil.h"
#include "base/timetext.h"
#include "stdenv/srvreg.h"

void ringlog_open(RingLog* log, int kind) {
    log->kind = kind;
    int wanted = srvLogCheckLogging();
    log->on = 1;
    log->counter = 0;
    srvLogLinkLogFiles(kind, &log->file, 1);
    if (wanted) {
        ringlog_write(log, "LOGGING ON");
    } else {
        ringlog_write(log, "LOGGING OFF");
        ringlog_write(log, "...");
    }
    log->on = wanted;
}

void ringlog_write(RingLog* log, const char* text) {
    char when[32];
    ZeitString(jetzt(), when);
    if (log->on && log->file != nullptr) {
        std::fprintf(log->file, "%s %s\n", when, text);
        std::fflush(log->file);
    }
    std::snprintf(log->ring[log->counter % RINGLOG_SLOTS], RINGLOG_WIDTH + 1, "%s %s", when, text);
    log->counter++;
}

void ringlog_writef(RingLog* log, const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    ringlog_write(log, text);
}

void ringlog_switch(RingLog* log, int on) {
    if (on && !log->on) {
        write_logging(1);
        log->on = 1;
        ringlog_write(log, "LOGGING ON");
    } else if (!on && log->on) {
        write_logging(0);
        ringlog_write(log, "LOGGING OFF");
        ringlog_write(log, "...");
        log->on = 0;
    }
}

void ringlog_close(RingLog* log) {
    if (!log->on) {
        log->on = 1;
        ringlog_write(log, "LOGGING ON");
    }
    ringlog_write(log, "server halted");
    if (log->file != nullptr) std::fclose(log->file);
    log->file = nullptr;
}

bool ringlog_range(const RingLog* log, long wanted, long* first) {
    long n = log->counter;
    if (wanted >= n) return false;
    if (wanted < n - RINGLOG_SLOTS) wanted = n - RINGLOG_SLOTS;
    if (wanted < 0) wanted = 0;
    *first = wanted;
    return true;
}

const char* ringlog_line(const RingLog* log, long n) {
    return log->ring[n % RINGLOG_SLOTS];
}
