/*
 * Turns text with embedded metas, names framed by bytes 5, into printer bytes and counts lines and
 * pages. Print splits a string into text and metas; they go to the line buffer or, while a block
 * is open, to the block buffer, which print_block replays once it knows that the block fits.
 * send_buffer hands full buffers to the printer or the preview. All of this shares the one state
 * lpr_drucker, which druck_start resets, so header, footer and paper length are set after it and
 * druck_ende comes last to flush.
 */
#include "datlib/print/lpr.h"

#include "datlib/dat_date.h"
#include "datlib/dat_def.h"
#include "datlib/dat_env.h"
#include "datlib/dat_err.h"
#include "datlib/dat_str.h"
#include "datlib/print/lpr_spool.h"
#include "datlib/print/lpr_video.h"

#include <algorithm>
#include <cstring>
#include <string>

LprMeta LprMetas[15];
LprDrucker lpr_drucker;

void define_LprMetas() {
    static const LprMeta table[15] = {
        {"NL", META_NL},
        {"NP", META_NP},
        {"10Z", META_10Z},
        {"12Z", META_12Z},
        {"16Z", META_16Z},
        {"FETTEIN", META_FETTEIN},
        {"FETTAUS", META_FETTAUS},
        {"KOPFEND", META_KOPFEND},
        {"FUSSEND", META_FUSSEND},
        {"TTMMJJ", META_TTMMJJ},
        {"TTMMJJJJ", META_TTMMJJJJ},
        {"PAGE,", META_PAGE},
        {"UEBERTRAG,", META_UEBERTRAG},
        {"BB", META_BB},
        {"BE", META_BE},
    };
    memcpy(LprMetas, table, sizeof table);
}

// The length must match too, so a name that only begins like a known one isn't found. The table is
// filled on first use.
int lpr_meta_code(const char* name, int length) {
    if (LprMetas[0].name == nullptr) define_LprMetas();
    for (const LprMeta& m : LprMetas)
        if (static_cast<int>(strlen(m.name)) == length && memcmp(m.name, name, length) == 0)
            return m.code;
    return META_UNKNOWN;
}

