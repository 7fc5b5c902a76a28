#include "stdenv/pagelist.h"

#include <cstdio>
#include <vector>

#include "stdenv/statefile.h"

void read_inf(const char* path, uint32_t* words, int* count) {
    *count = 0;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return;
    std::vector<unsigned char> data;
    unsigned char buf[4096];
    size_t n;
    bool error = false;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        data.insert(data.end(), buf, buf + n);
    error = std::ferror(f) != 0;
    std::fclose(f);
    // A damaged list reads as no pages at all rather than as wrong ones.
    if (error || data.size() % 4 != 0) return;
    size_t pages = data.size() / 4;
    if (pages > static_cast<size_t>(INF_MAX_PAGES)) pages = INF_MAX_PAGES;
    for (size_t i = 0; i < pages; ++i) {
        const unsigned char* p = &data[i * 4];
        words[i] = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                   static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
    }
    *count = static_cast<int>(pages);
}

namespace {

std::vector<unsigned char> inf_bytes(const uint32_t* words, unsigned pages) {
    std::vector<unsigned char> data(pages * 4);
    for (unsigned i = 0; i < pages; ++i) {
        data[i * 4] = static_cast<unsigned char>(words[i] >> 24);
        data[i * 4 + 1] = static_cast<unsigned char>(words[i] >> 16);
        data[i * 4 + 2] = static_cast<unsigned char>(words[i] >> 8);
        data[i * 4 + 3] = static_cast<unsigned char>(words[i]);
    }
    return data;
}

} // namespace

void write_inf(const char* path, const uint32_t* words, int count, int* success) {
    // A negative count is a caller's error, not 65535 pages to read from
    // its array.
    if (count < 0) {
        *success = 0;
        return;
    }
    std::vector<unsigned char> data = inf_bytes(words, static_cast<uint16_t>(count));
    *success = write_state_file(path, data.data(), data.size());
}

void write_inf_unsynced(const char* path, const uint32_t* words, int count, int* success) {
    if (count < 0) {
        *success = 0;
        return;
    }
    std::vector<unsigned char> data = inf_bytes(words, static_cast<uint16_t>(count));
    *success = write_state_file_unsynced(path, data.data(), data.size());
}
