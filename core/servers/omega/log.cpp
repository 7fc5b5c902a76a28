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

void writelog(const char* text) {
    char when[32];
    ZeitString(jetzt(), when);
    if (logon && logfile) {
        fprintf(logfile, "%s %s\n", when, text);
        fflush(logfile);
    }
    char line[RING_WIDTH + 1];
    snprintf(line, sizeof line, "%s %s", when, text);
    strcpy(ring[line_counter % RING_SLOTS], line);
    line_counter++;
}

void writelogf(const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    writelog(text);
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
