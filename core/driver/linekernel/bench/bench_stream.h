// The chain benches' page reader (one page of a stream read to its end;
// any failure ends the bench) and their measure.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qxstream.h"

namespace bench {

// The bytes of the stream's next page; with out, they go there too.
inline size_t ReadPage(QXPageStream& s, std::vector<uint8_t>* out = nullptr) {
    int last = 0;
    tagQXPAGEHEAD h{};
    if (s.LastPage(&last, &h) != 0 || last) std::exit(1);
    static uint8_t buf[4096];
    size_t total = 0;
    uint32_t rc, got;
    do {
        got = 0;
        rc = s.Read(buf, sizeof buf, &got);
        total += got;
        if (out != nullptr) out->insert(out->end(), buf, buf + got);
    } while (rc == 0);
    if (rc != QXERR_PS_EOP) std::exit(1);
    return total;
}

// What a run of pages cost: pages per second of wall time, and CPU
// milliseconds per page (of every thread, and of child processes when
// `children`), which a loaded machine disturbs less than the wall time.
struct Rate {
    double pages_per_s = 0;
    double cpu_ms = 0;
};

inline double cpu_seconds(bool children) {
    rusage u{};
    getrusage(children ? RUSAGE_CHILDREN : RUSAGE_SELF, &u);
    return (double)u.ru_utime.tv_sec + (double)u.ru_stime.tv_sec +
           ((double)u.ru_utime.tv_usec + (double)u.ru_stime.tv_usec) * 1e-6;
}

template <class F> Rate Run(int pages, F f, bool children = false) {
    double c0 = cpu_seconds(children);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < pages; i++)
        f();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {pages / s, (cpu_seconds(children) - c0) * 1e3 / pages};
}

} // namespace bench
