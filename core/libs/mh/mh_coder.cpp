// The line coder: rows of a page bitmap to one-dimensional fax code.
#include "mh/mh.h"

#include "bitmap/bitmap.h"

#include <bit>
#include <cstring>

namespace {

// Code bits, first bit first, packed from the top of each byte; whole
// 32-bit words go out at once.
struct BitOut {
    unsigned char* p;
    uint64_t acc = 0;
    int n = 0; // bits waiting in the low end of acc, fewer than 32 between calls

    void put(MhCode c) {
        acc = acc << c.length | c.bits;
        n += c.length;
        if (n >= 32) {
            n -= 32;
            uint32_t w = static_cast<uint32_t>(acc >> n);
            p[0] = static_cast<unsigned char>(w >> 24);
            p[1] = static_cast<unsigned char>(w >> 16);
            p[2] = static_cast<unsigned char>(w >> 8);
            p[3] = static_cast<unsigned char>(w);
            p += 4;
        }
    }
    void pad() {
        for (; n >= 8; n -= 8)
            *p++ = static_cast<unsigned char>(acc >> (n - 8));
        if (n) *p++ = static_cast<unsigned char>(acc << (8 - n));
        n = 0;
    }
};

void put_run(BitOut& out, int black, int run) {
    if (run >= 64) {
        out.put(black ? mh_black_makeup[run / 64 - 1] : mh_white_makeup[run / 64 - 1]);
        run %= 64;
    }
    out.put(black ? mh_black_term[run] : mh_white_term[run]);
}

constexpr int row_words = MH_ROW_BYTES / 8;
static_assert(MH_ROW_BYTES % 8 == 0);

// Pixels 64 i .. 64 i + 63 of the row, pixel x in bit x % 64.
uint64_t row_word(const unsigned char* row, int i) {
    uint64_t w;
    memcpy(&w, row + 8 * i, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// The first pixel at or after pos whose colour is not `black`, or the width.
int next_change(const unsigned char* row, int pos, int black) {
    const uint64_t flip = black ? ~uint64_t{0} : 0;
    int i = pos >> 6;
    uint64_t w = (row_word(row, i) ^ flip) & (~uint64_t{0} << (pos & 63));
    while (!w) {
        if (++i == row_words) return MH_WIDTH;
        w = row_word(row, i) ^ flip;
    }
    return i * 64 + std::countr_zero(w);
}

void reverse_bytes(unsigned char* p, int n, uint32_t flags) {
    if (flags & MH_FMT_MSB_FIRST) return;
    int i = 0;
    // Eight bytes at a time: each byte's bits swapped in halves, quarters, pairs.
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        w = (w >> 4 & 0x0F0F0F0F0F0F0F0F) | (w & 0x0F0F0F0F0F0F0F0F) << 4;
        w = (w >> 2 & 0x3333333333333333) | (w & 0x3333333333333333) << 2;
        w = (w >> 1 & 0x5555555555555555) | (w & 0x5555555555555555) << 1;
        memcpy(p + i, &w, 8);
    }
    for (; i < n; i++)
        p[i] = bm_InvByte[p[i]];
}

} // namespace

int mh_CodeLine(const unsigned char* row, uint32_t flags, unsigned char* out) {
    BitOut bits{out};
    int black = 0;
    for (int pos = 0; pos < MH_WIDTH; black ^= 1) {
        int next = next_change(row, pos, black);
        put_run(bits, black, next - pos);
        pos = next;
    }
    bits.pad();
    if (!(flags & MH_FMT_RECORDS)) {
        // Four 0 bits and the EOL: its final 1 closes the second byte.
        *bits.p++ = 0x00;
        *bits.p++ = 0x01;
    }
    int length = static_cast<int>(bits.p - out);
    reverse_bytes(out, length, flags);
    return length;
}

int mh_RecordPrefix(int length, unsigned char* out) {
    if (length < 217) {
        out[0] = static_cast<unsigned char>(length);
        return 1;
    }
    out[0] = 0;
    out[1] = static_cast<unsigned char>(length & 0xFF);
    out[2] = static_cast<unsigned char>(length >> 8);
    return 3;
}

int mh_AlignedEol(uint32_t flags, unsigned char* out) {
    out[0] = 0x00;
    out[1] = 0x01;
    reverse_bytes(out, 2, flags);
    return 2;
}

int mh_Rtc(uint32_t flags, unsigned char* out) {
    BitOut bits{out};
    bits.put(MhCode{0, 4});
    for (int i = 0; i < 6; i++)
        bits.put(mh_eol);
    bits.put(MhCode{0, 4});
    bits.pad();
    reverse_bytes(out, 10, flags);
    return 10;
}

int MhPageCoder::PutRow(const unsigned char* row, unsigned char* out) {
    if (!fine_) {
        if (!pending_) {
            memcpy(merged_, row, MH_ROW_BYTES);
            pending_ = true;
            return 0;
        }
        for (int i = 0; i < MH_ROW_BYTES; i++)
            merged_[i] |= row[i];
        pending_ = false;
        row = merged_;
    }
    lines_++;
    if (!(flags_ & MH_FMT_RECORDS)) {
        // The EOL goes before each line, the first line's opening the page:
        // a receiver syncs on the first EOL and takes what comes before it
        // for noise, and it ends a line only when the next one begins.
        int start = mh_AlignedEol(flags_, out);
        return start + mh_CodeLine(row, flags_ | MH_FMT_RECORDS, out + start);
    }
    unsigned char code[MH_MAX_LINE_CODE];
    int length = mh_CodeLine(row, flags_, code);
    int prefix = mh_RecordPrefix(length, out);
    memcpy(out + prefix, code, length);
    return prefix + length;
}
