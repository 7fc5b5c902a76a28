// The line coder: rows of a page bitmap to one-dimensional fax code.
#include "mh/mh.h"

#include "bitmap/bitmap.h"

#include <bit>
#include <cstring>

namespace {

// Code bits, first bit first, packed from the top of each byte.  The bits
// wait at the top of a 64-bit word; after each code the word goes out
// whole and the pointer moves on by its complete bytes, so that no code
// needs a branch.  The buffer needs 8 bytes of room past the code.
struct BitOut {
    unsigned char* p;
    uint64_t acc = 0;
    int n = 0; // bits waiting at the top of acc, fewer than 8 between calls

    // Up to 56 bits, right-aligned.
    void put(uint32_t bits, int length) {
        acc |= static_cast<uint64_t>(bits) << (64 - n - length);
        n += length;
        uint64_t be = acc;
        if constexpr (std::endian::native == std::endian::little) be = __builtin_bswap64(be);
        memcpy(p, &be, 8);
        p += n >> 3;
        acc <<= n & ~7;
        n &= 7;
    }
    void put(MhCode c) { put(c.bits, c.length); }
    void pad() {
        if (n) *p++ = static_cast<unsigned char>(acc >> 56);
        n = 0;
        acc = 0;
    }
};

[[gnu::always_inline]] inline void put_run(BitOut& out, const MhCode* makeup, const MhCode* term,
                                           int run) {
    if (run >= 64) {
        out.put(makeup[run / 64 - 1]);
        run %= 64;
    }
    out.put(term[run]);
}

// The codes of a white run shorter than 64 and the black run after it, as
// one: the bits above the length's 5 bits.
struct PairCodes {
    uint32_t code[64 * 64];
    PairCodes() {
        for (int w = 0; w < 64; w++)
            for (int b = 0; b < 64; b++) {
                MhCode cw = mh_white_term[w], cb = mh_black_term[b];
                uint32_t bits = static_cast<uint32_t>(cw.bits) << cb.length | cb.bits;
                code[w << 6 | b] = bits << 5 | (cw.length + cb.length);
            }
    }
};
const PairCodes& pair_codes() {
    static const PairCodes codes;
    return codes;
}

constexpr int row_words = MH_ROW_BYTES / 8;
static_assert(MH_ROW_BYTES % 8 == 0 && MH_WIDTH == 64 * row_words);

// Pixels 64 i .. 64 i + 63 of the row, pixel x in bit x % 64.
uint64_t row_word(const unsigned char* row, int i) {
    uint64_t w;
    memcpy(&w, row + 8 * i, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// The places where the row changes colour, in order: a set bit for each
// pixel whose colour differs from the one before it (white before the first).
struct Changes {
    const unsigned char* row;
    int i = 0;
    uint64_t prev = 0; // the word before word i
    uint64_t t;        // the changes of word i not yet handed out

    explicit Changes(const unsigned char* r) : row(r) { t = word_changes(); }
    uint64_t word_changes() {
        uint64_t w = row_word(row, i);
        uint64_t c = w ^ (w << 1 | prev >> 63);
        prev = w;
        return c;
    }
    // The next change, or the width after the last.
    int next() {
        while (!t) {
            if (++i == row_words) return MH_WIDTH;
            t = word_changes();
        }
        int x = i * 64 + std::countr_zero(t);
        t &= t - 1;
        return x;
    }
};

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
    // Coded in a buffer of its own, for the room the coder writes past the code.
    unsigned char code[MH_MAX_LINE_CODE + 8];
    BitOut bits{code};
    Changes changes(row);
    const uint32_t* pairs = pair_codes().code;
    // A white run and the black run after it at a time.
    for (int pos = 0;;) {
        int white_end = changes.next();
        int white = white_end - pos;
        if (white_end == MH_WIDTH) {
            put_run(bits, mh_white_makeup, mh_white_term, white);
            break;
        }
        int black_end = changes.next();
        int black = black_end - white_end;
        if ((white | black) < 64) {
            uint32_t c = pairs[white << 6 | black];
            bits.put(c >> 5, c & 31);
        } else {
            put_run(bits, mh_white_makeup, mh_white_term, white);
            put_run(bits, mh_black_makeup, mh_black_term, black);
        }
        if (black_end == MH_WIDTH) break;
        pos = black_end;
    }
    bits.pad();
    if (!(flags & MH_FMT_RECORDS)) {
        // Four 0 bits and the EOL: its final 1 closes the second byte.
        *bits.p++ = 0x00;
        *bits.p++ = 0x01;
    }
    int length = static_cast<int>(bits.p - code);
    memcpy(out, code, length);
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
    unsigned char code[10 + 8];
    BitOut bits{code};
    bits.put(MhCode{0, 4});
    for (int i = 0; i < 6; i++)
        bits.put(mh_eol);
    bits.put(MhCode{0, 4});
    bits.pad();
    memcpy(out, code, 10);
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
