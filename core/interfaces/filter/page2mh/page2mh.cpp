// page2mh converts the document in the working directory: the page list
// ".inf" and one page file per page (".<page>a" fine, ".<page>b" normal).
// The older build (QX_PAGE2MH_OLD) is the same program with the option
// forms, header and row handling of the fax cards it was first made for.
#include "page2mh/page2mh.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bitmap/bm_font.h"
#include "mh/mh.h"
#include "os/os.h"
#include "pageprint/printjob.h"
#include "proto/logclient.h"
#include "sff.h"

namespace {

constexpr long LOG_CLASS = 32;
constexpr const char* ERR_FILE = "page2mh.err";
constexpr const char* INF_FILE = ".inf";

#ifdef QX_PAGE2MH_OLD
// A constant, not a macro, picks the behaviour below, so the branches of both builds are compiled
// in either one.
constexpr bool old_build = true;
#else
constexpr bool old_build = false;
#endif

// Filled once by read_options and only read afterwards. A value of -1 means "not given": force
// then leaves the resolution to each page's flag word, pages leaves the count to the size of the
// list, and verbose keeps vlog silent.
struct Options {
    bool no_trailer = false;                             // -e
    int force = -1;                                      // -f 1, -n 0
    bool sff = false;                                    // -F
    bool brannik = false;                                // -N
    bool msb_first = false;                              // -S
    int insert_before = 0, insert_after = 0, remove = 0; // millimetres
    int pages = -1;                                      // -s
    bool priority_set = false;
    int priority = 0;
    bool header_set = false;
    std::string header;
    int verbose = -1; // older build: -v, -v1
};

Options opt;
FILE* inf = nullptr;
// Open for one page at a time, except with -F, where it stays open from the first page to the end
// of process_inf_file. Null means that no output is open.
FILE* out = nullptr;
int nice_value = 20;

void vlog(int level, const char* fmt, const char* s = "") {
    if (old_build && opt.verbose >= level) fprintf(stderr, fmt, s);
}

void log_line(long severity, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void log_line(long severity, const char* fmt, ...) {
    if (old_build) return; // the older build has no log
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    write_log(severity, LOG_CLASS, buf);
}

// Holds 9 from the start of the conversion. page2mh_exit replaces that with the real status or
// removes the file on success, so a 9 left behind means the process ended some other way.
void write_err_file(int status) {
    if (old_build) return;
    if (FILE* f = fopen(ERR_FILE, "w")) {
        fprintf(f, "%d\n", status);
        fclose(f);
    }
}

// The way out once the options are read. The page list is removed on failure too, so a failed run
// cannot simply be repeated; the log is closed last because the lines above still write to it.
[[noreturn]] void page2mh_exit(int status) {
    if (status != 0) {
        log_line(4, "$page2mh.fatal_exit: $ec:=%d", status);
        write_err_file(status);
    } else if (!old_build) {
        unlink(ERR_FILE);
        log_line(1, "$page2mh.normal_exit:");
    }
    if (inf) fclose(inf);
    if (out) fclose(out);
    inf = out = nullptr;
    unlink(INF_FILE);
    int mok = unlink(".mok");
    if (!old_build) exit_log();
    // In the older build success also depends on ".mok": if it was not there to be removed, a
    // finished conversion still answers 1.
    if (old_build && status == 0) status = mok == 0 ? 0 : 1;
    exit(status);
}

// Keeps the value in 0..39 and answers it shifted to -20..19. Adding 25 to the initial 20 gives
// 45, which is cut to 39 and answered as 19.
int my_nice(int add) {
    nice_value += add;
    if (nice_value < 0) nice_value = 0;
    if (nice_value > 39) nice_value = 39;
    return nice_value - 20;
}

// Stored (fine) rows for millimetres, rounded down: 10 mm give 76.9, so 76 rows.
int mm_to_rows(int mm) {
    return static_cast<int>(mm * 7.69023569023569);
}

void usage(const char* program) {
    printf("page2mh 1.0\n");
    printf("usage : %s [-e] [-n|f] [-F | -N] [-S] \n[-i insert_mm_before_header] \n[-I "
           "insert_mm_after_header] \n[-d delete_mm_at_bottom] \n[-s number_of_pages] [-p "
           "priority] [-h header]\n",
           program);
}

// ---- the coder -------------------------------------------------------------------

uint32_t coder_flags() {
    uint32_t f = opt.msb_first ? uint32_t{MH_FMT_MSB_FIRST} : 0;
    if (opt.sff) f |= MH_FMT_RECORDS;
    return f;
}

void put(const unsigned char* p, size_t n) {
    if (out && n) fwrite(p, 1, n, out);
}

// Bits of the code of one row, without padding (the older build pads by it).
int code_bits(const unsigned char* row) {
    // Runs alternate and begin with white, so a row that starts black first counts a white run of
    // length 0. Later runs have at least one pixel, which is why the loop always advances.
    int bits = 0, black = 0;
    for (int pos = 0; pos < MH_WIDTH; black ^= 1) {
        int next = pos;
        while (next < MH_WIDTH && (bm_GetTrustedPixelinLine(row, next) != 0) == (black != 0))
            ++next;
        int run = next - pos;
        const MhCode* makeup = black ? mh_black_makeup : mh_white_makeup;
        const MhCode* term = black ? mh_black_term : mh_white_term;
        // The makeup code covers whole multiples of 64 and a terminating code always follows, even
        // for a rest of 0: a run of 100 takes makeup[0] and term[36], a white row of 1728 takes
        // makeup[26] and term[0].
        if (run >= 64) {
            bits += makeup[run / 64 - 1].length;
            run %= 64;
        }
        bits += term[run].length;
        pos = next;
    }
    return bits;
}

void scanline_to_huff(const unsigned char* row) {
    unsigned char code[MH_MAX_LINE_CODE + 8];
    uint32_t flags = coder_flags();
    if (old_build) {
        // Each row padded by 1 to 8 zero bits, then four zero bits and the EOL.
        int n = mh_CodeLine(row, flags | MH_FMT_RECORDS, code);
        // A code of 24 bits fills its bytes and leaves no padding, so a whole zero byte is added;
        // one of 25 bits already has seven padding bits and gets none. The 8 spare bytes of the
        // buffer leave room for this.
        if (code_bits(row) % 8 == 0) code[n++] = 0;
        put(code, n);
        unsigned char eol[2];
        put(eol, mh_AlignedEol(flags, eol));
        return;
    }
    int n = mh_CodeLine(row, flags, code);
    // The prefix is made from the length of the coded row, so the row has to be coded first
    // although the prefix goes out before it.
    if (opt.sff) {
        unsigned char prefix[3];
        put(prefix, mh_RecordPrefix(n, prefix));
    }
    put(code, n);
}

// Rows [start, end) of bm; at normal resolution two rows make one.
void write_huff_bitmap(const Bitmap* bm, int start, int end, bool fine, bool dark_or) {
    // Pairs are merged in a copy, so the caller's bitmap stays unchanged. Rows [0, 5) at normal
    // resolution give three coded rows: 0 with 1, 2 with 3, and 4 alone. Without dark_or the
    // second row of a pair is dropped.
    unsigned char merged[MH_ROW_BYTES];
    for (int y = start; y < end; ++y) {
        const unsigned char* row = bm_row(bm, y);
        if (!fine) {
            memcpy(merged, row, MH_ROW_BYTES);
            if (y + 1 < end && dark_or)
                for (int i = 0; i < MH_ROW_BYTES; ++i)
                    merged[i] |= bm_row(bm, y + 1)[i];
            row = merged;
            ++y;
        }
        scanline_to_huff(row);
    }
}

void write_huff_trailer() {
    // With -F the pages share one file, so it must stay open here; process_inf_file writes its end
    // and closes it.
    if (opt.sff) return;
    if (!opt.no_trailer) {
        if (old_build) {
            static const unsigned char lsb[3] = {0x00, 0x08, 0x80}, msb[3] = {0x00, 0x10, 0x01};
            for (int i = 0; i < 3; ++i)
                put(opt.msb_first ? msb : lsb, 3);
        } else {
            unsigned char rtc[10];
            put(rtc, mh_Rtc(coder_flags(), rtc));
        }
    }
    if (out) fclose(out);
    out = nullptr;
}

// ---- files -----------------------------------------------------------------------

void open_out_file(int page, bool fine, int pages) {
    // With -F the first call creates the file and writes the document header, and each call then
    // adds a page header. That is why the page count must be known before the first page is
    // converted.
    if (opt.sff) {
        if (!out) {
            out = fopen("1.sFF", "wb");
            if (!out) {
                log_line(4, "$page2mh.bad_open: $fn:=%s $uc:=%d", "1.sFF", errno);
                page2mh_exit(2);
            }
            unsigned char head[SFF_DOC_HEADER];
            sff_doc_header(head, static_cast<uint16_t>(pages));
            put(head, sizeof head);
        }
        unsigned char head[SFF_PAGE_HEADER];
        sff_page_header(head, fine, page == 1, page == pages);
        put(head, sizeof head);
        return;
    }
    char name[32];
    snprintf(name, sizeof name, "%d%s", page, opt.brannik ? ".fax" : fine ? ".FXF" : ".FAX");
    out = fopen(name, "wb");
    if (!out) {
        log_line(4, "$page2mh.bad_open: $fn:=%s $uc:=%d", name, errno);
        vlog(0, "*** Error : cannot open %s\n", name);
        page2mh_exit(2);
    }
    // The resolution byte comes before the first coded row, so it has to be written right after
    // opening.
    if (opt.brannik) fputc(fine ? 1 : 0, out);
}

// The header text of page `page`: the first "#" stands for the page number.
std::string header_text(int page) {
    std::string t = opt.header;
    size_t at = t.find('#');
    if (at != std::string::npos) t.replace(at, 1, std::to_string(page));
    return t;
}

// Rounds up to whole row pairs, as two stored rows make one at normal resolution: 5 becomes 6, 6
// stays 6.
int even(int n) {
    return n + (n & 1);
}

// The header block before the page's rows; answers the rows to remove.
int write_header(int page, bool fine) {
    // The text's own height T counts in both B and R, so a header replaces white rows of the page
    // and does not lengthen it, while -i and -I do. With T = 36, -i 10, -I 5 and -d 15, B is 36 +
    // 76 + 38 = 150 and R is 36 + 115 = 151, made even as 152.
    std::string text;
    int T = 0;
    if (opt.header_set) {
        text = header_text(page);
        T = bm_PrintStringHeight(1, 1, 0, text.c_str());
        log_line(1, "$page2mh.merge_header:<%s>", text.c_str());
    }
    const int before = mm_to_rows(opt.insert_before), after = mm_to_rows(opt.insert_after);
    const int B = even(T + before + after);
    const int R = even(T + mm_to_rows(opt.remove));
    if (B > 0) {
        Bitmap* bm = bm_CreateBitmap(MH_WIDTH, B);
        if (!bm) page2mh_exit(4);
        // The text starts below the "before" rows; the "after" rows are what stays white under it.
        if (T > 0) bm_PrintToBitmap(bm, 0, before, 1, 1, 0, text.c_str());
        write_huff_bitmap(bm, 0, B, fine, true);
        bm_DeleteBitmap(bm);
    }
    if (opt.header_set) log_line(1, "$page2mh.header_done:");
    return R;
}

// ---- the older build's header and white rows ---------------------------------------

// Rows for millimetres at the output resolution.
int old_rows(int mm, bool fine) {
    // Multiplies before dividing so that only the end result is rounded down: 10 mm give 78 rows
    // at fine and 39 at normal resolution, 1 mm gives 7 and 3.
    return mm * 39 * (fine ? 2 : 1) / 10;
}

std::string old_header_text(int page) {
    // The text ends at the first character with a code from 10 to 13. "##" gives a plain "#",
    // while a single "#" gives the page number modulo 100 in two columns, so page 7 and page 107
    // both show as " 7".
    std::string t;
    const std::string& h = opt.header;
    for (size_t i = 0; i < h.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(h[i]);
        if (c >= 10 && c <= 13) break;
        if (c == '#' && i + 1 < h.size() && h[i + 1] == '#') {
            t += '#';
            ++i;
        } else if (c == '#') {
            char n[8];
            snprintf(n, sizeof n, "%2d", page % 100);
            t += n;
        } else if (c == '\t') {
            // At least one blank is added, so a tab at column 8 moves on to column 16.
            do
                t += ' ';
            while (t.size() % 8);
        } else {
            t += static_cast<char>(c);
        }
    }
    // With the three cells left free, 90 characters end at pixel 93 * 18 = 1674, inside the 1728
    // of a row.
    if (t.size() > 90) t.resize(90);
    return t;
}

// The header line drawn in cells of 18 pixels from column 3, one text row
// of 36 rows at fine and 18 at normal resolution (in stored, fine rows: 36).
Bitmap* old_header_bitmap(int page) {
    constexpr int cell = 18, rows = 36;
    std::string t = old_header_text(page);
    Bitmap* bm = bm_CreateBitmap(MH_WIDTH, rows);
    if (!bm) return nullptr;
    for (size_t i = 0; i < t.size(); ++i) {
        const Bitmap* g = bm_AllFonts[1][0][0]->glyph[static_cast<unsigned char>(t[i])];
        // A character without a usable glyph leaves its cell blank; the others keep their places,
        // since the position comes from the index.
        if (!g || g->width < 1 || g->height < 1) continue;
        Bitmap* s = bm_CreateScaledBitmap(g, cell, rows, 0);
        if (s) bm_MergeBitmap(bm, static_cast<int>((3 + i) * cell), 0, s);
        bm_DeleteBitmap(s);
    }
    return bm;
}

// ---- pages ---------------------------------------------------------------------------

bool read_word(uint32_t* w) {
    // The words of the list are stored high byte first, whatever the machine's own order. A short
    // read counts as the end of the list.
    unsigned char b[4];
    if (fread(b, 1, 4, inf) != 4) return false;
    *w = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return true;
}

// Answers null on failure; otherwise the caller must delete the bitmap. The suffix follows the
// page's own flag, not -f or -n, which change only the output.
Bitmap* read_page(int page, bool fine, std::string* name) {
    char n[32];
    snprintf(n, sizeof n, ".%d%s", page, fine ? "a" : "b");
    *name = n;
    Bitmap* bm = bm_CreateBitmapFromCompBitmapFile(n);
    if (!bm) {
        log_line(4, "$page2mh.bad_bitmap: %s $ec:=%d", n, bm_errno);
        vlog(0, "*** Error : cannot read %s\n", n);
        return nullptr;
    }
    if (bm->width != MH_WIDTH) {
        log_line(4, "$page2mh.bad_bitmap_width: %s $wi:=%d", n, bm->width);
        vlog(0, "*** Error : %s is not 1728 pixels wide\n", n);
        bm_DeleteBitmap(bm);
        return nullptr;
    }
    return bm;
}

void convert_page(int page, int pages, bool page_fine) {
    std::string name;
    Bitmap* bm = read_page(page, page_fine, &name);
    // A page that loads but has the wrong width leaves bm_errno at 0 and ends with 5; a page that
    // cannot be loaded ends with 4.
    if (!bm) page2mh_exit(bm_errno == 0 ? 5 : 4);
    const bool fine = opt.force >= 0 ? opt.force == 1 : page_fine;
    time_t started = time(nullptr);
    open_out_file(page, fine, pages);
    log_line(1, "$page2mh.begin_page: $p:=%d", page);
    int start = 0, end = bm->height;
    if (old_build) {
        Bitmap* head = opt.header_set ? old_header_bitmap(page) : nullptr;
        // One row more than the millimetres give, but only if the option was set: -i2 makes 15 + 1
        // = 16 rows at fine and 7 + 1 = 8 at normal resolution.
        int before = opt.insert_before ? old_rows(opt.insert_before, fine) + 1 : 0;
        int after = opt.insert_after ? old_rows(opt.insert_after, fine) + 1 : 0;
        // Stored rows are fine: at normal resolution every row counts twice.
        int scale = fine ? 1 : 2;
        Bitmap* white = bm_CreateBitmap(MH_WIDTH, 2);
        for (int i = 0; i < before; ++i)
            write_huff_bitmap(white, 0, scale, fine, true);
        if (head) write_huff_bitmap(head, 0, head->height, fine, true);
        for (int i = 0; i < after; ++i)
            write_huff_bitmap(white, 0, scale, fine, true);
        bm_DeleteBitmap(white);
        // Output rows are turned back into stored rows, as the page is cut in those: -d10 at
        // normal resolution is 39 * 2 = 78, and a header adds its 36 for 114.
        int remove = old_rows(opt.remove, fine) * scale + (head ? head->height : 0);
        bm_DeleteBitmap(head);
        // White is taken from the top first and only the shortfall from the bottom. With 114 rows
        // to remove and 60 white ones at the top, up to 54 are sought at the bottom; if fewer are
        // white there, fewer go, so drawn rows are kept.
        int top = bm_GetWhiteAtTop(bm, remove);
        if (top >= remove) {
            start = remove;
        } else {
            start = top;
            end -= bm_GetWhiteAtBottom(bm, remove - top);
        }
        const char* dark = getenv("MVK_DARK");
        // Matters only at normal resolution. Unset or 1 merges the rows of a pair; any other
        // value, including text that is no number, keeps just the first of them.
        bool dark_or = !dark || atoi(dark) == 1;
        write_huff_bitmap(bm, start, end, fine, dark_or);
    } else {
        // Writes the header block itself, so it must run after open_out_file and before the page's
        // rows.
        int R = write_header(page, fine);
        int top = bm_GetWhiteAtTop(bm, R);
        if (top >= R) {
            start = R;
        } else {
            start = top;
            end -= bm_GetWhiteAtBottom(bm, R - top);
        }
        write_huff_bitmap(bm, start, end, fine, true);
    }
    write_huff_trailer();
    log_line(1, "$page2mh.page_done: $du: %d", static_cast<int>(time(nullptr) - started));
    vlog(0, "page %s done\n", name.c_str());
    bm_DeleteBitmap(bm);
    // The page file goes only after its rows are coded. A conversion that stops leaves the page it
    // stopped at and those after it.
    unlink(name.c_str());
}

void process_inf_file() {
    inf = fopen(INF_FILE, "rb");
    if (!inf) {
        log_line(4, "$page2mh.bad_open: $fn:=%s $uc:=%d", INF_FILE, errno);
        vlog(0, "*** Error : cannot open %s\n", INF_FILE);
        page2mh_exit(1);
    }
    struct stat st {};
    fstat(fileno(inf), &st);
    // Four bytes per page, so a list of 12 bytes means 3 pages. The older build accepts -s but
    // always goes by the size.
    int pages = opt.pages >= 0 && !old_build ? opt.pages : static_cast<int>(st.st_size / 4);
    // Lives outside the loop because in the older build a word with neither bit keeps the
    // resolution of the page before: 1, 0, 2 gives fine, fine, normal.
    bool fine = true;
    for (int i = 1; i <= pages; ++i) {
        uint32_t w;
        if (!read_word(&w)) {
            // Asking for more pages than the list holds is no failure: the pages done so far stay
            // and the exit status is 0.
            log_line(4, "$page2mh.eof: $fn:=%s", INF_FILE);
            break;
        }
        // The builds differ when both bits are set: the older one tests bit 2 first and takes the
        // page as normal, the other tests bit 1 first and takes it as fine.
        if (old_build) {
            if (w & 2)
                fine = false;
            else if (w & 1)
                fine = true;
        } else if (w & 1) {
            fine = true;
        } else if (w & 2) {
            fine = false;
        } else {
            log_line(4, "$page2mh.invalid_pct: $fn:=%s $p:=%d", INF_FILE, i);
            page2mh_exit(3);
        }
        convert_page(i, pages, fine);
    }
    // Out is still null if no page was converted, and then no file is made at all.
    if (opt.sff && out) {
        static const unsigned char end[2] = {254, 0};
        put(end, 2);
        fclose(out);
        out = nullptr;
    }
}

// ---- options ---------------------------------------------------------------------------

// The value of an option: attached, or the next argument.
const char* value_of(int argc, char** argv, int* i) {
    // Moving *i on keeps the caller's loop from reading the value as an option. The next argument
    // is taken whatever it looks like, so "-h -S" makes "-S" the header; null comes back only when
    // nothing follows.
    if (argv[*i][2]) return argv[*i] + 2;
    return *i + 1 < argc ? argv[++*i] : nullptr;
}

int number_of(int argc, char** argv, int* i) {
    const char* v = value_of(argc, argv, i);
    return v ? atoi(v) : 0;
}

// Leaves through exit and not page2mh_exit, so a bad command line keeps the page list and the page
// files and writes no error file.
void read_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] != '-' || !a[1]) {
            if (old_build) {
                fprintf(stderr, "*** Error : '%s'\n", a);
                exit(3);
            }
            continue;
        }
        switch (a[1]) {
        case 'e':
            opt.no_trailer = true;
            printf("cmd_arg: EOF trailer\n");
            break;
        case 'n':
            opt.force = 0;
            printf("cmd_arg: normal resolution\n");
            break;
        case 'f':
            opt.force = 1;
            printf("cmd_arg: fine resolution\n");
            break;
        case 'F':
            if (old_build) goto unknown;
            opt.sff = true;
            printf("cmd_arg: FFF format\n");
            break;
        case 'N':
            opt.brannik = true;
            printf("cmd_arg: BRANNIK format\n");
            break;
        case 'S':
            opt.msb_first = true;
            printf("cmd_arg: need inversion\n");
            break;
        case 'i':
            // The older build takes attached numbers only: "-i 10" sets 0 here, and the loose "10"
            // then ends the program with 3.
            opt.insert_before = old_build ? atoi(a + 2) : number_of(argc, argv, &i);
            printf("cmd_arg: insert %d lines before header\n", opt.insert_before);
            break;
        case 'I':
            opt.insert_after = old_build ? atoi(a + 2) : number_of(argc, argv, &i);
            printf("cmd_arg: insert %d lines after header\n", opt.insert_after);
            break;
        case 'd':
            opt.remove = old_build ? atoi(a + 2) : number_of(argc, argv, &i);
            printf("cmd_arg: delete %d lines at bottom\n", opt.remove);
            break;
        case 's':
            opt.pages = old_build ? atoi(a + 2) : number_of(argc, argv, &i);
            printf("cmd_arg: pages %d\n", opt.pages);
            break;
        case 'p':
            opt.priority_set = true;
            opt.priority = old_build ? atoi(a + 2) : number_of(argc, argv, &i);
            printf("cmd_arg: priority %d\n", opt.priority);
            break;
        case 'h': {
            const char* v = value_of(argc, argv, &i);
            if (!v) {
                if (old_build) {
                    fprintf(stderr, "%s : Error no headline\n", argv[0]);
                    exit(2);
                }
                break;
            }
            opt.header_set = true;
            opt.header = v;
            printf("cmd_arg: header <%s>\n", v);
            break;
        }
        case 'L': {
            const char* v = value_of(argc, argv, &i);
            if (v) StdOutErr2File(v);
            break;
        }
        case 'v':
            opt.verbose = a[2] == '1' ? 1 : 0;
            break;
        case '1':
            if (old_build) goto unknown;
            break;
        case '?':
            usage(argv[0]);
            exit(0);
        default:
        unknown:
            if (old_build) {
                fprintf(stderr, "%s : Error '%s'\n", argv[0], a);
                exit(1);
            }
            // An unknown option must not pass for a finished conversion.
            usage(argv[0]);
            exit(1);
        }
    }
    if (opt.brannik) opt.sff = false; // -N wins over -F
}

} // namespace

int page2mh_main(int argc, char** argv) {
    read_options(argc, argv);
    // Sends the option lines out before the work starts, so they are not lost in the buffer if the
    // process dies later.
    fflush(stdout);
    if (!old_build) {
        write_err_file(9);
        init_log("page2mh", 6);
        log_line(1, "$page2mh.version: page2mh 1.0");
        if (opt.priority_set)
            log_line(1, "$page2mh.new_priority: %d (%d):", my_nice(opt.priority), opt.priority);
        log_line(1, "$page2mh.begin_conversion:");
    }
    process_inf_file();
    log_line(1, "$page2mh.conversion_done:");
    page2mh_exit(0);
}
