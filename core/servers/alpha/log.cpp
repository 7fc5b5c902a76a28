// The procedure log "logbuch" and the ring of its recent lines.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/timetext.h"
#include "base/qxutil.h"
#include "stdenv/nettype.h"
#include "server.h"
#include "stdenv/srvreg.h"

int logon = 1;
int debug = 1;
long debug_level = 1;
long maxlogsize = 10485760;
FILE* alpha_logfile = nullptr;
long log_written = 0;
Kzg kzg;

namespace {

void rotate() {
    log_written = 0;
    char when[ZEIT_LEN];
    ZeitString(jetzt(), when);
    std::printf("%s moving logbuch..\n", when);
    std::fflush(stdout);
    writelog("moving logbuch..");
    if (alpha_logfile) std::fclose(alpha_logfile);
    alpha_logfile = nullptr;
    if (!srvLogLinkLogFiles(SRV_KIND_ALPHA, &alpha_logfile, 0)) alpha_logfile = nullptr;
    WriteLogHeader();
}

} // namespace

void writelog(const char* text) {
    char when[ZEIT_LEN];
    ZeitString(jetzt(), when);
    if (logon && alpha_logfile) {
        // A failed write still leaves the line in the ring.
        int n = std::fprintf(alpha_logfile, "%s %s\n", when, text);
        if (n > 0) log_written += static_cast<long>(std::strlen(when) + 1 + std::strlen(text)) + 2;
        std::fflush(alpha_logfile);
    }
    snprintf(kzg.lines[kzg.count % KZG_SLOTS], KZG_WIDTH + 1, "%s %s", when, text);
    kzg.count++;
    if (logon && log_written > maxlogsize) rotate();
}

void writelogf(const char* format, ...) {
    char text[2048];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    writelog(text);
}

void logcat(char* buffer, size_t size, const char* format, ...) {
    size_t used = std::strlen(buffer);
    if (used + 1 >= size) return;
    va_list ap;
    va_start(ap, format);
    vsnprintf(buffer + used, size - used, format, ap);
    va_end(ap);
}

void WriteEntryPointLog(const char* text) {
    if (debug_level > 9) writelogf("%sentry point", text);
}

void WriteLogHeader() {
    writelogf("alpha server compatibility range: %lu, %lu", 1ul, 13ul);
    writelogf("dtablesize = %ld", dtablesize > 0 ? dtablesize : 1024L);
    writelog(dispatch_active ? "dispatch active" : "DISPATCH DEACTIVATED!");
    writelogf("dispatch limit: %ld", dispatch_limit);
    writelogf("debug level: %ld", debug_level);
    writelog(serialize ? "serialize send jobs active" : "serialize send jobs inactive");
    writelogf("min_prio_no_routing: %d", min_prio_no_routing);
    writelogf("max logfile size: %ld", maxlogsize);
    bool any = false;
    for (int t = 1; t <= 6; t++)
        if (sendebereit & (1ul << t)) {
            writelogf("send jobs for nettype '%s' waiting", utNtGetNtStr(t));
            any = true;
        }
    if (!any) writelog("no pending send jobs waiting");
    if (logon) {
        writelog("LOGGING ON");
    } else {
        writelog("LOGGING OFF");
        writelog("...");
    }
}
