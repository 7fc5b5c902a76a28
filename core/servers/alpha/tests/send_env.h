// Small helpers of the send-job tests.
#pragma once

#include <cstdio>
#include <cstring>
#include <ctime>

#include <string>

#include "server.h"
#include "sim/simproc.h"

// Inside a test body that runs in a child (with_tables): report the failed
// condition and answer false.
#define CHECK(c)                                                                                   \
    do {                                                                                           \
        if (!(c)) {                                                                                \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #c);                                \
            return false;                                                                          \
        }                                                                                          \
    } while (0)

namespace sendtest {

// A local time in the process's time zone.
inline long local(int y, int mo, int d, int h, int mi, int s = 0) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return static_cast<long>(mktime(&t));
}

// How many of the recent procedure-log lines hold the text.
inline int kzg_count(const char* what) {
    int n = 0;
    for (const auto& l : kzg.lines)
        if (strstr(l, what)) n++;
    return n;
}

// A send job's row as the administrator reads it.
inline a_s_rec_v1 row(long faxid) {
    a_s_rec_new r{};
    char msg[256] = "";
    db_attach_s_rec(faxid, "FAXADM", &r, msg, sizeof msg);
    return r.a_s_rec_new_u.v1;
}

// A send job's journal.
inline std::string journal(long faxid) {
    char path[256];
    make_topf_log_name(0, faxid, "", path);
    return sim::read_file(path);
}

inline bool kzg_has(const char* what) {
    return kzg_count(what) > 0;
}

// A fax line's request for count send jobs (request type 1, bit 3).
inline a_get_sendjob_ll_i fax_request(const char* line, int count = 1) {
    a_get_sendjob_ll_i ask{};
    ask.vers = 0;
    a_get_sendjob_ll_i_v0& q = ask.a_get_sendjob_ll_i_u.v0;
    q.nettype = 1;
    q.count = count;
    q.request = 1;
    q.action = 1 << 3;
    snprintf(q.lineid, sizeof q.lineid, "%s", line);
    return ask;
}

} // namespace sendtest
