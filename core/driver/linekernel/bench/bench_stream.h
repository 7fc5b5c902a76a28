// The page reader of the chain benches: one page of a stream read to its
// end; any failure ends the bench.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "qxstream.h"

namespace bench {

// The bytes of the stream's next page.
inline size_t ReadPage(QXPageStream& s) {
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
    } while (rc == 0);
    if (rc != QXERR_PS_EOP) std::exit(1);
    return total;
}

} // namespace bench
