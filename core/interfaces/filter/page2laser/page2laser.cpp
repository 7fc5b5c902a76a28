/*
 * Turns stored fax pages into PCL raster data on standard output; messages go to stderr to keep
 * them out of the printer data. The main routine parses all options into opt, then print_page
 * expands one page into memory, takes it in groups of three rows and sends each group scaled or as
 * it is. Row spacing and the graphic mode carry state from group to group in file-level variables,
 * so groups must be handled in page order. The banner is filled from the first file before its
 * page is printed and is reused for the later files.
 */
#include "page2laser/page2laser.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/lib_comp.h"
#include "datlib/cvt_str.h"
#include "datlib/dat_env.h"
#include "datlib/systexte.h"
#include "datlib/textdb.h"
#include "pageprint/printjob.h"

namespace {

constexpr int IN_BYTES = 216;    // 1728 pixels
constexpr int OUT_BYTES = 288;   // 2304 pixels
constexpr long PAGE_ROWS = 2388; // source rows of one printed page
constexpr int ESC = 27;

// Brightness picks both pattern table and combining rule: 0 and 1 share the first table but
// combine rows by OR and AND, while 2 uses AND with the second table.
struct Options {
    bool eject = false, banner = false, compress = false, graphic = false, original = false;
    int brightness = 1;
    bool verbose = false, verbose1 = false;
} opt;

struct Banner {
    int kind = -1;
    std::string number, first, second, pages, date, time, comment;
} banner;
// Set at the end of fill_banner; while it is false, print_page leaves the banner out even with -b.
bool banner_ok = false;

// The fixed seed makes graphic mode repeatable: the same input and options give the same output.
std::mt19937 rng(12345);
// Source rows gone by since the last row was dropped or added, less the interval; it may dip below
// zero inside verandor34, so it must stay signed.
long accumulator = 0;
bool reset_accumulator = true;
unsigned char prev_row[OUT_BYTES]; // graphic mode: last row of the previous group

void vmsg(const char* text) {
    if (opt.verbose) fputs(text, stderr);
}

// ---- the page source: a .Z stream expanded in process ------------------------------

// The expanded bytes of one page: header and rows, at most what the header
// claims.  Rows beyond what the stream holds read as missing.
struct Page {
    std::vector<unsigned char> data;
    // Minus one means the header is not complete yet; page_sink tells its two phases apart by
    // rows.
    long width = -1, rows = -1;
    size_t pos = 8;
    bool too_large = false;
};

// Collects expanded bytes into the Page and answers false once it needs no more, either because
// the header is refused or because all claimed rows are there.
bool page_sink(void* ctx, const unsigned char* d, size_t n) {
    auto* p = static_cast<Page*>(ctx);
    if (n == 0) return true;
    while (n > 0) {
        // The header is gathered byte by byte, as a chunk may end anywhere inside it.
        if (p->rows < 0) {
            p->data.push_back(*d++);
            --n;
            if (p->data.size() == 8) {
                // Both header numbers are big-endian: bytes 00 00 06 C0 give a width of 1728.
                auto be = [&](int at) {
                    return static_cast<int32_t>(uint32_t(p->data[at]) << 24 |
                                                uint32_t(p->data[at + 1]) << 16 |
                                                uint32_t(p->data[at + 2]) << 8 | p->data[at + 3]);
                };
                p->width = be(0);
                p->rows = be(4);
                if (p->width / 8 != IN_BYTES) return false;
                if (p->rows < 0 || p->rows > PAGEFILE_MAX_SIDE) {
                    p->too_large = true;
                    return false;
                }
            }
            continue;
        }
        // Header plus rows: 2286 rows make 8 + 2286 * 216 = 493784 bytes. Capping take at what is
        // left keeps surplus bytes out of data.
        size_t want = 8 + static_cast<size_t>(p->rows) * IN_BYTES;
        size_t take = std::min(n, want - p->data.size());
        p->data.insert(p->data.end(), d, d + take);
        if (p->data.size() >= want) return false; // all rows there
        d += take;
        n -= take;
    }
    return true;
}

// Tells the end of input (0) from a read error (-1). Bytes that arrived before an error are still
// delivered.
long file_reader(void* ctx, unsigned char* buf, size_t n) {
    FILE* f = *static_cast<FILE**>(ctx);
    size_t got = fread(buf, 1, n, f);
    return got == 0 && ferror(f) ? -1 : static_cast<long>(got);
}

// The result is judged by the Page fields, not by the answer of lzw_code, so a stream cut short
// just leaves fewer bytes in data.
void read_page(FILE* f, Page* p) {
    struct Ctx {
        FILE* f;
        Page* p;
    } c{f, p};
    lzw_code(
        true,
        [](void* x, unsigned char* b, size_t n) {
            return file_reader(&static_cast<Ctx*>(x)->f, b, n);
        },
        [](void* x, const unsigned char* d, size_t n) {
            return page_sink(static_cast<Ctx*>(x)->p, d, n);
        },
        &c);
}

// Reads up to three rows; answers how many were there (the rest white).
int read_rows(Page* p, unsigned char rows[3][IN_BYTES]) {
    int got = 0;
    for (int r = 0; r < 3; ++r) {
        // Only whole rows count. A fragment at the end leaves pos where it is, so it is not
        // printed and the next call answers 0.
        if (p->pos + IN_BYTES <= p->data.size()) {
            for (int i = 0; i < IN_BYTES; ++i)
                rows[r][i] = bm_InvByte[p->data[p->pos + i]];
            p->pos += IN_BYTES;
            ++got;
        } else {
            memset(rows[r], 0, IN_BYTES);
        }
    }
    return got;
}

// ---- output ------------------------------------------------------------------------

int used(const unsigned char* row, int n) {
    while (n > 0 && row[n - 1] == 0)
        --n;
    return n;
}

// One PCL row transfer: the byte count, then the data. The printer fills a shorter row with white,
// and a count of 0 still moves down one row, so white rows must be sent too.
void put_row(const unsigned char* row, int n) {
    printf("%c*b%dW", ESC, n);
    fwrite(row, 1, n, stdout);
}

// Starts a printed page. Banner text has to come before the raster start, since text inside raster
// graphics would end them.
void begindruck(bool with_banner, const std::string& label) {
    if (with_banner) {
        printf("%c(8U%c(s0p12h10v0s3b3T", ESC, ESC);
        printf("%c&l26A", ESC);
        const Banner& b = banner;
        const char* l = label.c_str();
        switch (b.kind) {
        case 0:
        case 1:
            // Names are cut to 21 characters to keep the columns aligned. Label and page count
            // join up: "1a" and "/1" print as "Page1a/1". The label's width is a minimum, so a
            // longer label shifts the rest.
            printf(b.kind == 0 ? "S %-7.7s %-21.21s-> %-21.21s Page%2s%-3s %-8s %-5s\n\r"
                               : "E %-7.7s %-21.21s-> %-21.21s Page%2s%-3s %-8s %-5s\n\r",
                   b.number.c_str(), b.first.c_str(), b.second.c_str(), l, b.pages.c_str(),
                   b.date.c_str(), b.time.c_str());
            break;
        case 2:
            printf("P %-7.7s %-22.22s Page%2s%-3s %-8s %-5s %-22.22s\n\r", b.number.c_str(),
                   b.first.c_str(), l, b.pages.c_str(), b.date.c_str(), b.time.c_str(),
                   b.comment.c_str());
            break;
        default:
            break;
        }
    }
    // Resolution and cursor position must be set before the raster starts, because the last
    // sequence begins it at the current position.
    printf("%c*t%dR", ESC, 300);
    printf("%c*p%dX", ESC, 0);
    printf("%c*p%dY", ESC, 50);
    printf("%c*r%dA", ESC, 1);
    // A full black raster row rules off the banner from the page.
    if (with_banner) {
        unsigned char black[OUT_BYTES];
        memset(black, 255, sizeof black);
        put_row(black, OUT_BYTES);
    }
}

// ---- scaling -------------------------------------------------------------------------

const unsigned char upper_tab[2][16] = {
    {0, 16, 96, 112, 192, 208, 224, 240, 0, 48, 96, 112, 128, 176, 224, 240},
    {0, 16, 32, 48, 128, 144, 224, 240, 0, 16, 64, 112, 128, 144, 192, 240}};
const unsigned char lower_tab[2][16] = {{0, 1, 6, 7, 12, 13, 14, 15, 0, 3, 6, 7, 8, 11, 14, 15},
                                        {0, 1, 2, 3, 8, 9, 14, 15, 0, 1, 4, 7, 8, 9, 12, 15}};

// Four output bytes for every three source bytes; answers the used length.
int expand(const unsigned char* src, unsigned char* dst) {
    const int t = opt.brightness == 2 ? 1 : 0;
    for (int g = 0; g < IN_BYTES / 3; ++g) {
        const unsigned char* s = src + 3 * g;
        unsigned char* d = dst + 4 * g;
        uint32_t v = uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
        // White gives zeros from the tables as well, but the shortcut also skips the random draws,
        // so removing it would change graphic output.
        if (v == 0) {
            memset(d, 0, 4);
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            int alt = opt.graphic && (rng() & 1) ? 8 : 0;
            // Each step takes the next six of the 24 bits from the top. With k = 1 and bits 010
            // 011, the first table gives 96 | 7 = 103.
            int hi = (v >> (21 - 6 * k)) & 7, lo = (v >> (18 - 6 * k)) & 7;
            d[k] = static_cast<unsigned char>(upper_tab[t][hi + alt] | lower_tab[t][lo + alt]);
        }
    }
    return used(dst, OUT_BYTES);
}

// The output may be one of the inputs, as each byte depends only on its own index; verandor34
// relies on this.
void combine(const unsigned char* a, const unsigned char* b, unsigned char* out, bool use_or) {
    for (int i = 0; i < OUT_BYTES; ++i)
        out[i] = use_or ? a[i] | b[i] : a[i] & b[i];
}

// Prints three source rows as A, AB, B, C, where AB is an in-between row. Some groups lose AB when
// compressing, or gain BC between B and C otherwise.
void verandor34(unsigned char src[3][IN_BYTES], long drop_interval, bool compress) {
    if (reset_accumulator) {
        accumulator = 0;
        reset_accumulator = false;
    }
    bool drop_ab = false, add_bc = false;
    if (compress) {
        // At most one row is dropped per group. This keeps pace because print_page passes an
        // interval of 5 or more.
        if (accumulator + 3 >= drop_interval) {
            drop_ab = true;
            accumulator -= drop_interval;
        }
    } else if (accumulator + 3 >= 23) {
        add_bc = true;
        accumulator -= 23;
    }
    accumulator += 3;

    unsigned char A[OUT_BYTES], B[OUT_BYTES], C[OUT_BYTES], AB[OUT_BYTES], BC[OUT_BYTES];
    expand(src[0], A);
    expand(src[1], B);
    expand(src[2], C);
    const bool use_or = opt.brightness == 0;
    if (!opt.graphic) {
        combine(A, B, AB, use_or);
        combine(B, C, BC, use_or);
    } else {
        // Graphic mode varies at random which rows are copied and which combined. The copy comes
        // before the row is overwritten, and the second switch works on A and B as the first one
        // left them.
        switch (rng() % 3) {
        case 0:
            combine(A, B, AB, use_or);
            break;
        case 1:
            memcpy(AB, A, OUT_BYTES);
            combine(A, prev_row, A, use_or);
            break;
        default:
            memcpy(AB, B, OUT_BYTES);
            combine(B, C, B, use_or);
            break;
        }
        switch (rng() % 4) {
        case 0:
            if (use_or)
                combine(A, B, BC, true);
            else
                memcpy(BC, B, OUT_BYTES);
            memcpy(B, A, OUT_BYTES);
            break;
        case 1:
            combine(B, C, BC, use_or);
            break;
        case 2:
            memcpy(BC, B, OUT_BYTES);
            combine(A, B, B, use_or);
            break;
        default:
            memcpy(BC, C, OUT_BYTES);
            break;
        }
        // Saved after the switches, because they may still need the row of the previous group.
        memcpy(prev_row, C, OUT_BYTES);
    }
    put_row(A, used(A, OUT_BYTES));
    if (!drop_ab) put_row(AB, used(AB, OUT_BYTES));
    put_row(B, used(B, OUT_BYTES));
    if (add_bc) put_row(BC, used(BC, OUT_BYTES));
    put_row(C, used(C, OUT_BYTES));
}

// Sends full-width rows without trimming or scaling; rows missing from a short last group go out
// white.
void original(unsigned char src[3][IN_BYTES]) {
    for (int r = 0; r < 3; ++r)
        put_row(src[r], IN_BYTES);
}

// ---- pages -----------------------------------------------------------------------------

void fill_banner(const std::string& first_file) {
    MokJob job;
    if (read_mok_file(first_file, &job) != MOK_OK) {
        // a print job of another kind, or none that can be read
        if (job.kind >= 0) fprintf(stderr, "illegal basket %d. No banner.\n", job.kind);
        return;
    }
    InitEnvironmentFlags();
    init_sys_texte();
    InitApplicationDefaultDataBase();
    init_cvt_str();
    char buf[512];
    auto at = [&](const char* user) {
        snprintf(buf, sizeof buf, "%s@%s", user, job.text);
        return std::string(buf);
    };
    banner.kind = job.kind;
    time_t when = 0;
    switch (job.kind) {
    case 0:
        banner.number = std::to_string(job.s.faxid);
        banner.first = at(job.s.userid);
        banner.second = job.s.empfnr;
        banner.pages = "/" + std::to_string(job.s.seiten);
        // The first time is used only when both it and errstat are set, otherwise sollzeit.
        when = job.s.istzeit != 0 && job.s.errstat != 0 ? job.s.istzeit : job.s.sollzeit;
        break;
    case 1:
        banner.number = std::to_string(job.e.faxid);
        banner.first = job.e.absender;
        banner.second = at(job.e.userid);
        banner.pages = "/" + std::to_string(job.e.seiten);
        when = job.e.empfzeit;
        break;
    default:
        banner.number = std::to_string(job.p.faxid);
        banner.first = at(job.p.userid);
        banner.pages = "/" + std::to_string(job.p.seiten);
        banner.comment = job.p.comment;
        when = job.p.crezeit;
        break;
    }
    banner.date = mok_date(when);
    banner.time = mok_time(when);
    banner_ok = true;
}

// Prints one page; file_index < 0 for the standard input.
int print_page(FILE* in, int file_index, const std::string& name) {
    int pagenr = 0;
    if (file_index >= 0) {
        const char* fmt = "%lx.%d";
        size_t slash = name.rfind('/');
        std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
        long dummy = 0;
        // The page number follows the dot: "1f.1" gives dummy 31 and pagenr 1. A name of another
        // form leaves pagenr at 0.
        sscanf(base.c_str(), fmt, &dummy, &pagenr);
        fprintf(stderr, "fmt_str=%s\n", fmt);
        fprintf(stderr, "filelist[%d]=%s, fmt_str=%s, dummy = %ld, currentpage= %d\n", file_index,
                name.c_str(), fmt, dummy, pagenr);
    }
    Page page;
    read_page(in, &page);
    // Also catches a stream too short for a header, where both fields are still -1, and a negative
    // row count.
    if (page.width / 8 != IN_BYTES || page.rows < 0) {
        vmsg("*** Error in fax width\n");
        return 3;
    }
    if (page.too_large) {
        vmsg("*** Error in fax height\n");
        return 3;
    }
    const long R = page.rows;
    const bool from_stdin = file_index < 0;
    // Compression is for pages just over PAGE_ROWS, up to 1.2 times that, the 20% named in the
    // usage text. Longer pages are split instead.
    bool compress = opt.compress && R >= 2389 && R < 2865.6;
    long K = 0;
    if (compress) {
        // The divisor is the number of rows beyond 3286 after scaling by 4/3. For 2600 rows it is
        // 3466 - 3286 = 180, so K = 14 and 185 rows are dropped. With no excess, K = 3286 is more
        // than the page's rows and nothing is dropped.
        long divisor = R * 4 / 3 - 3286;
        K = divisor > 0 ? R / divisor : 3286;
        if (opt.verbose) fprintf(stderr, "do_kompress, kadjust = %ld\n", K);
    }
    char letter = 'a';
    std::string label = std::to_string(pagenr);
    if (!compress && R >= 2389) label += letter;
    if (from_stdin) label.clear();
    const bool with_banner = opt.banner && banner_ok && !from_stdin;
    // Ends the raster of the file before and feeds the paper; the first file has no page to close.
    if (file_index > 0) printf("%c*rB%c", ESC, 12);
    begindruck(with_banner, label);
    long counted = 0;
    for (;;) {
        unsigned char rows[3][IN_BYTES];
        int got = read_rows(&page, rows);
        if (got == 0) break;
        if (opt.original)
            original(rows);
        else
            verandor34(rows, K, compress);
        counted += 3;
        if (opt.verbose1) fputc('.', stderr);
        // Keeps a page whose data ends right at the limit from starting an empty one.
        bool ended = got < 3 || page.pos >= page.data.size();
        // Checked after whole groups, so the break falls after group 797, at 2391 rows. Standard
        // input can be split even when compressed.
        if ((!compress || from_stdin) && counted > PAGE_ROWS && !ended) {
            vmsg("\nPage too long, a new page is started\n");
            counted = 0;
            // The new page starts its row spacing afresh, and graphic mode must not mix in a row
            // from the page before.
            reset_accumulator = true;
            memset(prev_row, 0, sizeof prev_row);
            printf("%c*rB%c", ESC, 12);
            // Further parts are labelled b to z, then "#" for all the rest.
            letter = letter == 'z' || letter == '#' ? '#' : static_cast<char>(letter + 1);
            label = from_stdin ? "" : std::to_string(pagenr) + letter;
            begindruck(with_banner, label);
        }
        if (got < 3) break;
    }
    fflush(stdout);
    return 0;
}

void usage(const char* program) {
    printf("page2laser 1.0\n");
    printf("Usage : %s [-v] [-e] [-h] [filenames]\n", program);
    printf("-v verbose option, messages to stderr\n");
    printf("-e eject option, paper out after printing\n");
    printf("-b bannerline, db info first\n");
    printf("-k compress to the page size, max. 20%%\n");
    printf("-h brightness option, brightness of pictures 0..2\n");
    printf("-g graphic option for raster pictures\n");
    printf("-o original option, no scaling\n");
    printf("filenames : list of file names, else stdin\n");
}

} // namespace

