// The .Z decoders, plain and page-shaped, from memory.
#include <cstdint>
#include <cstdlib>

#include "base/lib_comp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char* out = nullptr;
    long length = 0;
    if (uncompress_mem_2_mem(data, static_cast<long>(size), &out, &length) == 0) free(out);
    out = nullptr;
    if (uncompress_mem_2_mem_new(data, static_cast<long>(size), &out, &length) == 0) free(out);
    return 0;
}