namespace {

LprDrucker& d = lpr_drucker;

// One meta at text[0] == 5: its code, its parameters and the length of the
// whole meta with both bytes 5.  A meta without its closing byte is invalid.
struct MetaItem {
    int code;
    std::string params;
    int length;
};

// The comma belongs to the name, as in the table: in a meta of PAGE,999 the name is "PAGE,", the
// parameters are "999" and the length is 1 + 5 + 3 + 1 = 10.
MetaItem parse_meta(const char* text) {
    const char* p = text + 1;
    const char* q = p;
    while (*q != '\0' && *q != 5 && *q != ',')
        ++q;
    if (*q == ',') ++q;
    MetaItem m{lpr_meta_code(p, static_cast<int>(q - p)), "", 0};
    const char* e = q;
    while (*e != '\0' && *e != 5)
        ++e;
    if (*e != 5) err__(5);
    m.params.assign(q, e);
    m.length = static_cast<int>(e - text) + 1;
    return m;
}

// The buffer is emptied even after an error; the error stays in d.status and stops the loops
// above.
void send_buffer() {
    if (d.count == 0) return;
    if (LprVideo) {
        video_writedruck(d.buffer, d.count);
    } else {
        int error = 0;
        PR_Print(d.buffer, d.count, &error);
        if (error != 0) d.status = 1;
    }
    d.count = 0;
}

// Doesn't touch had_output, so the line ends written by new_line don't make a page count as
// printed.
void put_raw(char c) {
    d.buffer[d.count++] = c;
    if (d.count == LPR_LINE) send_buffer();
}

void put_byte(char c) {
    d.had_output = 1;
    put_raw(c);
}

void put_text(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        put_byte(s[i]);
}

void new_line() {
    put_raw('\r');
    put_raw('\n');
    // The line is sent before the preview gets its line change, which keeps the two in order.
    send_buffer();
    if (LprVideo) video_newline();
    ++d.lines;
}

// The pitch sequences are found by the distance from META_10Z, so the three codes must stay
// consecutive. A sequence goes through put_text and thus counts as output on the page.
void control_sequence(int code) {
    if (code >= META_10Z && code <= META_16Z) {
        const char* seq = v_def[24 + (code - META_10Z)];
        put_text(seq, strlen(seq));
    } else if (code == META_FETTEIN || code == META_FETTAUS) {
        // Exactly 10 bytes: a sequence may hold any byte.
        const char* seq = v_def[29] + (code == META_FETTEIN ? 0 : 10);
        put_text(seq, 10);
        if (LprVideo) video_fett(code == META_FETTEIN);
    }
}

void print_date(int code) {
    std::string date(v_date);
    if (code == META_TTMMJJ && date.size() >= 8)
        date = date.substr(0, 6) + date.substr(date.size() - 2);
    put_text(date.data(), date.size());
}

void print_number(double value, const std::string& mask) {
    char out[LIBSTR_SIZE];
    int overflow = 0;
    Num_Str(out, value, mask.c_str(), &overflow);
    put_text(out, strlen(out));
}

// Prints a header or footer text up to its end meta (or its 25th line).
void print_text_block(const LprText text, int end_code) {
    for (int line = 0; line < LPR_TEXTLINES; ++line) {
        const char* p = text[line];
        while (*p != '\0') {
            if (d.status == 1) return;
            if (*p != 5) {
                put_byte(*p++);
                continue;
            }
            MetaItem m = parse_meta(p);
            p += m.length;
            switch (m.code) {
            case META_NL:
                new_line();
                break;
            case META_10Z:
            case META_12Z:
            case META_16Z:
            case META_FETTEIN:
            case META_FETTAUS:
                control_sequence(m.code);
                break;
            case META_KOPFEND:
            case META_FUSSEND:
                if (m.code != end_code) err__(5);
                return;
            case META_TTMMJJ:
            case META_TTMMJJJJ:
                print_date(m.code);
                break;
            case META_PAGE:
                print_number(d.page, m.params);
                break;
            case META_UEBERTRAG: {
                // The parameters are a digit for the slot, a separator and the mask: "3,999"
                // prints slot 3 with mask "999".
                if (m.params.size() < 2 || m.params[0] < '0' || m.params[0] > '9') err__(5);
                print_number(d.uebertrag[m.params[0] - '0'], m.params.substr(2));
                break;
            }
            default:
                err__(5);
            }
        }
    }
}

// Prints the header only on an untouched page, so it may be called repeatedly. The page number is
// raised here, hence only when a header is set.
void header_check() {
    if (d.lines == 0 && d.kopf_set && !d.had_output) {
        ++d.page;
        print_text_block(d.kopf, META_KOPFEND);
    }
}

// Reaches the next page by line ends alone. With 72 lines and 3 for the footer it fills up to 69,
// and the footer's own NL metas supply the last 3. A page without output gets empty lines in place
// of the footer.
void page_change() {
    while (d.lines < d.paper - d.fuss_lines && d.status != 1)
        new_line();
    if (d.fuss_set && d.had_output) {
        print_text_block(d.fuss, META_FUSSEND);
    } else {
        while (d.lines < d.paper && d.status != 1)
            new_line();
    }
    d.had_output = 0;
    d.lines = 0;
}

bool page_full() {
    return d.lines == d.paper - d.fuss_lines;
}

// The page changes only when more text arrives, so a full page at the very end isn't followed by
// another. The second check is for the new page that page_change may have begun.
void normal_text(const char* s, size_t n) {
    header_check();
    if (page_full()) page_change();
    header_check();
    put_text(s, n);
}

void block_append(const char* s, size_t n) {
    if (d.block_len + static_cast<int>(n) > LPR_BLOCK) err__(44);
    memcpy(d.block_buffer + d.block_len, s, n);
    d.block_len += static_cast<int>(n);
}

// Allows just the codes 1 to 7 in running text. NP skips the header check, so it doesn't print a
// header on a page it is about to leave. In an open block the meta is stored whole, with both
// bytes 5, to be read again by print_block.
void normal_meta(int code, const char* meta, int length) {
    if (code != META_NP) header_check();
    if (code < 1 || code > 7) err__(5);
    if (d.block) {
        block_append(meta, static_cast<size_t>(length));
        return;
    }
    switch (code) {
    case META_NL:
        header_check();
        if (page_full()) page_change();
        header_check();
        new_line();
        break;
    case META_NP:
        page_change();
        break;
    default:
        control_sequence(code);
    }
}

// Counts the block's line ends first and changes the page if they don't fit: with 72 lines, 2 for
// the footer, 68 used and 3 in the block, 70 < 71 starts a new page.
void print_block() {
    int nl = 0;
    for (int i = 0; i < d.block_len;) {
        if (d.block_buffer[i] != 5) {
            ++i;
            continue;
        }
        // parse_meta needs a terminated string, while the block buffer has only a length.
        std::string meta(d.block_buffer + i, d.block_buffer + d.block_len);
        MetaItem m = parse_meta(meta.c_str());
        if (m.code == META_NL) ++nl;
        i += m.length;
    }
    // Must be cleared before the replay, or the output would be appended to the block again.
    d.block = 0;
    if (d.paper - d.fuss_lines < d.lines + nl) page_change();
    std::string text(d.block_buffer, static_cast<size_t>(d.block_len));
    d.block_len = 0;
    const char* p = text.c_str();
    while (*p != '\0' && d.status != 1) {
        if (*p == 5) {
            MetaItem m = parse_meta(p);
            normal_meta(m.code, p, m.length);
            p += m.length;
        } else {
            const char* q = p;
            while (*q != '\0' && *q != 5)
                ++q;
            normal_text(p, static_cast<size_t>(q - p));
            p = q;
        }
    }
}

void plain(const char* s, size_t n) {
    if (n == 0) return;
    if (d.block)
        block_append(s, n);
    else
        normal_text(s, n);
}

// Pads to the width once and then drops it: "abc" in width 10 gets 7 blanks. Text after a meta in
// the same Print call is therefore neither padded nor cut.
void fill_width() {
    if (d.width > 0 && d.printed < d.width) {
        std::string blanks(static_cast<size_t>(d.width - d.printed), ' ');
        d.printed = d.width;
        plain(blanks.data(), blanks.size());
    }
    d.width = 0;
}

void check_printer(int printer) {
    if (printer != LPR_PRINTER) err__(6);
}

} // namespace

