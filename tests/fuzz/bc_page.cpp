// Fuzz target of the bar code search on received pages: any bytes, in
// either bit order, are searched without a fault, and whatever is found is
// at most five terminated digit strings.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rcvstreams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint32_t flags = (data[0] & 1) ? uint32_t(MH_FMT_MSB_IN) : 0u;
    FILE* f = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
    if (f == nullptr) return 0;
    char codes[5][28];
    int n = bc_RecognizePage(f, flags, codes);
    std::fclose(f);
    if (n < -30 || n > 30) std::abort();
    for (const auto& c : codes) {
        if (std::memchr(c, '\0', sizeof c) == nullptr) std::abort();
        for (const char* p = c; *p; ++p)
            if (*p < '0' || *p > '9') std::abort();
    }
    return 0;
}
