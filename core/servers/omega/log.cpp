// The call log "logbuch" and the ring of recent lines.
#include <cstdio>
#include <cstring>

#include "base/qxutil.h"
#include "base/timetext.h"
#include "omega.h"
#include "stdenv/srvreg.h"

namespace omega {

int logon = 1;
char ring[RING_SLOTS][RING_WIDTH + 1];
long line_counter = 0;
FILE* logfile = nullptr;

namespace {

// The time text of the current second: every call of omega logs a line, and
// within one second they all share the same text.
const char* now_text(size_t* length) {
    static long shown = -1;
    static char when[32];
    static size_t when_len = 0;
    long now = jetzt();
    if (now != shown || when_len == 0) {
        ZeitString(now, when);
        when_len = strlen(when);
        shown = now;
    }
    *length = when_len;
    return when;
}

// The next ring slot gets "<time> <text>", cut to the slot's width.
void to_ring(const char* when, size_t when_len, const char* text, size_t text_len) {
    char* slot = ring[line_counter % RING_SLOTS];
    size_t n = when_len < RING_WIDTH ? when_len : RING_WIDTH;
    memcpy(slot, when, n);
    if (n < RING_WIDTH) slot[n++] = ' ';
    size_t room = RING_WIDTH - n;
    size_t take = text_len < room ? text_len : room;
    memcpy(slot + n, text, take);
    slot[n + take] = '\0';
    line_counter++;
}

void log_line(const char* text, size_t text_len) {
    size_t when_len;
    const char* when = now_text(&when_len);
    if (logon && logfile) {
        fprintf(logfile, "%s %s\n", when, text);
        fflush(logfile);
    }
    to_ring(when, when_len, text, text_len);
}

} // namespace

void writelog(const char* text) {
    log_line(text, strlen(text));
}

void writelogf(const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (n < 0) {
        text[0] = '\0';
        n = 0;
    } else if ((size_t)n >= sizeof text) {
        n = sizeof text - 1;
    }
    log_line(text, (size_t)n);
}

void set_logging(int on) {
    if (on && !logon) {
        write_logging(1);
        logon = 1;
        writelog("LOGGING ON");
    } else if (!on && logon) {
        write_logging(0);
        writelog("LOGGING OFF");
        writelog("...");
        logon = 0;
    }
}

} // namespace omega
