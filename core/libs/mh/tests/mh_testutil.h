// Helpers of the Modified Huffman tests: rows, pages, streams written as bit
// strings, and pages decoded into rows.
#pragma once

#include "mh/mh.h"

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace mht {

using Bytes = std::vector<unsigned char>;
using Row = std::array<unsigned char, MH_ROW_BYTES>;
using Page = std::vector<Row>;

inline Row white_row() {
    Row r{};
    return r;
}

// Pixels x .. x + n - 1 set black.
inline Row& paint(Row& r, int x, int n) {
    for (int i = x; i < x + n; i++)
        r[i / 8] |= static_cast<unsigned char>(1 << (i % 8));
    return r;
}

inline Row black_span(int x, int n) {
    Row r{};
    return paint(r, x, n);
}

inline bool black_at(const Row& r, int x) {
    return r[x / 8] & (1 << (x % 8));
}

// Every run length of both colours: a white run of i then black to the end,
// and a black run of i then white, for i = 0 .. 1727; then random rows of
// short and long runs.
inline Page all_runs_page(int random_rows = 200, unsigned seed = 11) {
    Page p;
    for (int i = 0; i < MH_WIDTH; i++) {
        p.push_back(black_span(i, MH_WIDTH - i));
        p.push_back(black_span(0, i));
    }
    std::mt19937 rng(seed);
    for (int y = 0; y < random_rows; y++) {
        Row r{};
        int black = 0;
        for (int x = 0; x < MH_WIDTH; black ^= 1) {
            int n = rng() % 4 ? 1 + rng() % 12 : 1 + rng() % 700;
            if (black) paint(r, x, std::min(n, MH_WIDTH - x));
            x += n;
        }
        p.push_back(r);
    }
    return p;
}

// Bytes from a string of '0' and '1' (other characters ignored), padded
// with 0 bits, first bit in the top bit of each byte.
inline Bytes bits(const std::string& s) {
    Bytes out;
    int n = 0;
    for (char c : s) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= static_cast<unsigned char>(0x80 >> (n % 8));
        n++;
    }
    return out;
}

inline Bytes reversed(Bytes b) {
    for (unsigned char& c : b) {
        unsigned char r = 0;
        for (int i = 0; i < 8; i++)
            if (c & (1 << i)) r |= static_cast<unsigned char>(0x80 >> i);
        c = r;
    }
    return b;
}

// Our coding of a page at fine resolution with the flags.
inline Bytes code_page(const Page& page, uint32_t flags, int fine = 1) {
    Bytes out;
    MhPageCoder coder(fine, flags);
    unsigned char buf[MH_MAX_LINE_CODE];
    for (const Row& r : page) {
        int n = coder.PutRow(r.data(), buf);
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

struct Decoded {
    Page rows;
    MhPageCount count;
    uint32_t rc = 0;
};

inline uint32_t collect(void* ctx, const unsigned char* row) {
    Row r;
    memcpy(r.data(), row, r.size());
    static_cast<Page*>(ctx)->push_back(r);
    return 0;
}

inline Decoded decode_page(const Bytes& data, uint32_t flags, int fine = 1) {
    Decoded d;
    MhDecoder dec;
    mh_DecoderInit(&dec, flags, data.data(), data.size());
    d.rc = mh_DecodePage(&dec, fine, collect, &d.rows, &d.count);
    return d;
}

} // namespace mht
