#include "stdenv/pagelist.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "stdenv/statefile.h"

void read_inf(const char* path, uint32_t* words, int* count) {
    *count = 0;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // A list is read with one call or two, without a stream: alpha reads
    // it for every block of a page.  Bytes beyond the longest list are only
    // counted, for the check of the whole file's length.
    unsigned char data[INF_MAX_PAGES * 4];
    size_t have = 0;
    size_t total = 0;
    bool error = false;
    for (;;) {
        unsigned char spill[4096];
        bool kept = have < sizeof(data);
        ssize_t n = kept ? ::read(fd, data + have, sizeof(data) - have)
                         : ::read(fd, spill, sizeof(spill));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = true;
        if (n <= 0) break;
        if (kept) have += static_cast<size_t>(n);
        total += static_cast<size_t>(n);
    }
    ::close(fd);
    // A damaged list reads as no pages at all rather than as wrong ones.
    if (error || total % 4 != 0) return;
    size_t pages = have / 4;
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