void initlpr() {
    define_LprMetas();
    d.open = 0;
    PR_Open(v_def[8]);
}

void exitlpr() {
    PR_Close();
}

void druck_start(int printer, const char* /*title*/, int* status) {
    check_printer(printer);
    if (d.open) err__(42);
    if (LprMetas[0].name == nullptr) define_LprMetas();
    double kept[10];
    // The carry-over values outlast the reset, so they may be defined before the start.
    memcpy(kept, d.uebertrag, sizeof kept);
    d = LprDrucker{};
    memcpy(d.uebertrag, kept, sizeof kept);
    d.open = 1;
    *status = 0;
    if (v_printer_lastline > 0)
        d.paper = v_printer_firstline > 0 ? v_printer_lastline - v_printer_firstline + 1
                                          : v_printer_lastline;
    else
        d.paper = 72;
}

void druck_ende(int printer) {
    check_printer(printer);
    if (!d.open) err__(43);
    send_buffer();
    d.open = 0;
}

void LprSetPaperLength(int printer, int lines) {
    check_printer(printer);
    d.paper = lines;
}

int LprGetPaperLength(int printer) {
    check_printer(printer);
    return d.paper;
}

int LprGetPage(int printer) {
    check_printer(printer);
    return d.page;
}

// The whole array is copied, so the caller's text needn't stay valid. Each line is terminated at
// LPR_LINE in case it has no end of its own.
void define_kopf(int printer, const LprText text) {
    check_printer(printer);
    memcpy(d.kopf, text, sizeof(LprText));
    for (auto& line : d.kopf)
        line[LPR_LINE] = '\0';
    d.kopf_set = 1;
}

// Counts the NL metas up to the end meta; this many lines are kept free at the foot of each page.
void define_fuss(int printer, const LprText text) {
    check_printer(printer);
    memcpy(d.fuss, text, sizeof(LprText));
    d.fuss_lines = 0;
    for (auto& line : d.fuss)
        line[LPR_LINE] = '\0';
    for (int i = 0; i < LPR_TEXTLINES; ++i) {
        for (const char* p = d.fuss[i]; *p != '\0';) {
            if (*p != 5) {
                ++p;
                continue;
            }
            MetaItem m = parse_meta(p);
            p += m.length;
            if (m.code == META_FUSSEND) {
                // The break leaves only the inner loop; this ends the outer one.
                i = LPR_TEXTLINES;
                break;
            }
            if (m.code == META_NL) ++d.fuss_lines;
        }
    }
    d.fuss_set = 1;
}

void define_uebertrag(int printer, int slot, double value) {
    check_printer(printer);
    if (slot < 0 || slot > 9) err__(5);
    d.uebertrag[slot] = value;
}

// Width 0 means no limit; otherwise text is cut and padded to it. After an error nothing more is
// printed and status stays 1.
void Print(int printer, const char* text, int width, int* lines_left, int* status) {
    check_printer(printer);
    if (!d.open) err__(45);
    d.printed = 0;
    d.width = width;
    const char* p = text;
    while (d.status != 1) {
        if (*p == '\0') {
            fill_width();
            break;
        }
        if (*p == 5) {
            MetaItem m = parse_meta(p);
            fill_width();
            if (m.code == META_BB) {
                d.block = 1;
                d.block_len = 0;
            } else if (m.code == META_BE) {
                if (d.block) print_block();
            } else {
                normal_meta(m.code, p, m.length);
            }
            p += m.length;
            continue;
        }
        const char* q = p;
        while (*q != '\0' && *q != 5)
            ++q;
        size_t n = static_cast<size_t>(q - p);
        if (d.width > 0) n = std::min(n, static_cast<size_t>(std::max(0, d.width - d.printed)));
        d.printed += static_cast<int>(n);
        plain(p, n);
        p = q;
    }
    // The text of an open block has no place on the page yet, so the caller's count is left
    // unchanged until the block is closed.
    if (!d.block) *lines_left = d.paper - d.lines - d.fuss_lines;
    *status = d.status;
}
