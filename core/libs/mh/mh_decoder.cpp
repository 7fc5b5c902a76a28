// The row decoder: one-dimensional fax code to rows of a page bitmap.
//
// The source bits wait in a 64-bit word, first bit on top.  A code is looked
// up by its first 9 bits in the table of its colour; codes longer than that
// go on in a small table of the next 4 bits.  An entry gives what the code
// was (a run, an EOL, bits no code begins with) and its length; the EOL's
// fill bits, which may be any number of 0 bits, are counted off the word.
#include "mh/mh.h"

#include "bitmap/bitmap.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

enum Kind : uint32_t { NEED = 0, RUN = 1, EOL = 2, BAD = 3, SUB = 4, FILL = 5 };

// An entry: kind in bits 0-2, the code's length in bits 3-6, for BAD the 0
// bits that end the code in bits 7-10, and the run or the index of the
// second table from bit 16.  FILL: 13 0 bits, an EOL's fill goes on.
uint32_t entry(Kind kind, int length, int zeros, int value) {
    return kind | static_cast<uint32_t>(length) << 3 | static_cast<uint32_t>(zeros) << 7 |
           static_cast<uint32_t>(value) << 16;
}
Kind kind_of(uint32_t e) {
    return static_cast<Kind>(e & 7);
}
int length_of(uint32_t e) {
    return (e >> 3) & 15;
}
int zeros_of(uint32_t e) {
    return (e >> 7) & 15;
}
int value_of(uint32_t e) {
    return static_cast<int>(e >> 16);
}

constexpr int kFirstBits = 9;  // bits of the first table
constexpr int kSecondBits = 4; // bits of a second one: every code ends within 13 bits
constexpr int kPairBits = 11;  // bits of the table of code pairs

// A pair entry: the two runs in bits 0-5 and 6-11, the length of both codes
// from bit 12; 0: no pair.
uint32_t pair_entry(int run1, int run2, int length) {
    return static_cast<uint32_t>(run1) | static_cast<uint32_t>(run2) << 6 |
           static_cast<uint32_t>(length) << 12;
}

// The code tree of one colour.
struct Node {
    int child[2] = {-1, -1};
    Kind kind = NEED; // NEED: an inner node
    int run = 0;
    int zeros = 0; // 0 bits that end the path to the node
};

struct Tree {
    std::vector<Node> nodes{1};

    // A table that does not form a prefix code is a fault of this program.
    void add(MhCode c, Kind kind, int run) {
        int n = 0;
        for (int i = c.length - 1; i >= 0; i--) {
            int b = (c.bits >> i) & 1;
            if (nodes[n].kind != NEED) abort();
            if (nodes[n].child[b] < 0) {
                nodes[n].child[b] = static_cast<int>(nodes.size());
                Node next;
                next.zeros = b ? 0 : nodes[n].zeros + 1;
                nodes.push_back(next);
            }
            n = nodes[n].child[b];
        }
        if (nodes[n].kind != NEED || nodes[n].child[0] >= 0 || nodes[n].child[1] >= 0) abort();
        nodes[n].kind = kind;
        nodes[n].run = run;
    }

    Tree(const MhCode* term, const MhCode* makeup) {
        for (int r = 0; r < 64; r++)
            add(term[r], RUN, r);
        for (int i = 0; i < 27; i++)
            add(makeup[i], RUN, (i + 1) * 64);
        for (int i = 0; i < 13; i++)
            add(mh_ext_makeup[i], RUN, 1792 + i * 64);
        // EOL: eleven or more 0 bits, then a 1; further 0 bits are fill.
        add(mh_eol, EOL, 0);
        int n = 0;
        for (int i = 0; i < 11; i++)
            n = nodes[n].child[0];
        if (nodes[n].child[0] >= 0) abort();
        nodes[n].child[0] = n;
        // Every path that no code begins with ends in a bad code.
        for (size_t i = 0, count = nodes.size(); i < count; i++)
            for (int b = 0; b < 2; b++)
                if (nodes[i].kind == NEED && nodes[i].child[b] < 0) {
                    nodes[i].child[b] = static_cast<int>(nodes.size());
                    Node bad;
                    bad.kind = BAD;
                    bad.zeros = b ? 0 : nodes[i].zeros + 1;
                    nodes.push_back(bad);
                }
    }
};

