#include "pageprint/pageprint.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datlib/cvt_str.h"
#include "datlib/dat_env.h"
#include "datlib/systexte.h"
#include "datlib/textdb.h"
#include "bitmap/bm_barcode.h"
#include "pageprint/cupsprint.h"
#include "pageprint/header.h"
#include "pageprint/pcl.h"
#include "pageprint/printjob.h"
#include "proto/logclient.h"

namespace {

constexpr int MAX_FILES = 500;
constexpr long LOG_CLASS = 32;

[[noreturn]] void fatal_exit(int status) {
    writef_log(4, LOG_CLASS, "$cbp.fatal_exit: $ec:=%d", status);
    if (status != 0) cups_end_job();
    exit_log();
    exit(status);
}

void usage(const char* program) {
    printf("usage : %s -p paper -t printertype [Filenames..]\n", program);
}

// An option's number, attached or the next argument.
bool option_value(int argc, char** argv, int* i, int* value) {
    const char* v = argv[*i][2] ? argv[*i] + 2 : (*i + 1 < argc ? argv[++*i] : nullptr);
    if (!v) return false;
    *value = atoi(v);
    return true;
}

Bitmap* cut(const Bitmap* bm, int x, int y, int w, int h) {
    Bitmap* sub = bm_CreateSubBitmap(bm, x, y, w, h);
    if (!sub) {
        writef_log(4, LOG_CLASS, "$cbp.bad_sub: $x:=%d $y:=%d $wi:=%d $he:=%d $ec:=%d", x, y, w, h,
                   bm_errno);
        fatal_exit(1);
    }
    return sub;
}

void print_pcl(int type, int paper, int W, int H, int P, const Bitmap* page, bool last_file) {
    int mode = H >= P || P - H > H / 5 ? 4 : 0;
    Bitmap* scaled = bm_CreateScaledBitmap(page, W, H, mode);
    if (!scaled) {
        writef_log(4, LOG_CLASS, "$cbp.bad_scale: $he:=%d $wi:=%d $ec:=%d", H, W, bm_errno);
        fatal_exit(1);
    }
    for (int y = 0; y < scaled->height; y += H) {
        if (scaled->height > H) {
            Bitmap* piece = cut(scaled, 0, y, scaled->width, H);
            hpjet_print_page(stdout, type, paper, piece);
            bm_DeleteBitmap(piece);
            if (last_file)
                hpjet_end(stdout);
            else
                hpjet_formfeed(stdout);
        } else {
            hpjet_print_page(stdout, type, paper, scaled);
            hpjet_formfeed(stdout);
        }
    }
    bm_DeleteBitmap(scaled);
    fflush(stdout);
}

void print_ps(int type, int W, int H, int P, const Bitmap* page) {
    if (H >= P || P - H < H / 5) {
        ps_print_page(stdout, type, H, W, P, page);
        return;
    }
    // Pieces of the rows that fill the printable height at the printed
    // width, each printed W x H: the whole width of the page stays on paper.
    const int rows = static_cast<int>(static_cast<long>(H) * page->width / W);
    for (int y = 0; y < page->height; y += rows) {
        Bitmap* piece = cut(page, 0, y, page->width, rows);
        ps_print_page(stdout, type, H, W, H, piece);
        bm_DeleteBitmap(piece);
    }
}

} // namespace

int pageprint_main(int argc, char** argv) {
    int type = -1, paper = -1;
    const char* printer = nullptr;
    std::vector<std::string> files, dropped;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] == '-' && a[1]) {
            switch (a[1]) {
            case '?':
                usage(argv[0]);
                return 0;
            case 't':
                if (!option_value(argc, argv, &i, &type)) type = -1;
                break;
            case 'p':
                if (!option_value(argc, argv, &i, &paper)) paper = -1;
                break;
            case 'n':
                printer = a[2] ? a + 2 : (i + 1 < argc ? argv[++i] : nullptr);
                break;
            default:
                break; // other options are ignored
            }
            continue;
        }
        if (static_cast<int>(files.size()) < MAX_FILES)
            files.push_back(a);
        else
            dropped.push_back(a);
    }
    init_log("pageprint", 6);
    writef_log(1, LOG_CLASS, "$cbp.version: pageprint 1.0");
    for (auto& f : dropped)
        writef_log(3, LOG_CLASS, "$cbp.file_not_printed: %s", f.c_str());
    if (paper < 0 || paper > 2) {
        writef_log(4, LOG_CLASS, "$cbp.bad_paper: $ppt:=%d", paper);
        fatal_exit(1);
    }
    int W = 0, H = 0;
    if (type >= 2 && type <= 7) {
        hpjet_get_pagedimensions(type, paper, &W, &H);
    } else if (type == 8 || type == 9) {
        ps_get_pagedimensions(paper, &W, &H);
    } else if (type != 11) {
        writef_log(4, LOG_CLASS, "$cbp.bad_printer: $prt:=%d", type);
        fatal_exit(1);
    }
    if (type == 11) {
        if (!printer) {
            fprintf(stderr, "no printer given (-n)\n");
            writef_log(4, LOG_CLASS, "no printer given (-n)");
            fatal_exit(1);
        }
        if (!cups_set_printer(printer)) fatal_exit(1);
    }

    MokJob job;
    bool header = false;
    if (!getenv("CBM_NO_HEADER") && !files.empty()) {
        MokResult r = read_mok_file(files[0], &job);
        if (r == MOK_BAD) writef_log(2, LOG_CLASS, "$cbp.bad_mok_format: ");
        header = r == MOK_OK;
    }
    InitEnvironmentFlags();
    init_sys_texte();
    InitApplicationDefaultDataBase();
    init_cvt_str();

    for (size_t k = 0; k < files.size(); ++k) {
        const char* name = files[k].c_str();
        writef_log(1, LOG_CLASS, "$cbp.print: %s $prt:=%d $ppt:=%d", name, type, paper);
        Bitmap* page = bm_CreateBitmapFromCompBitmapFile(name);
        if (!page) {
            writef_log(4, LOG_CLASS, "$cbp.bad_bitmap: %s $ec:=%d", name, bm_errno);
            fatal_exit(1);
        }
        if (header) {
            Bitmap* with = AddHeaderToBitmap(page, job, page_number_of(files[k]));
            if (!with) {
                writef_log(4, LOG_CLASS, "$cbp.bad_bitmap: %s $ec:=%d", name, bm_errno);
                fatal_exit(1);
            }
            page = with;
        }
        bool last = k + 1 == files.size();
        if (type == 11) {
            if (!cups_print_page(page)) {
                writef_log(4, LOG_CLASS, "$cbp.bad_bitmap: %s $ec:=%d", name, bm_errno);
                fatal_exit(1);
            }
        } else {
            int P = static_cast<int>(static_cast<long>(page->height) * W / page->width);
            if (k == 0 && type <= 7) hpjet_init(stdout);
            if (type <= 7)
                print_pcl(type, paper, W, H, P, page, last);
            else
                print_ps(type, W, H, P, page);
        }
        bm_DeleteBitmap(page);
        writef_log(1, LOG_CLASS, "$cbp.printing_done:");
    }
    if (type == 11 && cups_end_job() != 0) fatal_exit(1);
    writef_log(1, LOG_CLASS, "$cbp.normal_exit:");
    exit_log();
    return 0;
}
