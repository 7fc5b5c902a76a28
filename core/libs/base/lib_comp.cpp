// .Z compression: LZW in the stream format of the classic compress utility.
//
// Every operation allocates its working tables, runs the encoder or the
// decoder between one source and one sink, and frees the tables again.  The
// byte-level ends (file stream, memory block, page block) are small structs
// that the coder is instantiated for, so that the inner loops work on plain
// buffers and never call out per byte.
#include "base/lib_comp.h"

#include "base/qxassert.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cerrno>
#include <cstring>

namespace {

// Process-wide settings of the codec.
constexpr int maxbits = 16;           // widest code the decoder accepts, the encoder writes
constexpr long maxmaxcode = 1L << 16; // no code at or above this is assigned
// Size of the decoder's tables (the encoder has its own, below).
constexpr long HSIZE = 131101;
constexpr int block_compress = 0x80;   // flag bit: clear codes may appear
constexpr long long check_gap = 10000; // input bytes between two ratio checks

constexpr int INIT_BITS = 9;
constexpr long CLEAR = 256; // block mode: empties the table
constexpr long FIRST = 257; // block mode: first code assigned
constexpr unsigned char magic_header[2] = {0x1f, 0x9d};

using count_int = int32_t;

constexpr long max_code(int n_bits) {
    return (1L << n_bits) - 1;
}

// One operation at a time per process: the codec is called from plain
// single-threaded programs, and a second entry means something went badly
// wrong (a signal handler or a stray thread).
std::atomic<bool> lib_comp_running{false};

struct Tables {
    count_int* htab = nullptr;
    unsigned short* codetab = nullptr;
};

void init_compress(Tables& t) {
    t.htab = (count_int*)malloc(HSIZE * sizeof(count_int));
    if (!t.htab)
        _mlpp_assert("htab = (count_int*)malloc(HSIZE*sizeof(count_int))", "lib_comp.c", __LINE__);
    t.codetab = (unsigned short*)malloc(HSIZE * sizeof(unsigned short));
    if (!t.codetab)
        _mlpp_assert("codetab = (unsigned short*)malloc(HSIZE*sizeof(unsigned short))",
                     "lib_comp.c", __LINE__);
}

void exit_compress(Tables& t) {
    free(t.htab);
    free(t.codetab);
    t.htab = nullptr;
    t.codetab = nullptr;
}

unsigned char* alloc_out(unsigned char* old, size_t size) {
    auto* mem_out = (unsigned char*)realloc(old, size ? size : 1);
    if (!mem_out) _mlpp_assert("mem_out", "lib_comp.c", __LINE__);
    return mem_out;
}

// ---- sources -------------------------------------------------------------

// The decoder reads each code with one 4-byte load; peek() hands out a group
// in place only when that load cannot run past the input.
constexpr size_t peek_slack = 4;

struct MemSource {
    const unsigned char* p;
    const unsigned char* end;
    bool done = false;

    // Hands out the input in pieces; false at its end.
    bool chunk(const unsigned char*& data, size_t& len) {
        if (done || p == end) return false;
        data = p;
        len = (size_t)(end - p);
        done = true;
        p = end;
        return true;
    }
    // n bytes in place, when at least `peek_slack` more follow them.
    const unsigned char* peek(size_t n) {
        if ((size_t)(end - p) < n + peek_slack) return nullptr;
        const unsigned char* r = p;
        p += n;
        return r;
    }
    size_t read(unsigned char* dst, size_t n) {
        size_t left = (size_t)(end - p);
        if (n > left) n = left;
        if (n > 0) {
            memcpy(dst, p, n);
            p += n;
        }
        return n;
    }
    bool error() const { return false; }
};

// Reads through a reader function: a FILE, or a page stream of the line side.
struct FileSource {
    static constexpr size_t bufsize = 1 << 16;
    lzw_reader get;
    void* ctx;
    unsigned char* buf;
    size_t pos = 0, len = 0;
    bool failed = false;

    FileSource(lzw_reader g, void* c) : get(g), ctx(c), buf(alloc_out(nullptr, bufsize)) {}
    ~FileSource() { free(buf); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool fill() {
        pos = 0;
        long n = failed ? 0 : get(ctx, buf, bufsize);
        if (n < 0) {
            failed = true;
            n = 0;
        }
        len = (size_t)n;
        return len > 0;
    }
    bool chunk(const unsigned char*& data, size_t& n) {
        if (pos == len && !fill()) return false;
        data = buf + pos;
        n = len - pos;
        pos = len;
        return true;
    }
    const unsigned char* peek(size_t n) {
        if (len - pos < n + peek_slack) return nullptr;
        const unsigned char* r = buf + pos;
        pos += n;
        return r;
    }
    size_t read(unsigned char* dst, size_t n) {
        size_t got = 0;
        while (got < n) {
            if (pos == len && !fill()) break;
            size_t k = len - pos < n - got ? len - pos : n - got;
            memcpy(dst + got, buf + pos, k);
            pos += k;
            got += k;
        }
        return got;
    }
    bool error() const { return failed; }
};

// ---- sinks ---------------------------------------------------------------
// A sink is a buffer (buf, pos, cap) that the coder writes into directly;
// make_room(n) makes at least n bytes free or answers false, which ends the
// operation with failure.  Every buffer has `slack` bytes beyond cap that the
// decoder may scribble on, so that short strings are copied in whole words.
// A sink with `history` keeps its output in buf, so that the decoder can copy
// a string from where it was written before: all of it when the sink is
// `growable`, else until buf is nearly full (the decoder then goes on in a
// way that needs no history, and the sink writes out what it holds).

constexpr size_t slack = 16;

struct MemSink {
    unsigned char* buf;
    size_t pos = 0, cap = 1024;
    static constexpr bool history = true, growable = true;

