// Bar codes on received fax pages: Industrial 2 of 5 (the digits in the
// bars alone, every space narrow; start bars wide-wide-narrow, stop bars
// wide-narrow-wide) with a mod-10 check digit, found in the runs of the
// page's one-dimensional code without decoding the page.  About one line
// in 21 is looked at, and only lines of more than 30 runs.
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "mh/mh.h"
#include "qxtrace.h"
#include "rcvstreams.h"

namespace {

constexpr size_t kMaxRuns = 1733;
constexpr size_t kMaxCodes = 30;
constexpr size_t kMaxDigits = 28;
constexpr int kUndecodable = -1;

// The code tree of one colour: terminating and make-up codes.
struct CodeTree {
    struct Node {
        int child[2] = {-1, -1};
        int run = -1; // a leaf: its run
    };
    std::vector<Node> nodes{1};

    void add(MhCode c, int run) {
        int n = 0;
        for (int i = c.length - 1; i >= 0; i--) {
            int b = (c.bits >> i) & 1;
            if (nodes[n].child[b] < 0) {
                nodes[n].child[b] = static_cast<int>(nodes.size());
                nodes.emplace_back();
            }
            n = nodes[n].child[b];
        }
        nodes[n].run = run;
    }
    CodeTree(const MhCode* term, const MhCode* makeup) {
        for (int r = 0; r < 64; r++)
            add(term[r], r);
        for (int i = 0; i < 27; i++)
            add(makeup[i], (i + 1) * 64);
        for (int i = 0; i < 13; i++)
            add(mh_ext_makeup[i], 1792 + i * 64);
    }
};

const CodeTree& tree(int black) {
    static const CodeTree white(mh_white_term, mh_white_makeup);
    static const CodeTree blacks(mh_black_term, mh_black_makeup);
    return black ? blacks : white;
}

// The page's code bits, read whole into memory in the code's bit order
// (first bit in each byte's top bit); at the end of the file an end of page
// follows (20 zero bits and six EOLs), so that every page ends with one.
// The search looks at the file a window of 16000 bits at a time: a run of
// EOLs ends it only once the window has taken the file's end (file_read),
// and that moment is kept as it always was.
class BitWindow {
  public:
    BitWindow(std::vector<uint8_t> bytes, bool msb_first) : m_bytes(std::move(bytes)) {
        if (!msb_first)
            for (uint8_t& b : m_bytes)
                b = bm_InvByte[b];
        m_fileBits = m_bytes.size() * 8;
        // The end of page: its 1 bits at 20 + 12 i + 11.
        m_bytes.resize(m_bytes.size() + kTailBytes + 8, 0);
        for (size_t i = 0; i < 6; i++) {
            size_t one = m_fileBits + 20 + 12 * i + 11;
            m_bytes[one >> 3] |= static_cast<uint8_t>(0x80 >> (one & 7));
        }
    }
    // The bit at offset k from the read position, -1 past the end.
    int at(size_t k) {
        size_t p = m_pos + k;
        while (!m_ended && p >= m_window)
            if (!Slide()) break;
        if (p >= End()) return -1;
        return (m_bytes[p >> 3] >> (7 - (p & 7))) & 1;
    }
    void advance(size_t k) { m_pos += k; }
    // Passes over the bits up to and including the end of the next EOL
    // (eleven or more 0 bits and a 1), or to the end of the page.  The EOL's
    // 0 bits are counted from the read position on: its 1 is the first 1 bit
    // at or after the eleventh bit from here that has eleven 0 bits before it.
    void skip_eol() {
        size_t q = FindEol(m_pos);
        // The window moves on each time the search reaches its end.
        while (!m_ended && q >= m_window) {
            m_pos = m_window;
            Slide();
        }
        m_pos = q < End() ? q + 1 : End();
    }
    bool at_end() { return at(0) < 0; }
    bool file_read() const { return m_ended; }

  private:
    static constexpr size_t kWindowBits = 16000;
    static constexpr size_t kTailBits = 20 + 6 * 12;
    static constexpr size_t kTailBytes = (kTailBits + 7) / 8;

    size_t End() const { return m_fileBits + kTailBits; }

    // The window takes the file's next bytes, up to its size from the read
    // position on; taking fewer than that, it has reached the file's end.
    // False when it has no room for more.
    bool Slide() {
        size_t want = (kWindowBits - (m_window - m_pos)) / 8;
        size_t left = (m_fileBits - m_window) / 8;
        m_window += 8 * (want < left ? want : left);
        if (left < want) m_ended = true;
        return want > 0;
    }

    uint64_t Load(size_t byte) const {
        uint64_t w;
        std::memcpy(&w, m_bytes.data() + byte, 8);
        if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
        return w;
    }