// Both colours' first tables (white, then black), then the second tables.
// Pairs: by the first 11 bits, a terminating code of the colour and one of
// the other colour right behind it, the common case of a busy line.
struct Table {
    std::vector<uint32_t> entries;
    std::vector<uint32_t> pairs;

    Table() {
        Tree white(mh_white_term, mh_white_makeup);
        Tree black(mh_black_term, mh_black_makeup);
        const Tree* trees[2] = {&white, &black};
        entries.assign(2 << kFirstBits, 0);
        for (int c = 0; c < 2; c++)
            for (int v = 0; v < (1 << kFirstBits); v++)
                entries[(c << kFirstBits) + v] = walk(trees[c]->nodes, 0, v, kFirstBits, 0);
        pairs.assign(2 << kPairBits, 0);
        for (int c = 0; c < 2; c++)
            for (int v = 0; v < (1 << kPairBits); v++)
                pairs[(c << kPairBits) + v] = pair(trees[c]->nodes, trees[c ^ 1]->nodes, v);
    }

    // A terminating code at the top of the `bits` bits v: its run and length,
    // or length 0.
    static int terminating(const std::vector<Node>& nodes, int v, int bits, int* run) {
        int n = 0;
        for (int i = bits - 1; i >= 0; i--) {
            n = nodes[n].child[(v >> i) & 1];
            if (nodes[n].kind == NEED) continue;
            if (nodes[n].kind != RUN || nodes[n].run >= 64) return 0;
            *run = nodes[n].run;
            return bits - i;
        }
        return 0;
    }

    static uint32_t pair(const std::vector<Node>& first, const std::vector<Node>& second, int v) {
        int run1 = 0, run2 = 0;
        int len1 = terminating(first, v, kPairBits, &run1);
        if (len1 == 0 || len1 == kPairBits) return 0;
        int rest = kPairBits - len1;
        int len2 = terminating(second, v & ((1 << rest) - 1), rest, &run2);
        if (len2 == 0) return 0;
        return pair_entry(run1, run2, len1 + len2);
    }

    // The entry of the bits v (`bits` of them, first on top) read from node
    // `from`, which lies `depth` bits into the code.
    uint32_t walk(const std::vector<Node>& nodes, int from, int v, int bits, int depth) {
        int n = from;
        for (int i = bits - 1; i >= 0; i--) {
            n = nodes[n].child[(v >> i) & 1];
            const Node& node = nodes[n];
            int length = depth + bits - i;
            if (node.kind == RUN) return entry(RUN, length, 0, node.run);
            if (node.kind == EOL) return entry(EOL, length, 0, 0);
            if (node.kind == BAD) return entry(BAD, length, std::min(node.zeros, 11), 0);
        }
        if (depth > 0) {
            // Every code ends within 13 bits: only the EOL's 0 bits go on.
            if (nodes[n].child[0] != n) abort();
            return entry(FILL, depth + bits, 0, 0);
        }
        // A longer code: its second table.
        int index = static_cast<int>(entries.size());
        entries.resize(entries.size() + (1 << kSecondBits));
        for (int w = 0; w < (1 << kSecondBits); w++)
            entries[static_cast<size_t>(index + w)] = walk(nodes, n, w, kSecondBits, bits);
        return entry(SUB, bits, 0, index);
    }
};

const Table& table() {
    static const Table t;
    return t;
}

