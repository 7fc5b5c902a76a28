// The line coder: rows of a page bitmap to one-dimensional fax code.
#include "mh/mh.h"

#include "bitmap/bitmap.h"

#include <bit>
#include <cstring>

namespace {

// Code bits, first bit first, packed from the top of each byte (Msb) or
// from the bottom of each byte (the bit-reversed order most line programs
// want).  The bits wait in a 64-bit word; after each code the word goes
// out whole and the pointer moves on by its complete bytes, so that no
// code needs a branch.  The buffer needs 8 bytes of room past the code.
template <bool Msb> struct BitOut {
    unsigned char* p;
    uint64_t acc = 0;
    int n = 0; // bits waiting in acc, fewer than 8 between calls

    // Up to 56 bits, right-aligned: in the order they are sent from the
    // top for Msb, from the bottom (the code reversed) otherwise.
    void put(uint32_t bits, int length) {
        uint64_t w;
        if constexpr (Msb) {
            acc |= static_cast<uint64_t>(bits) << (64 - n - length);
            w = acc;
            if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
        } else {
            acc |= static_cast<uint64_t>(bits) << n;
            w = acc;
            if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        }
        n += length;
        memcpy(p, &w, 8);
        p += n >> 3;
        if constexpr (Msb)
            acc <<= n & ~7;
        else
            acc >>= n & ~7;
        n &= 7;
    }
    void pad() {
        if (n) *p++ = static_cast<unsigned char>(Msb ? acc >> 56 : acc);
        n = 0;
        acc = 0;
    }
    void byte(unsigned char b) { *p++ = Msb ? b : bm_InvByte[b]; }
};

constexpr uint32_t reverse_code(uint32_t bits, int length) {
    uint32_t r = 0;
    for (int i = 0; i < length; i++)
        r |= (bits >> i & 1) << (length - 1 - i);
    return r;
}

// The code tables in one order: a code's bits as BitOut<Msb>::put takes
// them, its length below them in 5 bits.  `pair` holds the codes of a
// white run shorter than 64 and the black run after it, as one.
struct Codes {
    uint32_t white_term[64], black_term[64];
    uint32_t white_makeup[27], black_makeup[27];
    uint32_t pair[64 * 64];