    // Where the 1 of the next EOL from p on lies, End() when there is none.
    size_t FindEol(size_t p) const {
        while (p + 11 < End()) {
            // 64 bits from p on, bit p the top one; at least 57 of them are
            // the page's (the buffer has 8 bytes beyond its end).
            uint64_t w = Load(p >> 3) << (p & 7);
            size_t valid = 64 - (p & 7);
            if (valid > End() - p) valid = End() - p;
            // Bit i from the top set when bits i-11 .. i-1 are 0 and bit i is 1.
            uint64_t z = ~w >> 1;  // bit i: bit i-1 is 0
            z &= z >> 1;           // bits i-2 .. i-1
            z &= z >> 2;           // i-4 .. i-1
            z &= z >> 4;           // i-8 .. i-1
            z &= z >> 3;           // i-11 .. i-1
            uint64_t hit = z & w & (~uint64_t{0} << (64 - valid));
            if (hit != 0) return p + static_cast<size_t>(std::countl_zero(hit));
            // An EOL whose 1 lies past these bits may begin in their last 11.
            if (valid <= 11) break;
            p += valid - 11;
        }
        return End();
    }

    std::vector<uint8_t> m_bytes;
    size_t m_fileBits = 0; // bits of the file; the end of page follows them
    size_t m_window = 0;   // bits of the file the window has taken so far
    bool m_ended = false;  // the window has taken the file's end
    size_t m_pos = 0;
};

// The 0 bits at the read position, counted up to 11: 0 bits beyond the
// eleventh are fill and are passed over.
size_t count_zeros(BitWindow& w) {
    size_t zeros = 0;
    while (w.at(zeros) == 0) {
        if (zeros < 11)
            zeros++;
        else
            w.advance(1);
    }
    return zeros;
}

// An EOL at the read position: eleven or more 0 bits and a 1.
bool eol_at(BitWindow& w) {
    size_t zeros = count_zeros(w);
    return zeros == 11 && w.at(zeros) == 1;
}

// An EOL at the read position: consumed, true.
bool take_eol(BitWindow& w) {
    if (!eol_at(w)) return false;
    w.advance(12);
    return true;
}

// One run of the colour: a terminating code, or make-up codes and the
// terminating code after them.  kUndecodable (the read position stays) for
// bits no code of the colour begins with, an EOL among them.
int decode_run(BitWindow& w, int black) {
    const CodeTree& t = tree(black);
    size_t k = 0;
    int run = 0;
    for (;;) {
        int n = 0;
        while (t.nodes[n].run < 0) {
            int b = w.at(k);
            if (b < 0 || (n = t.nodes[n].child[b]) < 0) return kUndecodable;
            k++;
        }
        run += t.nodes[n].run;
        if (t.nodes[n].run < 64 || run > MH_WIDTH) break;
    }
    w.advance(k);
    return run;
}

// The runs of one scan line (first white); the line ends at bits that are
// no run or at a run that would pass the line's width.  Then the position
// is brought behind the line's EOL.
void read_line(BitWindow& w, std::vector<int>& runs, int* errors) {
    runs.clear();
    int pos = 0;
    for (int black = 0; runs.size() < kMaxRuns; black ^= 1) {
        int r = decode_run(w, black);
        if (r == kUndecodable || pos + r > MH_WIDTH) break;
        runs.push_back(r);
        pos += r;
    }
    if (take_eol(w)) return;
    ++*errors;
    w.skip_eol();
}

struct Ranges {
    int wide_lo, wide_hi, narrow_lo, narrow_hi, space_lo, space_hi;
    bool wide(int r) const { return r >= wide_lo && r <= wide_hi; }
    bool narrow(int r) const { return r >= narrow_lo && r <= narrow_hi; }
    bool space(int r) const { return r >= space_lo && r <= space_hi; }
};

// Digit patterns of the five bars, bit 4 the first bar, set: wide.
constexpr int kDigitBars[10] = {0b00110, 0b10001, 0b01001, 0b11000, 0b00101,
                                0b10100, 0b01100, 0b00011, 0b10010, 0b01010};

bool check_digit_holds(const std::string& digits) {
    int sum = 0, weight = 3;
    for (size_t i = digits.size() - 1; i-- > 0; weight = 4 - weight)
        sum += (digits[i] - '0') * weight;
    return (10 - sum % 10) % 10 == digits.back() - '0';
}

class CodeList {
  public:
    // True when the code is new (and there was room for it).
    bool add(const std::string& code) {
        for (const auto& c : m_codes)
            if (c == code) return false;
        if (m_codes.size() >= kMaxCodes) return false;
        m_codes.push_back(code);
        return true;
    }
    const std::vector<std::string>& codes() const { return m_codes; }

