// Fuzz target of the page list ".inf" that comes with every document, also
// with the sets other hosts send: any bytes as a list, read as alpha, sigma
// and pi read it, and the names of every page file a word marks.
#include <cstdint>
#include <cstdio>

#include "input_file.h"
#include "stdenv/docstore.h"
#include "stdenv/pagelist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    std::string path = input_file(data, size, ".inf");
    if (path.empty()) return 0;
    static uint32_t words[INF_MAX_PAGES];
    int count = -1;
    read_inf(path.c_str(), words, &count);
    if (count < 0 || count > INF_MAX_PAGES || (count > 0 && size % 4 != 0)) __builtin_trap();
    for (int i = 0; i < count; ++i) {
        for (int code = 0; code < 32; ++code) {
            if (!(words[i] & (1u << code))) continue;
            char name[256];
            make_topf_page_name(2, 0x1a, "fuzz", i + 1, code, name);
            MakePageFn(name, 0x1a, i + 1, code);
        }
    }
    // The list written back reads the same (without waiting for the disk,
    // which would make the target a test of the disk).
    int ok = 0;
    write_inf_unsynced(path.c_str(), words, count, &ok);
    static uint32_t again[INF_MAX_PAGES];
    int n = 0;
    read_inf(path.c_str(), again, &n);
    if (ok && n != count) __builtin_trap();
    for (int i = 0; ok && i < n; ++i)
        if (again[i] != words[i]) __builtin_trap();
    std::remove(path.c_str());
    return 0;
}