// The next block of the source, asked for only when the bits at hand cannot
// tell the code; false at the end of the page's data.
[[gnu::noinline]] bool next_block(MhDecoder* d) {
    const unsigned char* data = nullptr;
    size_t length = 0;
    if (!d->refill || !d->refill(d->refill_ctx, &data, &length) || !data || !length) {
        d->refill = nullptr;
        return false;
    }
    d->next = data;
    d->end = data + length;
    return true;
}

// Eight source bytes in code order, the first on top.
inline uint64_t load_word(const unsigned char* p, bool reverse) {
    uint64_t w;
    memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    if (reverse) {
        w = (w >> 1 & 0x5555555555555555) | (w & 0x5555555555555555) << 1;
        w = (w >> 2 & 0x3333333333333333) | (w & 0x3333333333333333) << 2;
        w = (w >> 4 & 0x0F0F0F0F0F0F0F0F) | (w & 0x0F0F0F0F0F0F0F0F) << 4;
    }
    return w;
}

// The decoder's state in locals while a row is decoded, so that it stays in
// registers (the row's bytes may alias anything the decoder points to).
// Below the `nacc` bits of the word there may be the first bits of the next
// source byte: they are the same bits that byte brings again.
struct Reader {
    MhDecoder* d;
    uint64_t acc;
    int nacc;
    const unsigned char* next;
    const unsigned char* end;
    const uint32_t* table;
    const uint32_t* pairs;
    bool reverse;

    explicit Reader(MhDecoder* dec)
        : d(dec), acc(dec->acc), nacc(dec->nacc), next(dec->next), end(dec->end),
          table(dec->table), pairs(dec->pairs), reverse(dec->reverse) {}
    void save() {
        d->acc = acc;
        d->nacc = nacc;
        d->next = next;
        d->end = end;
    }

    // Tops the word up from the block at hand.  Where eight bytes are left
    // they are taken in one load, without asking whether the word has room.
    [[gnu::always_inline]] void top_up() {
        if (end - next >= 8) {
            uint64_t w = load_word(next, reverse) >> (nacc & 63);
            acc |= nacc < 64 ? w : 0;
            int k = (64 - nacc) >> 3;
            next += k;
            nacc += 8 * k;
            return;
        }
        while (nacc <= 56 && next != end) {
            unsigned char b = *next++;
            if (reverse) b = bm_InvByte[b];
            acc |= static_cast<uint64_t>(b) << (56 - nacc);
            nacc += 8;
        }
    }

    // More bits from the next block; false at the end of the page's data.
    bool more() {
        if (next == end) {
            save();
            if (!next_block(d)) return false;
            next = d->next;
            end = d->end;
        }
        int before = nacc;
        top_up();
        return nacc > before;
    }

    void consume(int n) {
        acc = n < 64 ? acc << n : 0;
        nacc -= n;
    }

    // The data has ended inside a code: it is all used up.
    int ended() {
        acc = 0;
        nacc = 0;
        next = end;
        d->refill = nullptr;
        return -4;
    }

    // The 0 bits on top of the word, at most nacc.
    int zeros_on_top() const {
        int z = acc ? std::countl_zero(acc) : 64;
        return z < nacc ? z : nacc;
    }

    // The rest of an EOL after its first 13 0 bits: more 0 bits, then its 1.
    int eol_fill() {
        for (;;) {
            if (nacc == 0 && !more()) return ended();
            int zeros = zeros_on_top();
            if (zeros < nacc) {
                consume(zeros + 1);
                return -3;
            }
            acc = 0;
            nacc = 0;
        }
    }