    MemSink() : buf(alloc_out(nullptr, 1024 + slack)) {}
    ~MemSink() { free(buf); }
    MemSink(const MemSink&) = delete;
    MemSink& operator=(const MemSink&) = delete;

    // Grows geometrically: large pages and texts must not cost a copy per
    // kilobyte.
    bool make_room(size_t n) {
        size_t want = cap;
        while (want - pos < n)
            want *= 2;
        buf = alloc_out(buf, want + slack);
        cap = want;
        return true;
    }
    bool finish() { return true; }
    // Hands the block to the caller.
    void release(unsigned char** out, long* out_len) {
        *out = buf;
        *out_len = (long)pos;
        buf = nullptr;
    }
};

// Writes through a writer function: a FILE, or a page stream of the line side.
struct FileSink {
    // Holds a whole page at first; a longer output is written out in
    // pieces, keeping only the part the decoder's table still points into.
    static constexpr size_t bufsize = 1 << 22;
    // The encoder needs no history: it writes out every 64 KiB, so that its
    // output always goes through the same few pages.
    static constexpr size_t encode_size = 1 << 16;
    // Largest buffer for that part: past it (data whose table spans more
    // output than this) the decoder spells strings out instead.
    static constexpr size_t maxsize = 1 << 25;
    // The decoder hands its output on every so many bytes as it goes (the
    // bytes stay in buf for the strings copied from them), so that the
    // reader of a page need not wait for the page's end.
    static constexpr size_t pass_on = 1 << 16;
    lzw_writer put;
    void* ctx;
    unsigned char* buf;
    size_t pos = 0, cap = bufsize;
    size_t written = 0; // buf[0, written) is out already
    bool failed = false;
    static constexpr bool history = true, growable = false;

    FileSink(lzw_writer p, void* c) : put(p), ctx(c), buf(alloc_out(nullptr, bufsize + slack)) {}
    ~FileSink() { free(buf); }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool write_pending() {
        size_t n = pos - written;
        if (!failed && n > 0 && !put(ctx, buf + written, n)) failed = true;
        written = pos;
        return !failed;
    }
    bool make_room(size_t n) {
        if (!write_pending()) return false;
        pos = written = 0;
        return cap >= n;
    }
    // Doubles the buffer; false at its largest size.
    bool grow() {
        if (cap * 2 > maxsize) return false;
        buf = alloc_out(buf, cap * 2 + slack);
        cap *= 2;
        return true;
    }
    // After write_pending: moves buf[from, to) to the front; the rest is gone.
    void keep(size_t from, size_t to) {
        memmove(buf, buf + from, to - from);
        pos = written = to - from;
    }
    bool finish() {
        bool ok = write_pending();
        pos = written = 0;
        return ok && put(ctx, nullptr, 0);
    }
};

// Output of the _new decoders: the decoded data is a page bitmap whose first
// 8 bytes are its width and height.  Until the header is complete the bytes
// go to a staging buffer; then one block of the page's final size takes over.
// Bytes beyond the block are dropped (pages from other writers may carry
// more than their rows): once the block is full the sink says so and the
// decoder stops there.
struct PageSink {
    // Room for the header and the longest string one code can stand for.
    static constexpr size_t stage_size = 8 + 65536 + 8;
    // Room after the block for the rest of the string that fills it.
    static constexpr size_t overhang = 65536;
    static constexpr bool history = true, growable = true;
    unsigned char* stage;
    unsigned char* block = nullptr;
    unsigned char* buf;
    size_t pos = 0, cap = stage_size;
    size_t size = 0;      // of the block
    bool full = false;    // the block is full: the rest of the stream is dropped
    bool swapped = false; // header in the machine's own byte order
    bool too_large = false; // the header claims more than any page

    PageSink() : stage(alloc_out(nullptr, stage_size + slack)), buf(stage) {}
    ~PageSink() {
        free(stage);
        free(block);
    }
    PageSink(const PageSink&) = delete;
    PageSink& operator=(const PageSink&) = delete;

    static uint32_t be32(const unsigned char* p) {
        return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    }
    static void put_be32(unsigned char* p, uint32_t v) {
        p[0] = (unsigned char)(v >> 24);
        p[1] = (unsigned char)(v >> 16);
        p[2] = (unsigned char)(v >> 8);
        p[3] = (unsigned char)v;
    }