int page2laser_main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Options and file names may be mixed; printing starts after the loop, so an option behind
        // a file name still applies to it.
        if (a[0] != '-') {
            files.push_back(a);
            continue;
        }
        switch (a[1]) {
        case '?':
            usage(argv[0]);
            return 0;
        case 'o':
            opt.original = true;
            fprintf(stderr, "original selected\n");
            break;
        case 'v':
            opt.verbose = true;
            fprintf(stderr, "verbose selected\n");
            if (a[2] == '1') {
                opt.verbose1 = true;
                fprintf(stderr, "verbose1 selected\n");
            }
            break;
        case 'e':
            opt.eject = true;
            // Shown only if -v came earlier on the command line.
            vmsg("eject selected\n");
            break;
        case 'b':
            opt.banner = true;
            vmsg("banner selected\n");
            break;
        case 'k':
            opt.compress = true;
            vmsg("compress selected\n");
            break;
        case 'h':
            // Exactly one digit from 0 to 2 is accepted; otherwise the earlier brightness stays
            // and the run goes on.
            if (a[2] >= '0' && a[2] <= '2' && !a[3]) {
                opt.brightness = a[2] - '0';
                if (opt.verbose) fprintf(stderr, "brightness %d selected\n", opt.brightness);
            } else {
                vmsg("*** Error : wrong parameter for brightness\n");
            }
            break;
        case 'g':
            opt.graphic = true;
            vmsg("graphopt selected\n");
            break;
        default:
            break;
        }
    }
    if (files.empty()) {
        int rc = print_page(stdin, -1, "");
        // The first page that fails ends the run with its code, before the closing sequences
        // below.
        if (rc != 0) return rc;
    }
    for (size_t k = 0; k < files.size(); ++k) {
        const std::string& name = files[k];
        struct stat st {};
        if (stat(name.c_str(), &st) != 0) {
            fprintf(stderr, "*** Error : file '%s' not found\n", name.c_str());
            return 1;
        }
        FILE* f = fopen(name.c_str(), "rb");
        if (!f) {
            if (opt.verbose) fprintf(stderr, "Openpipe %s\n", strerror(errno));
            return 1;
        }
        if (k == 0 && opt.banner) fill_banner(name);
        int rc = print_page(f, static_cast<int>(k), name);
        fclose(f);
        if (rc != 0) return rc;
    }
    // Ends the last raster. No paper feed follows unless -e asks for the eject sequence.
    printf("%c*rB", ESC);
    if (opt.eject) printf("%c&l0H", ESC);
    fflush(stdout);
    return 0;
}