    // One code of the colour: its run, or -3 for an EOL, -1 for bits that
    // begin no code (*zeros: the 0 bits they end with), -4 when the data
    // ends first.
    [[gnu::always_inline]] int decode_code(int black, int* zeros) {
        for (;;) {
            // Every code ends within 13 bits: the word is topped up seldom.
            if (nacc < 16) top_up();
            uint32_t e = table[(black << kFirstBits) + (acc >> (64 - kFirstBits))];
            if (kind_of(e) == SUB)
                e = table[value_of(e) +
                          ((acc >> (64 - kFirstBits - kSecondBits)) & ((1u << kSecondBits) - 1))];
            int length = length_of(e);
            if (length > nacc) {
                // The bits beyond the word are not the code's: read on, or
                // the data ends inside the code.
                if (!more()) return ended();
                continue;
            }
            consume(length);
            switch (kind_of(e)) {
            case RUN: return value_of(e);
            case EOL: return -3;
            case BAD: *zeros = zeros_of(e); return -1;
            default: return eol_fill();
            }
        }
    }

    // Passes over the source up to and including the end of the next EOL,
    // counting `zeros` 0 bits already seen; the end of the data ends it too.
    void skip_to_eol(int zeros) {
        for (;;) {
            top_up();
            if (nacc == 0 && !more()) return;
            int z = zeros_on_top();
            if (z == nacc) {
                // Only 0 bits in the word.
                zeros = std::min(zeros + nacc, 11);
                acc = 0;
                nacc = 0;
                continue;
            }
            consume(z + 1);
            if (std::min(zeros + z, 11) == 11) return;
            zeros = 0;
        }
    }
};

void set_black(unsigned char* row, int x, int n) {
    if (n <= 0) return;
    int first = x >> 3, last = (x + n - 1) >> 3;
    unsigned char head = static_cast<unsigned char>(0xFF << (x & 7));
    unsigned char tail = static_cast<unsigned char>(0xFF >> (7 - ((x + n - 1) & 7)));
    if (first == last) {
        row[first] |= head & tail;
        return;
    }
    row[first] |= head;
    memset(row + first + 1, 0xFF, static_cast<size_t>(last - first - 1));
    row[last] |= tail;
}

// Black pixels x .. x + n - 1; short runs inside the row as one word
// (pixel x is bit x of a little-endian word).
[[gnu::always_inline]] inline void fill_black(unsigned char* row, int x, int n) {
    if (std::endian::native == std::endian::little && n <= 56 && (x >> 3) <= MH_ROW_BYTES - 8) {
        uint64_t w;
        memcpy(&w, row + (x >> 3), 8);
        w |= ((uint64_t{1} << n) - 1) << (x & 7);
        memcpy(row + (x >> 3), &w, 8);
    } else {
        set_black(row, x, n);
    }
}

// mh_decode_row on the decoder's state in locals.
int decode_row(Reader& rd, unsigned char* row) {
    int pos = 0;
    int black = 0;
    bool begun = false;
    for (;;) {
        // Two terminating codes that end short of the edge: both runs at once.
        if (rd.nacc < 16) rd.top_up();
        if (rd.nacc >= kPairBits) {
            uint32_t e = rd.pairs[(black << kPairBits) + (rd.acc >> (64 - kPairBits))];
            int run1 = static_cast<int>(e & 63), run2 = static_cast<int>((e >> 6) & 63);
            if (e != 0 && pos + run1 + run2 < MH_WIDTH) {
                rd.consume(static_cast<int>(e >> 12));
                fill_black(row, black ? pos : pos + run1, black ? run1 : run2);
                pos += run1 + run2;
                begun = true;
                continue;
            }
        }
        int run = 0;
        int r;
        int zeros = 0;
        do {
            r = rd.decode_code(black, &zeros);
            if (r >= 0) run += r;
        } while (r >= 64);
        if (r == -4) return -4;
        if (r == -3) {
            // An EOL before the line's first code opens, separates or ends
            // lines; it makes none.  Behind a line cut short the next line
            // begins right after its EOL.
            if (!begun && run == 0) continue;
            return -3;
        }
        if (r == -1) {
            rd.skip_to_eol(zeros);
            return -1;
        }
        begun = true;
        run = std::min(run, MH_WIDTH - pos);
        if (black) fill_black(row, pos, run);
        pos += run;
        if (pos == MH_WIDTH) {
            rd.skip_to_eol(0);
            return 0;
        }
        black ^= 1;
    }
}

} // namespace

