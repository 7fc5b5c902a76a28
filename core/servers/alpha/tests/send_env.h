// Small helpers of the send-job tests.
#pragma once

#include <cstdio>
#include <cstring>
#include <ctime>

#include "server.h"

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

} // namespace sendtest
