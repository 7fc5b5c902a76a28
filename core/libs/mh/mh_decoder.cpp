// The row decoder: one-dimensional fax code to rows of a page bitmap.
//
// Decoding runs on a transition table made once from the code tables.  A
// state is where a code stands: states 0..7 begin a white code at bit 0..7
// of the current byte, 8..15 a black code, the others hold a code partly
// read up to the end of a byte.  An entry for a state and a byte gives either
// the state in which the next byte goes on, or the end of the code with what
// it was (a run, an EOL, or bits no code begins with) and the bit after it.
#include "mh/mh.h"

#include "bitmap/bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

enum Kind : uint32_t { NEED = 0, RUN = 1, EOL = 2, BAD = 3 };

// An entry: kind in bits 0-1, bit after the code (1..8) in bits 2-5, for BAD
// the 0 bits that end the code in bits 6-9, and the run or next state from bit 16.
uint32_t entry(Kind kind, int end_bit, int zeros, int value) {
    return kind | static_cast<uint32_t>(end_bit) << 2 | static_cast<uint32_t>(zeros) << 6 |
           static_cast<uint32_t>(value) << 16;
}
Kind kind_of(uint32_t e) {
    return static_cast<Kind>(e & 3);
}
int end_bit_of(uint32_t e) {
    return (e >> 2) & 15;
}
int zeros_of(uint32_t e) {
    return (e >> 6) & 15;
}
int value_of(uint32_t e) {
    return static_cast<int>(e >> 16);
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

struct Table {
    std::vector<uint32_t> entries; // state * 256 + byte
    int states = 0;

    Table() {
        Tree white(mh_white_term, mh_white_makeup);
        Tree black(mh_black_term, mh_black_makeup);
        const Tree* trees[2] = {&white, &black};
        // Numbers of the partly read states: inner nodes other than the root.
        std::vector<int> state_of[2];
        states = 16;
        for (int c = 0; c < 2; c++) {
            state_of[c].assign(trees[c]->nodes.size(), -1);
            for (size_t n = 1; n < trees[c]->nodes.size(); n++)
                if (trees[c]->nodes[n].kind == NEED) state_of[c][n] = states++;
        }
        entries.assign(static_cast<size_t>(states) * 256, 0);
        for (int c = 0; c < 2; c++) {
            const std::vector<Node>& nodes = trees[c]->nodes;
            for (int start = 0; start < 8; start++)
                fill(nodes, state_of[c], c * 8 + start, 0, start);
            for (size_t n = 1; n < nodes.size(); n++)
                if (state_of[c][n] >= 0)
                    fill(nodes, state_of[c], state_of[c][n], static_cast<int>(n), 0);
        }
    }

    // The entries of the state that stands at node `from` before bit `start`.
    void fill(const std::vector<Node>& nodes, const std::vector<int>& state_of, int state, int from,
              int start) {
        for (int byte = 0; byte < 256; byte++) {
            int n = from;
            uint32_t e = 0;
            for (int bit = start; bit < 8; bit++) {
                n = nodes[n].child[(byte >> (7 - bit)) & 1];
                const Node& node = nodes[n];
                if (node.kind == RUN) e = entry(RUN, bit + 1, 0, node.run);
                if (node.kind == EOL) e = entry(EOL, bit + 1, 0, 0);
                if (node.kind == BAD) e = entry(BAD, bit + 1, std::min(node.zeros, 11), 0);
                if (node.kind != NEED) break;
                e = entry(NEED, 0, 0, state_of[n]);
            }
            entries[static_cast<size_t>(state) * 256 + byte] = e;
        }
    }
};

const Table& table() {
    static const Table t;
    return t;
}

// The next block of the source; false at the end of the page's data.
[[gnu::noinline]] bool refill(MhDecoder* d) {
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

inline bool fetch(MhDecoder* d) {
    if (d->next == d->end && !refill(d)) return false;
    unsigned char b = *d->next++;
    d->cur = d->reverse ? bm_InvByte[b] : b;
    return true;
}

// One code of the colour: its run, or -3 for an EOL, -1 for bits that begin
// no code (*zeros: the 0 bits they end with), -4 when the data ends first.
[[gnu::always_inline]] inline int decode_code(MhDecoder* d, int black, int* zeros) {
    if (d->bit == 8) {
        if (!fetch(d)) return -4;
        d->bit = 0;
    }
    const uint32_t* entries = d->table;
    uint32_t state = static_cast<uint32_t>(black * 8 + d->bit);
    for (;;) {
        uint32_t e = entries[state * 256 + d->cur];
        switch (kind_of(e)) {
        case NEED:
            if (!fetch(d)) {
                d->bit = 8;
                return -4;
            }
            state = static_cast<uint32_t>(value_of(e));
            continue;
        case RUN:
            d->bit = end_bit_of(e);
            return value_of(e);
        case EOL:
            d->bit = end_bit_of(e);
            return -3;
        case BAD:
            d->bit = end_bit_of(e);
            *zeros = zeros_of(e);
            return -1;
        }
    }
}

// Passes over the source up to and including the end of the next EOL,
// counting `zeros` 0 bits already seen; the end of the data ends it too.
void skip_to_eol(MhDecoder* d, int zeros) {
    for (;;) {
        if (d->bit == 8) {
            if (!fetch(d)) return;
            d->bit = 0;
        }
        int b = (d->cur >> (7 - d->bit)) & 1;
        d->bit++;
        if (!b)
            zeros = std::min(zeros + 1, 11);
        else if (zeros == 11)
            return;
        else
            zeros = 0;
    }
}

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
}

int mh_decode_row(MhDecoder* d, unsigned char* row) {
    int pos = 0;
    int black = 0;
    bool begun = false;
    for (;;) {
        int run = 0;
        int r;
        int zeros = 0;
        do {
            r = decode_code(d, black, &zeros);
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
            skip_to_eol(d, zeros);
            return -1;
        }
        begun = true;
        run = std::min(run, MH_WIDTH - pos);
        if (black) set_black(row, pos, run);
        pos += run;
        if (pos == MH_WIDTH) {
            skip_to_eol(d, 0);
            return 0;
        }
        black ^= 1;
    }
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
        for (int copies = fine ? 1 : 2; copies > 0 && count->lines < MH_MAX_PAGE_LINES; copies--) {
            if (uint32_t rc = sink(ctx, row)) return rc;
            count->lines++;
        }
    }
    return 0;
}

uint32_t mh_PageVerdict(const MhPageCount& count) {
    if (count.lines < 10) return MH_PAGE_CORRUPT;
    if (count.bad > 5) return MH_PAGE_BAD_DATA;
    return MH_END_OF_PAGE;
}