void mh_DecoderInit(MhDecoder* d, uint32_t flags, const unsigned char* data, size_t length,
                    MhRefill refill, void* ctx) {
    *d = MhDecoder{};
    d->next = data;
    d->end = data ? data + length : data;
    d->refill = refill;
    d->refill_ctx = ctx;
    d->reverse = !(flags & MH_FMT_MSB_IN);
    d->table = table().entries.data();
    d->pairs = table().pairs.data();
}

// The row loop runs a few million times a page: it starts on a cache line of
// its own, so that its speed does not depend on the code the linker puts
// before it (the same loop ran a fifth slower 16 bytes off a line).
[[gnu::aligned(64)]] int mh_decode_row(MhDecoder* d, unsigned char* row) {
    Reader rd(d);
    int v = decode_row(rd, row);
    rd.save();
    return v;
}

uint32_t mh_DecodePage(MhDecoder* d, int fine, MhRowSink sink, void* ctx, MhPageCount* count) {
    *count = MhPageCount{};
    unsigned char row[MH_ROW_BYTES];
    while (count->lines < MH_MAX_PAGE_LINES) {
        memset(row, 0, sizeof row);
        int v = mh_decode_row(d, row);
        if (v == -4) break;
        if (v == -1) {
            if (count->bad < MH_MAX_PAGE_LINES) count->bad++;
            continue;
        }
        int copies = fine ? 1 : 2;
        for (; copies > 0 && count->lines < MH_MAX_PAGE_LINES; copies--) {
            if (uint32_t rc = sink(ctx, row)) return rc;
            count->lines++;
        }
        if (copies > 0) count->cut = true;
    }
    if (count->lines >= MH_MAX_PAGE_LINES && !count->cut) count->cut = mh_MoreRows(d);
    return 0;
}

bool mh_MoreRows(MhDecoder* d) {
    unsigned char row[MH_ROW_BYTES];
    for (;;) {
        int v = mh_decode_row(d, row);
        if (v == -4) return false;
        if (v == 0) return true;
    }
}

uint32_t mh_PageVerdict(const MhPageCount& count) {
    if (count.lines < 10) return MH_PAGE_CORRUPT;
    if (count.bad > 5 || count.cut) return MH_PAGE_BAD_DATA;
    return MH_END_OF_PAGE;
}