    static uint32_t entry(MhCode c, bool msb) {
        uint32_t bits = msb ? c.bits : reverse_code(c.bits, c.length);
        return bits << 5 | c.length;
    }
    explicit Codes(bool msb) {
        for (int r = 0; r < 64; r++) {
            white_term[r] = entry(mh_white_term[r], msb);
            black_term[r] = entry(mh_black_term[r], msb);
        }
        for (int i = 0; i < 27; i++) {
            white_makeup[i] = entry(mh_white_makeup[i], msb);
            black_makeup[i] = entry(mh_black_makeup[i], msb);
        }
        for (int w = 0; w < 64; w++)
            for (int b = 0; b < 64; b++) {
                uint32_t cw = white_term[w], cb = black_term[b];
                int lw = cw & 31, lb = cb & 31;
                uint32_t bits = msb ? (cw >> 5) << lb | cb >> 5 : (cb >> 5) << lw | cw >> 5;
                pair[w << 6 | b] = bits << 5 | (lw + lb);
            }
    }
};
template <bool Msb> const Codes& codes() {
    static const Codes c(Msb);
    return c;
}

template <bool Msb> [[gnu::always_inline]] inline void put_code(BitOut<Msb>& out, uint32_t c) {
    out.put(c >> 5, c & 31);
}

template <bool Msb>
[[gnu::always_inline]] inline void put_run(BitOut<Msb>& out, const uint32_t* makeup,
                                           const uint32_t* term, int run) {
    if (run >= 64) {
        put_code(out, makeup[run / 64 - 1]);
        run %= 64;
    }
    put_code(out, term[run]);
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

// The most a row's code can take, EOL and record prefix included: every
// pixel a run of its own (4.5 bits a pixel), a white run of 0 first.
constexpr int max_row_code = (MH_WIDTH / 2 * 9 + 8 + 7) / 8 + 2 + 3;
static_assert(max_row_code + 8 <= MH_MAX_LINE_CODE);

// Codes a row's runs from out on, padded to a byte, with the EOL unless
// `records`; answers the byte count.  Writes up to 8 bytes past the code.
template <bool Msb>
[[gnu::always_inline]] inline int code_row(const unsigned char* row, bool records,
                                           unsigned char* out) {
    BitOut<Msb> bits{out};
    Changes changes(row);
    const Codes& c = codes<Msb>();
    // A white run and the black run after it at a time.
    for (int pos = 0;;) {
        int white_end = changes.next();
        int white = white_end - pos;
        if (white_end == MH_WIDTH) {
            put_run(bits, c.white_makeup, c.white_term, white);
            break;
        }
        int black_end = changes.next();
        int black = black_end - white_end;
        if ((white | black) < 64) {
            put_code(bits, c.pair[white << 6 | black]);
        } else {
            put_run(bits, c.white_makeup, c.white_term, white);
            put_run(bits, c.black_makeup, c.black_term, black);
        }
        if (black_end == MH_WIDTH) break;
        pos = black_end;
    }
    bits.pad();
    if (!records) {
        // Four 0 bits and the EOL: its final 1 closes the second byte.
        bits.byte(0x00);
        bits.byte(0x01);
    }
    return static_cast<int>(bits.p - out);
}

int code_row_plain(const unsigned char* row, uint32_t flags, unsigned char* out) {
    bool records = (flags & MH_FMT_RECORDS) != 0;
    return (flags & MH_FMT_MSB_FIRST) ? code_row<true>(row, records, out)
                                      : code_row<false>(row, records, out);
}

// On x86-64 the coder is built a second time for processors with the shifts
// by a register that leave the flags alone (BMI2), which its bit output is
// made of, and picked at the first row where the machine has them.
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("bmi,bmi2")]] int code_row_bmi2(const unsigned char* row, uint32_t flags,
                                               unsigned char* out) {
    bool records = (flags & MH_FMT_RECORDS) != 0;
    return (flags & MH_FMT_MSB_FIRST) ? code_row<true>(row, records, out)
                                      : code_row<false>(row, records, out);
}

using RowCoder = int (*)(const unsigned char*, uint32_t, unsigned char*);

RowCoder pick_row_coder() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")) return code_row_bmi2;
    return code_row_plain;
}

int code_row(const unsigned char* row, uint32_t flags, unsigned char* out) {
    static const RowCoder coder = pick_row_coder();
    return coder(row, flags, out);
}
#else
int code_row(const unsigned char* row, uint32_t flags, unsigned char* out) {
    return code_row_plain(row, flags, out);
}
#endif

void reverse_bytes(unsigned char* p, int n, uint32_t flags) {
    if (flags & MH_FMT_MSB_FIRST) return;
    for (int i = 0; i < n; i++)
        p[i] = bm_InvByte[p[i]];
}

} // namespace

int mh_CodeLine(const unsigned char* row, uint32_t flags, unsigned char* out) {
    // Coded in a buffer of its own, for the room the coder writes past the code.
    unsigned char code[MH_MAX_LINE_CODE + 8];
    int length = code_row(row, flags, code);
    memcpy(out, code, length);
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
    BitOut<true> bits{code};
    bits.put(0, 4);
    for (int i = 0; i < 6; i++)
        bits.put(mh_eol.bits, mh_eol.length);
    bits.put(0, 4);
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
    // The code goes straight to out, which has room for MH_MAX_LINE_CODE
    // bytes: the longest row with its EOL and the coder's 8 bytes past it.
    if (!(flags_ & MH_FMT_RECORDS)) {
        // The EOL goes before each line, the first line's opening the page:
        // a receiver syncs on the first EOL and takes what comes before it
        // for noise, and it ends a line only when the next one begins.
        int start = mh_AlignedEol(flags_, out);
        return start + code_row(row, flags_ | MH_FMT_RECORDS, out + start);
    }
    // The record prefix is one byte for most lines: the code goes behind it
    // and moves on when the prefix takes three.
    int length = code_row(row, flags_, out + 1);
    unsigned char prefix[3];
    int n = mh_RecordPrefix(length, prefix);
    if (n > 1) memmove(out + n, out + 1, length);
    memcpy(out, prefix, n);
    return n + length;
}