    // Sizes the block from the header in the staging buffer.  The header
    // comes from outside, so its numbers are checked before they size
    // anything.  One in the machine's own byte order is rewritten only at the
    // end, since later strings may be copied from the header's bytes.
    bool open_block() {
        if (pos < 9) return false;
        int32_t width = (int32_t)be32(stage);
        int32_t height = (int32_t)be32(stage + 4);
        if (width < 0) {
            memcpy(&width, stage, 4);
            memcpy(&height, stage + 4, 4);
            swapped = true;
        }
        if (width < 0 || height < 0) return false;
        // A few bytes may claim millions of rows: the sides are checked, not
        // only the bytes, so that no tool spends minutes on an empty page.
        if (width > lib_comp_max_side || height > lib_comp_max_side) {
            too_large = true;
            return false;
        }
        unsigned long long bytes =
            (unsigned long long)height * (((unsigned long long)width + 7) / 8) + 16;
        if (bytes > lib_comp_max_page_bytes) {
            too_large = true;
            return false;
        }
        size = (size_t)bytes;
        block = alloc_out(nullptr, size + overhang + slack);
        if (pos >= size) {
            pos = size;
            full = true;
        }
        memcpy(block, stage, pos);
        buf = block;
        cap = size + overhang;
        return true;
    }
    bool make_room(size_t n) {
        if (!block) {
            if (!open_block()) return false;
        } else if (pos >= size) {
            full = true;
        }
        return !full && cap - pos >= n;
    }
    bool finish() {
        if (!block && !open_block()) return false;
        if (pos > size) pos = size;
        memset(block + pos, 0, size - pos);
        if (swapped) {
            int32_t width, height;
            memcpy(&width, block, 4);
            memcpy(&height, block + 4, 4);
            put_be32(block, (uint32_t)width);
            put_be32(block + 4, (uint32_t)height);
        }
        return true;
    }
    void release(unsigned char** out, long* out_len) {
        *out = block;
        *out_len = (long)pos;
        block = nullptr;
    }
};

// A sink that has taken all it can hold ends the decoding as a success.
template <class Sink> bool sink_full(const Sink& s) {
    if constexpr (requires { s.full; })
        return s.full;
    else
        return false;
}

// ---- encoder -------------------------------------------------------------

// The encoder's string table, in three parts that each string's search
// reads one of.  A string of two bytes is found directly: `pair` holds the
// code of each first and second byte.  A longer one ending in a 0 byte (a
// white run goes on) is found directly too: `white` holds it by its
// prefix's code.  The others are found in `longer`, open addressing over
// the prefix's code and the last byte: each slot holds the prefix's code
// above the string's code, and `last` holds each code's last byte.  0 is no
// code and a free slot.  All of it fits in 832 KB, most of a core's
// second-level cache, where a single table of keys and codes took 1 MB.
struct StringTable {
    static constexpr size_t slots = 1 << 17, slot_mask = slots - 1;
    static constexpr size_t pair_bytes = 65536 * sizeof(uint16_t),
                            slot_bytes = slots * sizeof(uint32_t),
                            white_bytes = 65536 * sizeof(uint16_t);
    unsigned char* mem;
    uint16_t* pair;
    uint32_t* longer;
    uint16_t* white;
    unsigned char* last;