// A bit of the code is the last of a line when it is a 1 with fewer than
// eleven 0 bits before it (else it ends an EOL) and eleven 0 bits or the end
// of the data after it.  Before the data the bits count as 1s, after it as
// 0s.  64 bits at a time: the word with the one before it and the one after.
namespace {

// Any 1 among the eleven bits before each bit of cur (prev's last bits go on
// above it), and among the eleven after it (next's first bits): the lines'
// last bits of cur.  W is a 64-bit word or a vector of them; the vector
// forms are always inlined, so no call passes a vector.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
template <class W> [[gnu::always_inline]] inline W line_ends(W prev, W cur, W next) {
    W c = cur >> 1, q = prev << 53;
    c |= c >> 1, q |= q << 1;
    c |= c >> 2, q |= q << 2;
    c |= c >> 4, q |= q << 4;
    c |= c >> 3, q |= q << 3;
    W before = c | q;
    W a = cur << 1, r = next >> 53;
    a |= a << 1, r |= r >> 1;
    a |= a << 2, r |= r >> 2;
    a |= a << 4, r |= r >> 4;
    a |= a << 3, r |= r >> 3;
    W after = a | r;
    return cur & before & ~after;
}

// The lines that end in cur: few bits, counted one by one.
uint64_t count_word_ends(uint64_t prev, uint64_t cur, uint64_t next, uint64_t mask = ~uint64_t{0}) {
    uint64_t n = 0;
    for (uint64_t ends = line_ends(prev, cur, next) & mask; ends != 0; ends &= ends - 1)
        n++;
    return n;
}

// The lines' last bits of whole words k, k+1, ... up to (not with) word
// `stop`, where every word from k-1 to stop is data; answers the first word
// not counted.  The vector form takes four words at a time and, as a line's
// end is rare (one in tens of words), counts only where some end is among
// them.
using WordCounter = size_t (*)(const unsigned char* data, size_t k, size_t stop, bool reverse,
                               uint64_t* lines);

size_t count_words_plain(const unsigned char* data, size_t k, size_t stop, bool reverse,
                         uint64_t* lines) {
    uint64_t n = 0;
    uint64_t prev = load_word(data + (k - 1) * 8, reverse), cur = load_word(data + k * 8, reverse);
    for (; k < stop; k++) {
        uint64_t next = load_word(data + (k + 1) * 8, reverse);
        n += count_word_ends(prev, cur, next);
        prev = cur;
        cur = next;
    }
    *lines += n;
    return k;
}

// Built with GCC only: clang wants every function a vector passes through
// built for the vector instructions, the shared scalar one too.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
typedef unsigned long long v4u64 __attribute__((vector_size(32)));
typedef unsigned char v32u8 __attribute__((vector_size(32)));

// Four words in code order, as load_word loads one.
[[gnu::target("avx2"), gnu::always_inline]] inline v4u64 load_words(const unsigned char* p,
                                                                   bool reverse) {
    v32u8 b;
    memcpy(&b, p, sizeof b);
    if (reverse) {
        b = (b >> 1 & 0x55) | (b & 0x55) << 1;
        b = (b >> 2 & 0x33) | (b & 0x33) << 2;
        b = (b >> 4 & 0x0f) | (b & 0x0f) << 4;
    }
    const v32u8 swap = {7,  6,  5,  4,  3,  2,  1,  0,  15, 14, 13, 12, 11, 10, 9,  8,
                        23, 22, 21, 20, 19, 18, 17, 16, 31, 30, 29, 28, 27, 26, 25, 24};
    return (v4u64)__builtin_shuffle(b, swap);
}

[[gnu::target("avx2,popcnt")]] size_t count_words_avx2(const unsigned char* data, size_t k,
                                                       size_t stop, bool reverse,
                                                       uint64_t* lines) {
    uint64_t n = 0;
    for (; k + 4 <= stop; k += 4) {
        v4u64 ends = line_ends(load_words(data + (k - 1) * 8, reverse),
                               load_words(data + k * 8, reverse),
                               load_words(data + (k + 1) * 8, reverse));
        if ((ends[0] | ends[1] | ends[2] | ends[3]) == 0) continue;
        for (int i = 0; i < 4; i++)
            n += static_cast<uint64_t>(__builtin_popcountll(ends[i]));
    }
    *lines += n;
    return k;
}

WordCounter pick_word_counter() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        return count_words_avx2;
    return count_words_plain;
}
#else
WordCounter pick_word_counter() {
    return count_words_plain;
}
#endif