  private:
    std::vector<std::string> m_codes;
};

// Reads one candidate's digits after its start pattern, from bar index j;
// the digits and check digit on success.  *j ends behind what was read.
bool read_candidate(const std::vector<int>& r, size_t* j, const Ranges& g, std::string* digits) {
    digits->clear();
    for (;;) {
        size_t at = *j;
        if (at + 5 > r.size()) return false; // the line ended before a stop
        int sum = 0, bars = 0;
        for (size_t k = 0; k < 10; k += 2) {
            if (at + k >= r.size()) {
                sum -= 999;
                continue;
            }
            int bar = r[at + k];
            int c = g.wide(bar) ? 1 : g.narrow(bar) ? 0 : -999;
            sum += c;
            bars = bars << 1 | (c == 1);
            if (at + k + 1 >= r.size() || !g.space(r[at + k + 1])) sum -= 999;
        }
        if (sum >= 1) {
            int d = 0;
            while (d < 10 && kDigitBars[d] != bars)
                d++;
            *j = at + 10;
            if (d == 10) return false;
            digits->push_back(static_cast<char>('0' + d));
            if (digits->size() > kMaxDigits) return false;
            continue;
        }
        bool stop = g.wide(r[at]) && g.narrow(r[at + 2]) && g.wide(r[at + 4]) &&
                    g.narrow(r[at + 1]) && g.narrow(r[at + 3]);
        *j = at + 6;
        return stop && digits->size() >= 2;
    }
}

// The codes of one run list (run 0 white, odd positions bars); true when a
// new code was added.
bool search_codes(const std::vector<int>& r, CodeList* list) {
    bool found = false;
    size_t i = 1;
    while (i + 5 < r.size()) {
        int p = r[i], q = r[i + 2];
        if (p < 5 || p > 29 || p - q < -2 || p - q > 2) {
            i += 2;
            continue;
        }
        int w = (p + q) / 2, n = w / 3;
        Ranges g{w - 2, w + 2, n - 2, n + 2, n - 2, 2 * (n + 2) + 2};
        if (!g.space(r[i + 1]) || !g.space(r[i + 3]) || !g.narrow(r[i + 4]) ||
            !g.space(r[i + 5])) {
            i += 2;
            continue;
        }
        size_t j = i + 6;
        std::string digits;
        if (read_candidate(r, &j, g, &digits) && check_digit_holds(digits)) {
            digits.pop_back();
            if (list->add(digits)) found = true;
        }
        i = j;
    }
    return found;
}

// The search on the page's code (its bytes as received).
int Recognize(std::vector<uint8_t> bytes, uint32_t format_flags, char codes[5][28]) {
    std::memset(codes, 0, 5 * 28);
    BitWindow w(std::move(bytes), (format_flags & MH_FMT_MSB_IN) != 0);
    CodeList list;
    bool upside_down = false;
    int errors = 0, lines = 0, skipped = 0;
    std::vector<int> runs;
    runs.reserve(kMaxRuns + 1);
    w.skip_eol();
    while (!w.at_end()) {
        read_line(w, runs, &errors);
        lines++;
        if (runs.size() > 30 && !search_codes(runs, &list)) {
            if (runs.size() % 2 == 0) runs.push_back(0);
            std::vector<int> reversed(runs.rbegin(), runs.rend());
            if (search_codes(reversed, &list)) upside_down = true;
        }
        // The next 20 lines are passed over; an empty line (its EOL alone)
        // stops that, it may be the end of the page.
        for (int k = 0; k < 20 && !w.at_end(); k++) {
            if (eol_at(w)) break;
            w.skip_eol();
            skipped++;
        }
        int eols = 0;
        while (take_eol(w))
            eols++;
        if (eols > 4 && w.file_read()) break;
    }
    QXTRACE(QXTL_OBJ, QXTRACE_GENERAL, "barcode: %d lines, %d skipped, %d errors\n", lines, skipped,
            errors);
    const auto& found = list.codes();
    size_t n = found.size() < 5 ? found.size() : 5;
    for (size_t k = 0; k < n; k++) {
        const std::string& c = upside_down ? found[found.size() - 1 - k] : found[k];
        std::snprintf(codes[k], 28, "%s", c.c_str());
    }
    int count = static_cast<int>(found.size());
    return upside_down ? -count : count;
}

} // namespace

int bc_RecognizePage(FILE* file, uint32_t format_flags, char codes[5][28]) {
    std::vector<uint8_t> bytes;
    unsigned char block[1 << 16];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    return Recognize(std::move(bytes), format_flags, codes);
}

int bc_RecognizeCode(const unsigned char* data, size_t length, uint32_t format_flags,
                     char codes[5][28]) {
    return Recognize(std::vector<uint8_t>(data, data + length), format_flags, codes);
}