    StringTable() : mem((unsigned char*)malloc(pair_bytes + slot_bytes + white_bytes + 65536)) {
        if (!mem) _mlpp_assert("mem = malloc(table)", "lib_comp.c", __LINE__);
        pair = (uint16_t*)mem;
        longer = (uint32_t*)(mem + pair_bytes);
        white = (uint16_t*)(mem + pair_bytes + slot_bytes);
        last = mem + pair_bytes + slot_bytes + white_bytes;
    }
    ~StringTable() { free(mem); }
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    void clear() { memset(mem, 0, pair_bytes + slot_bytes + white_bytes); }
    // Where the search for the string of code ent and byte c starts.
    static size_t home(long ent, long c) {
        return (uint32_t)((c << maxbits) + ent) * 0x9E3779B1u >> (32 - 17); // 2^17 slots
    }
};

template <class Sink> struct Encoder {
    Sink& out;
    StringTable tab;

    int n_bits = INIT_BITS;
    long maxcode = max_code(INIT_BITS);
    long free_ent = FIRST;
    long long in_count = 1;
    long long checkpoint = check_gap;
    long long ratio = 0;
    long long bytes_out = 3; // header and completed groups
    int group_codes = 0;     // codes in the current group of eight
    bool clear_flg = false;
    bool header = true; // the stream's start: its header first
    bool ends = true;   // the stream's end; else a clear code ends the part
    uint64_t acc = 0; // pending code bits, least significant first
    int nacc = 0;
    bool failed = false;

    explicit Encoder(Sink& s) : out(s) {}
    static uint32_t prefix_slot(long prefix, long code) {
        return (uint32_t)prefix << 16 | (uint32_t)code;
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Moves whole 32-bit words of pending bits to the sink.
    [[gnu::always_inline]] void drain() {
        while (nacc >= 32) {
            if (out.cap - out.pos < 4 && !out.make_room(4)) {
                failed = true;
                nacc = 0;
                return;
            }
            unsigned char* p = out.buf + out.pos;
            p[0] = (unsigned char)acc;
            p[1] = (unsigned char)(acc >> 8);
            p[2] = (unsigned char)(acc >> 16);
            p[3] = (unsigned char)(acc >> 24);
            out.pos += 4;
            acc >>= 32;
            nacc -= 32;
        }
    }

    // Runs once per code: kept in the coding loop.
    [[gnu::always_inline]] void output(long code) {
        acc |= (uint64_t)code << nacc;
        nacc += n_bits;
        if (nacc >= 32) drain();
        if (++group_codes == 8) {
            group_codes = 0;
            bytes_out += n_bits;
        }
        if (free_ent > maxcode || clear_flg) next_width();
    }

    // The decoder finds out about a new width only after it has read the
    // whole group, so the group is filled up with zero bits first.
    [[gnu::noinline]] void next_width() {
        if (group_codes > 0) {
            nacc += (8 - group_codes) * n_bits;
            drain();
            bytes_out += n_bits;
            group_codes = 0;
        }
        if (clear_flg) {
            n_bits = INIT_BITS;
            maxcode = max_code(INIT_BITS);
            clear_flg = false;
        } else {
            n_bits++;
            maxcode = n_bits == maxbits ? maxmaxcode : max_code(n_bits);
        }
    }

    void flush() {
        int bytes = (nacc + 7) / 8;
        if (out.cap - out.pos < 8 && !out.make_room(8)) {
            failed = true;
            return;
        }
        for (int i = 0; i < bytes; i++)
            out.buf[out.pos++] = (unsigned char)(acc >> (8 * i));
        acc = 0;
        nacc = 0;
    }

    // The table is full: when compression has fallen since the last check,
    // start over with an empty table.  A ratio that merely holds keeps the
    // table, as the compress utility does, so that both give the same bytes.
    void cl_block() {
        checkpoint = in_count + check_gap;
        // The bytes written so far as the compress utility counts them: the
        // finished groups, and the whole bytes of the group begun.
        const long long out_now = bytes_out + (long long)group_codes * n_bits / 8;
        long long rat;
        if (in_count > 0x007fffff) {
            rat = out_now >> 8;
            rat = rat == 0 ? 0x7fffffff : in_count / rat;
        } else {
            rat = (in_count << 8) / out_now;
        }
        if (rat >= ratio) {
            ratio = rat;
        } else {
            ratio = 0;
            tab.clear();
            free_ent = FIRST;
            clear_flg = true;
            output(CLEAR);
        }
    }

    template <class Source> bool run(Source& in) {
        if (header) {
            if (out.cap - out.pos < 3 && !out.make_room(3)) return false;
            out.buf[out.pos++] = magic_header[0];
            out.buf[out.pos++] = magic_header[1];
            out.buf[out.pos++] = (unsigned char)(maxbits | block_compress);
        }

        const unsigned char* data;
        size_t len;
        if (!in.chunk(data, len)) return !in.error() && out.finish();
        long ent = *data++;
        len--;
        tab.clear();
        uint16_t* const pair = tab.pair;
        uint32_t* const longer = tab.longer;
        unsigned char* const last = tab.last;
        uint16_t* const white = tab.white;

        // The coding state in locals while the loop runs, so that it stays in
        // registers: as members it was read again after every byte stored
        // into the table, which may alias anything.  The rare paths (a new
        // code width, the ratio check, a full output buffer) work on the
        // members in between.
        uint64_t bits = 0;
        int nbits = 0, width = 0, group = 0;
        long top = 0, next = 0;
        long long written = 0;
        unsigned char* obuf = nullptr;
        size_t opos = 0, ocap = 0;
        auto load = [&] {
            bits = acc, nbits = nacc, width = n_bits, group = group_codes;
            top = maxcode, next = free_ent, written = bytes_out;
            obuf = out.buf, opos = out.pos, ocap = out.cap;
        };
        auto store = [&] {
            acc = bits, nacc = nbits, n_bits = width, group_codes = group;
            maxcode = top, free_ent = next, bytes_out = written;
            out.pos = opos;
        };
        // output() on the locals; false when the output cannot be written.
        // A clear is put out by cl_block through output(), which narrows
        // the codes at once: here the flag is never set.
        auto emit = [&](long code) __attribute__((always_inline)) {
            bits |= (uint64_t)code << nbits;
            nbits += width;
            if (nbits >= 32) {
                if (ocap - opos < 4) {
                    store();
                    bool room = out.make_room(4);
                    load();
                    if (!room) {
                        failed = true;
                        return false;
                    }
                }
                uint32_t w = (uint32_t)bits;
                if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
                memcpy(obuf + opos, &w, 4);
                opos += 4;
                bits >>= 32;
                nbits -= 32;
            }
            if (++group == 8) {
                group = 0;
                written += width;
            }
            if (next > top) {
                store();
                next_width();
                load();
                if (failed) return false;
            }
            return true;
        };
        load();
        do {
            // The input count is worked out only where it is needed.
            const long long before = in_count;
            const unsigned char* p = data;
            for (const unsigned char* end = data + len; p < end; p++) {
                long c = *p;
                uint32_t* slot = nullptr; // where a new longer string goes
                if (ent < 256) {
                    if (long code = pair[ent << 8 | c]) {
                        ent = code;
                        continue;
                    }
                } else if (c == 0) {
                    if (long code = white[ent]) {
                        ent = code;
                        continue;
                    }
                } else {
                    const uint32_t prefix = (uint32_t)ent << 16;
                    size_t i = StringTable::home(ent, c);
                    for (;; i = (i + 1) & StringTable::slot_mask) {
                        uint32_t v = longer[i];
                        if ((v & 0xffff0000u) == prefix && last[v & 0xffff] == c) break;
                        if (v == 0) {
                            slot = &longer[i];
                            break;
                        }
                    }
                    if (!slot) {
                        ent = longer[i] & 0xffff;
                        continue;
                    }
                }
                if (!emit(ent)) break;
                if (next < maxmaxcode) {
                    last[next] = (unsigned char)c;
                    if (slot)
                        *slot = prefix_slot(ent, next++);
                    else if (ent < 256)
                        pair[ent << 8 | c] = (uint16_t)next++;
                    else
                        white[ent] = (uint16_t)next++;
                    // The table is full: the ratio is checked from here on,
                    // the first time right away, as the compress utility does.
                    if (next == maxmaxcode && (in_count = before + (p - data) + 1) >= checkpoint) {
                        store();
                        cl_block();
                        load();
                        if (failed) break;
                    }
                } else if ((in_count = before + (p - data) + 1) >= checkpoint) {
                    store();
                    cl_block();
                    load();
                    if (failed) break;
                }
                ent = c;
            }
            in_count = before + (p - data);
        } while (!failed && in.chunk(data, len));
        store();
        if (failed || in.error()) return false;
        output(ent);
        if (!ends) {
            // The next part's codes begin with a new group, at the first width.
            clear_flg = true;
            output(CLEAR);
        }
        flush();
        return !failed && out.finish();
    }
};

// ---- decoder -------------------------------------------------------------

// Reads the codes of a stream.  Codes come in groups of eight that fill
// n_bits bytes; a width change skips what is left of the current group.
template <class Source> struct CodeReader {
    Source& in;
    int stream_bits;
    int n_bits = INIT_BITS;
    long maxcode = 0; // a code above this needs the next width
    int group_len = 0, group_pos = 0;
    const unsigned char* gp; // the current group: in the input, or copied to group
    unsigned char group[maxbits + peek_slack];

    CodeReader(Source& s, int bits) : in(s), stream_bits(bits) {
        memset(group, 0, sizeof group);
        gp = group;
        set_limit();
    }

    void set_limit() { maxcode = n_bits >= stream_bits ? maxmaxcode + 1 : max_code(n_bits); }

    long extract() {
        int bit = group_pos++ * n_bits;
        const unsigned char* p = gp + (bit >> 3);
        uint32_t w;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        memcpy(&w, p, 4);
#else
        w = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
#endif
        return (long)((w >> (bit & 7)) & ((1u << n_bits) - 1));
    }

    // The next code, given the next code the decoder will assign; -1 at the
    // end of the stream.
    long get(long free_ent) {
        if (group_pos < group_len && free_ent <= maxcode) return extract();
        return next_group(free_ent);
    }

    [[gnu::noinline]] long next_group(long free_ent) {
        if (free_ent > maxcode) {
            n_bits++;
            set_limit();
        }
        if ((gp = in.peek((size_t)n_bits))) {
            group_len = 8;
            group_pos = 0;
            return extract();
        }
        // Bytes after a short last group are left as they are: they only
        // meet bits that extract() masks off.
        size_t size = in.read(group, (size_t)n_bits);
        gp = group;
        group_len = (int)(size * 8 / (size_t)n_bits);
        group_pos = 0;
        if (group_len == 0) return -1;
        return extract();
    }

    // After a clear code: back to the first width, with a fresh group.
    void restart() {
        n_bits = INIT_BITS;
        set_limit();
        group_len = 0;
    }
};

// Copies a string of len bytes to dst from an earlier place src in the same
// buffer; short strings go in two words (the buffer's slack takes the rest).
inline void copy_string(unsigned char* dst, const unsigned char* src, size_t len) {
    if (len <= 16) {
        uint64_t a, b;
        memcpy(&a, src, 8);
        memcpy(&b, src + 8, 8);
        memcpy(dst, &a, 8);
        memcpy(dst + 8, &b, 8);
    } else {
        memcpy(dst, src, len);
    }
}

// Output positions in the copying decoder are 32-bit; past this the decoder
// goes on spelling strings out through their prefix chains.
constexpr size_t copy_limit = 0xffffffffUL - 2 * 65536;

template <class Sink> struct Decoder {
    Sink& out;
    // The prefix chains, in the tables of the operation: code -> the code of
    // its string without the last byte (bits 0-15), the length of its string
    // (bits 16-31) and, for a sink that keeps its output, where the string
    // was written (bits 32-63: copying it from there is much quicker than
    // walking its chain); all in one word, so that a code costs one load.
    // And code -> the string's last byte.
    uint64_t* entry;
    unsigned char* suffix;
    // The single bytes, with room for a copy of a whole word: a literal
    // code's string is copied from here like any other.
    unsigned char literal[256 + slack];

    long free_ent = 0;
    long stream_maxmaxcode = 0;
    bool block_mode = true;
    long oldcode = 0;
    unsigned char finchar = 0;
    // Output that the table's strings lie in: from the first string after
    // the last clear code on; once the table is full, up to dict_end.
    size_t dict_start = 0, dict_end = 0;

    static_assert(maxmaxcode * sizeof(uint64_t) <= HSIZE * sizeof(count_int));

    Decoder(Sink& s, Tables& t)
        : out(s), entry((uint64_t*)t.htab), suffix((unsigned char*)t.codetab) {
        for (int c = 0; c < 256; c++)
            literal[c] = (unsigned char)c;
        memset(literal + 256, 0, slack);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    static bool corrupt() {
        fputs("corrupt input\n", stderr);
        return false;
    }

    // Makes room for n more bytes of output.
    bool room(size_t n) { return out.cap - out.pos >= n || out.make_room(n); }

    template <class Source> bool run(Source& in) {
        unsigned char header[3];
        size_t got = in.read(header, 3);
        if (in.error()) return false;
        if (got < 3 || header[0] != magic_header[0] || header[1] != magic_header[1]) {
            fputs("not in compressed format\n", stderr);
            return false;
        }
        int stream_bits = header[2] & 0x1f;
        block_mode = (header[2] & block_compress) != 0;
        if (stream_bits > maxbits) {
            fprintf(stderr, "compressed with %d bits, can only handle %d bits\n", stream_bits,
                    maxbits);
            return false;
        }
        stream_maxmaxcode = 1L << stream_bits;
        for (int c = 0; c < 256; c++) {
            entry[c] = 1u << 16;
            suffix[c] = (unsigned char)c;
        }
        free_ent = block_mode ? FIRST : 256;

        CodeReader<Source> rd(in, stream_bits);
        oldcode = rd.get(free_ent);
        if (oldcode < 0) return !in.error() && out.finish();
        if (oldcode >= 256 || !room(1)) return oldcode >= 256 ? corrupt() : false;
        finchar = (unsigned char)oldcode;
        out.buf[out.pos++] = finchar;

        int rc = 2; // 0 failed, 1 went on to the end, 2 must go on spelling out
        if constexpr (Sink::history) rc = copy_codes(rd);
        if (rc == 2) rc = spell_codes(rd);
        if (rc == 0 && sink_full(out)) rc = 1;
        return rc == 1 && !in.error() && out.finish();
    }

    // Reads the code that follows a clear code; -1 at the end, -2 corrupt.
    template <class Reader> long after_clear(Reader& rd) {
        rd.restart();
        free_ent = FIRST - 1;
        long code = rd.get(free_ent);
        return code >= 256 ? -2 : code;
    }

    // The decoder for sinks with history: each string is copied from its
    // last place in the output.
    template <class Reader> int copy_codes(Reader& rd) {
        uint64_t* const ent = entry;
        unsigned char* const sfx = suffix;
        unsigned char* buf = out.buf;
        size_t pos = out.pos, cap = out.cap;
        size_t last = pos - 1; // where the previous string starts
        // Past this the next string might not fit without a write.
        size_t hard_limit = Sink::growable ? copy_limit : out.cap - (65536 + slack);
        // Past this the output so far is handed on.
        size_t limit = hard_limit;
        if constexpr (!Sink::growable) limit = std::min(hard_limit, pos + Sink::pass_on);
        long fe = free_ent, old = oldcode;
        unsigned char fin = finchar;
        int rc = 1;
        for (;;) {
            long code = rd.get(fe);
            if (code == CLEAR && block_mode) {
                free_ent = fe;
                code = after_clear(rd);
                fe = free_ent;
                if (code == -2) {
                    rc = corrupt();
                    break;
                }
                dict_start = pos;
            }
            if (code < 0) break;
            // The previous string's length: it ends where this one begins.
            const size_t old_len = pos - last;
            size_t len;
            const unsigned char* src; // the string, or the prefix of the one being defined
            if (code < fe) {
                uint64_t e = ent[code];
                len = (size_t)(e >> 16 & 0xffff);
                src = code < 256 ? literal + code : buf + (e >> 32);
            } else {
                // The code being defined right now: the previous string
                // followed by its own first byte.
                if (code > fe || fe >= stream_maxmaxcode) { // nothing is being defined
                    rc = corrupt();
                    break;
                }
                len = old_len + 1;
                src = buf + last;
            }
            if (cap - pos < len) {
                out.pos = pos;
                const bool single = code < 256;
                const size_t from = single ? 0 : (size_t)(src - buf);
                if (!out.make_room(len)) {
                    rc = 0;
                    break;
                }
                if (!single) src = out.buf + from;
                buf = out.buf;
                cap = out.cap;
            }
            unsigned char* dst = buf + pos;
            if (code < fe) {
                copy_string(dst, src, len);
            } else {
                copy_string(dst, src, len - 1);
                dst[len - 1] = fin;
            }
            fin = *dst;
            if (fe < stream_maxmaxcode) {
                ent[fe] = (uint64_t)old | (uint64_t)(old_len + 1) << 16 | (uint64_t)last << 32;
                sfx[fe] = fin;
                if (++fe == stream_maxmaxcode) dict_end = pos + 1;
            }
            last = pos;
            pos += len;
            old = code;
            if (pos > limit) {
                if constexpr (Sink::growable) {
                    rc = 2;
                    break;
                } else {
                    out.pos = pos;
                    if (!out.write_pending()) {
                        rc = 0;
                        break;
                    }
                    if (pos <= hard_limit) {
                        limit = std::min(hard_limit, pos + Sink::pass_on);
                        continue;
                    }
                    // Keeps what the table points into and moves it to the front.
                    const size_t from = dict_start, to = fe >= stream_maxmaxcode ? dict_end : pos;
                    while (to - from > out.cap / 2 && out.grow()) {
                    }
                    if (to - from > out.cap / 2) {
                        rc = 2;
                        break;
                    }
                    out.keep(from, to);
                    for (long c = block_mode ? FIRST : 256; c < fe; c++)
                        ent[c] -= (uint64_t)from << 32;
                    last -= from;
                    dict_end -= from;
                    dict_start = 0;
                    buf = out.buf;
                    cap = out.cap;
                    pos = out.pos;
                    hard_limit = cap - (65536 + slack);
                    limit = std::min(hard_limit, pos + Sink::pass_on);
                }
            }
        }
        out.pos = pos;
        free_ent = fe;
        oldcode = old;
        finchar = fin;
        return rc;
    }

    // The decoder for any sink: each string is spelled out through its
    // prefix chain, straight into the output from its last byte back.
    template <class Reader> int spell_codes(Reader& rd) {
        uint64_t* const ent = entry;
        unsigned char* const sfx = suffix;
        long fe = free_ent, old = oldcode;
        unsigned char fin = finchar;
        int rc = 1;
        for (;;) {
            long code = rd.get(fe);
            if (code == CLEAR && block_mode) {
                free_ent = fe;
                code = after_clear(rd);
                fe = free_ent;
                if (code == -2) {
                    rc = corrupt();
                    break;
                }
            }
            if (code < 0) break;
            long incode = code;
            size_t len, spelt;
            if (code < fe) {
                spelt = len = ent[code] >> 16 & 0xffff;
            } else {
                if (code > fe || fe >= stream_maxmaxcode) { // nothing is being defined
                    rc = corrupt();
                    break;
                }
                spelt = ent[old] >> 16 & 0xffff;
                len = spelt + 1;
                code = old;
            }
            if (out.cap - out.pos < len && !out.make_room(len)) {
                rc = 0;
                break;
            }
            unsigned char* dst = out.buf + out.pos;
            dst[len - 1] = fin; // stays only for the code being defined
            unsigned char* p = dst + spelt - 1;
            while (code >= 256) {
                *p-- = sfx[code];
                code = (long)(ent[code] & 0xffff);
            }
            *p = fin = (unsigned char)code;
            out.pos += len;
            if (fe < stream_maxmaxcode) {
                ent[fe] = (uint64_t)old | ((ent[old] >> 16 & 0xffff) + 1) << 16;
                sfx[fe] = fin;
                fe++;
            }
            old = incode;
        }
        free_ent = fe;
        oldcode = old;
        finchar = fin;
        return rc;
    }
};

// ---- operations ----------------------------------------------------------

struct Entry {
    bool ok;
    Entry() : ok(!lib_comp_running.exchange(true)) {
        if (!ok) fputs("PANIC: lib_comp reentered!\n", stderr);
    }
    ~Entry() {
        if (ok) lib_comp_running = false;
    }
};

// Runs the encoder or the decoder from in to out with freshly allocated
// tables; answers 0 or 1.
template <class Source, class Sink> int compress_main(bool expand, Source& in, Sink& out) {
    bool ok;
    if (expand) {
        Tables t;
        init_compress(t);
        {
            Decoder<Sink> d(out, t);
            ok = d.run(in);
        }
        exit_compress(t);
    } else {
        Encoder<Sink> e(out);
        ok = e.run(in);
    }
    return ok ? 0 : 1;
}

template <class Sink> bool refused_as_too_large(const Sink& sink) {
    if constexpr (requires { sink.too_large; })
        return sink.too_large;
    else
        return false;
}

long file_get(void* ctx, unsigned char* buf, size_t n) {
    FILE* f = (FILE*)ctx;
    size_t got = fread(buf, 1, n, f);
    return got == 0 && ferror(f) ? -1 : (long)got;
}

bool file_put(void* ctx, const unsigned char* data, size_t n) {
    FILE* f = (FILE*)ctx;
    if (n == 0) return fflush(f) == 0 && !ferror(f);
    return fwrite(data, 1, n, f) == n;
}

bool mem_args_ok(const unsigned char* data, long length) {
    return length >= 0 && (data || length == 0);
}

template <class Sink>
int mem_to_block(bool expand, const unsigned char* data, long length, unsigned char** buffer,
                 long* out_length) {
    if (!buffer || !out_length) return 1;
    *buffer = nullptr;
    *out_length = 0;
    Entry entry;
    if (!entry.ok || !mem_args_ok(data, length)) return 1;
    MemSource in{data, data + length};
    Sink out;
    int rc = compress_main(expand, in, out);
    if (rc == 0) out.release(buffer, out_length);
    if (rc != 0 && refused_as_too_large(out)) errno = EFBIG;
    return rc;
}

template <class Sink>
int file_to_block(bool expand, FILE* f, unsigned char** buffer, long* out_length) {
    if (!buffer || !out_length) return 1;
    *buffer = nullptr;
    *out_length = 0;
    Entry entry;
    if (!entry.ok || !f) return 1;
    FileSource in(file_get, f);
    Sink out;
    int rc = compress_main(expand, in, out);
    if (rc == 0) out.release(buffer, out_length);
    if (rc != 0 && refused_as_too_large(out)) errno = EFBIG;
    return rc;
}

int file_to_file(bool expand, FILE* fin, FILE* fout) {
    Entry entry;
    if (!entry.ok || !fin || !fout) return 1;
    FileSource in(file_get, fin);
    FileSink out(file_put, fout);
    if (!expand) out.cap = FileSink::encode_size;
    return compress_main(expand, in, out);
}

int mem_to_file(bool expand, const unsigned char* data, long length, FILE* fout) {
    Entry entry;
    if (!entry.ok || !fout || !mem_args_ok(data, length)) return 1;
    MemSource in{data, data + length};
    FileSink out(file_put, fout);
    if (!expand) out.cap = FileSink::encode_size;
    return compress_main(expand, in, out);
}

} // namespace

int lzw_code(bool expand, lzw_reader reader, lzw_writer writer, void* ctx) {
    if (!reader || !writer) return 1;
    FileSource in(reader, ctx);
    FileSink out(writer, ctx);
    if (!expand) out.cap = FileSink::encode_size;
    return compress_main(expand, in, out);
}

int lzw_code_part(bool first, bool last, lzw_reader reader, lzw_writer writer, void* ctx) {
    if (!reader || !writer) return 1;
    FileSource in(reader, ctx);
    FileSink out(writer, ctx);
    out.cap = FileSink::encode_size;
    Encoder<FileSink> e(out);
    e.header = first;
    e.ends = last;
    return e.run(in) ? 0 : 1;
}

int compress_file_2_file(FILE* in, FILE* out) {
    return file_to_file(false, in, out);
}

int uncompress_file_2_file(FILE* in, FILE* out) {
    return file_to_file(true, in, out);
}

int compress_mem_2_mem(const unsigned char* data, long length, unsigned char** buffer,
                       long* out_length) {
    return mem_to_block<MemSink>(false, data, length, buffer, out_length);
}

int uncompress_mem_2_mem(const unsigned char* data, long length, unsigned char** buffer,
                         long* out_length) {
    return mem_to_block<MemSink>(true, data, length, buffer, out_length);
}

int uncompress_mem_2_mem_new(const unsigned char* data, long length, unsigned char** buffer,
                             long* out_length) {
    return mem_to_block<PageSink>(true, data, length, buffer, out_length);
}

int compress_file_2_mem(FILE* in, unsigned char** buffer, long* out_length) {
    return file_to_block<MemSink>(false, in, buffer, out_length);
}

int uncompress_file_2_mem(FILE* in, unsigned char** buffer, long* out_length) {
    return file_to_block<MemSink>(true, in, buffer, out_length);
}

int uncompress_file_2_mem_new(FILE* in, unsigned char** buffer, long* out_length) {
    return file_to_block<PageSink>(true, in, buffer, out_length);
}

int compress_mem_2_file(const unsigned char* data, long length, FILE* out) {
    return mem_to_file(false, data, length, out);
}

int uncompress_mem_2_file(const unsigned char* data, long length, FILE* out) {
    return mem_to_file(true, data, length, out);
}