unsigned rows_ahead(const unsigned char* data, size_t length, uint32_t flags, int fine,
                    uint64_t end_bit, uint64_t start_bit, WordCounter counter) {
    const bool reverse = !(flags & MH_FMT_MSB_IN);
    if (end_bit < uint64_t{length} * 8)
        length = static_cast<size_t>((end_bit + 7) / 8);
    else
        end_bit = uint64_t{length} * 8;
    // Whole words, and the last one's bits up to end_bit.
    const size_t full = static_cast<size_t>(end_bit / 64), words = (length + 7) / 8;
    auto word = [&](size_t k) -> uint64_t {
        if (k < full) return load_word(data + k * 8, reverse);
        unsigned char tail[8] = {};
        if (k * 8 < length) memcpy(tail, data + k * 8, length - k * 8);
        uint64_t w = load_word(tail, reverse);
        int keep = static_cast<int>(end_bit - uint64_t{k} * 64);
        return keep >= 64 ? w : keep <= 0 ? 0 : w & ~(~uint64_t{0} >> keep);
    };
    // The bits before start_bit count as 1s, as those before the data do.
    if (start_bit >= end_bit) return 0;
    const size_t first = static_cast<size_t>(start_bit / 64);
    const uint64_t before = start_bit % 64 ? ~(~uint64_t{0} >> (start_bit % 64)) : 0;
    uint64_t lines = 0;
    uint64_t prev = ~uint64_t{0};
    uint64_t cur = first < words ? word(first) | before : 0;
    for (size_t k = first; k < words; k++) {
        // Between the first words and the last ones every word and its two
        // neighbours are whole words of the data.
        if (k == first + 2 && k + 2 < full) {
            k = counter(data, k, full - 1, reverse, &lines);
            prev = word(k - 1);
            cur = word(k);
        }
        uint64_t next = k + 1 < words ? word(k + 1) : 0;
        lines += count_word_ends(prev, cur, next, k == first ? ~before : ~uint64_t{0});
        prev = cur;
        cur = next;
    }
    uint64_t rows = fine ? lines : 2 * lines;
    return static_cast<unsigned>(std::min<uint64_t>(rows, MH_MAX_PAGE_LINES));
}

} // namespace

unsigned mh_RowsAhead(const unsigned char* data, size_t length, uint32_t flags, int fine,
                      uint64_t end_bit, uint64_t start_bit) {
    static const WordCounter counter = pick_word_counter();
    return rows_ahead(data, length, flags, fine, end_bit, start_bit, counter);
}

unsigned mh_RowsAheadPlain(const unsigned char* data, size_t length, uint32_t flags, int fine,
                           uint64_t end_bit, uint64_t start_bit) {
    return rows_ahead(data, length, flags, fine, end_bit, start_bit, count_words_plain);
}

void mh_DecoderInitAt(MhDecoder* d, uint32_t flags, const unsigned char* data, size_t length,
                      uint64_t first_bit) {
    size_t skip = static_cast<size_t>(first_bit / 8);
    if (skip > length) skip = length;
    mh_DecoderInit(d, flags, data + skip, length - skip);
    int bits = static_cast<int>(first_bit % 8);
    if (bits == 0 || d->next == d->end) return;
    unsigned char b = *d->next++;
    if (d->reverse) b = bm_InvByte[b];
    d->acc = static_cast<uint64_t>(b) << (56 + bits);
    d->nacc = 8 - bits;
}

uint64_t mh_LineStartAfter(const unsigned char* data, size_t length, uint32_t flags,
                           uint64_t from_bit) {
    const bool reverse = !(flags & MH_FMT_MSB_IN);
    const uint64_t total = uint64_t{length} * 8;
    const uint64_t limit = std::min<uint64_t>(total, from_bit + (1 << 16));
    auto bit = [&](uint64_t i) {
        unsigned char b = data[i / 8];
        if (reverse) b = bm_InvByte[b];
        return (b >> (7 - i % 8)) & 1;
    };
    int zeros = 0;
    bool line_before = false; // the last 1 bit was a line's, not an EOL's
    for (uint64_t i = from_bit; i < limit; i++) {
        if (!bit(i)) {
            zeros++;
            continue;
        }
        bool eol = zeros >= 11;
        if (eol && line_before && i + 12 <= total) {
            // A line goes on behind it: a 1 within the next eleven bits.
            for (uint64_t k = i + 1; k <= i + 11; k++)
                if (bit(k)) return i + 1;
        }
        line_before = !eol;
        zeros = 0;
    }
    return 0;
}
