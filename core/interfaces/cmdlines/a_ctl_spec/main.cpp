// a_ctl_spec: the document tools over several alpha procedures, one command
// per name of the table.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap.h"
#include "bitmap/bm_export.h"
#include "base/qxutil.h"
#include "bitmap/bm_tiff.h"
#include "cmdsel.h"
#include "docfiles.h"
#include "proto/alpha.h"
#include "proto/alpha_clnt.h"
#include "proto/initapp.h"
#include "rpccheck.h"
#include "actl_spec.h"
#include "stdenv/envfile.h"

namespace {

CLIENT* user_set() {
    InitApp(IAR_ALPHACLNT | IAR_USERNAME | IAR_LOGO, IA_EXIT | IA_REPORT, 0);
    return iaAlphaClnt();
}

[[noreturn]] void exp_usage(const char* program) {
    fprintf(stderr, "usage: %s   -p <pool> -f <filename> <faxid>\n", program);
    fputs("    <pool>       0 = send, 1 = received, 2 = pool\n", stderr);
    fputs("    <filename>   fileprefix (Unix style)\n", stderr);
    exit(35);
}

[[noreturn]] void imp_usage(const char* program) {
    fprintf(stderr, "usage: %s [-v] <filebase> [<filebase> ..]\n", program);
    fputs("    <filebase>   [path/]basename\n", stderr);
    exit(35);
}

void a_exp_docfiles(int argc, char** argv) {
    char prefix[260] = "";
    int topf = -1, verbose = 0, c;
    while ((c = utGetopt(argc, argv, "f:p:v?")) != -1) {
        switch (c) {
        case 'f': snprintf(prefix, sizeof prefix, "%s", optarg); break;
        case 'p': topf = atoi(optarg); break;
        case 'v': verbose = 1; break;
        default: exp_usage(argv[0]);
        }
    }
    if (optind != argc - 1 || topf < 0 || !*prefix) exp_usage(argv[0]);
    long faxid = atol(argv[optind]);
    if (faxid == 0) exp_usage(argv[0]);
    CLIENT* clnt = user_set();
    if (verbose) printf("faxid = %ld, ", faxid);
    int files = 0;
    int rc = export_all(clnt, iaUserName(), faxid, topf, prefix, &files);
    if (rc > 0) fprintf(stderr, "%s: error code %d\n", "export_all", rc);
    if (verbose) printf("%d files exported\n", files);
    exit(rc);
}

void a_imp_docfiles(int argc, char** argv) {
    int verbose = 0, c;
    while ((c = utGetopt(argc, argv, "v?")) != -1) {
        if (c == 'v')
            verbose = 1;
        else
            imp_usage(argv[0]);
    }
    if (optind >= argc) imp_usage(argv[0]);
    CLIENT* clnt = user_set();
    int rc = 0;
    for (int i = optind; i < argc && rc == 0; ++i) {
        long faxid = 0;
        int files = 0;
        rc = import_all(clnt, iaUserName(), argv[i], verbose, &faxid, &files);
        if (rc > 0) fprintf(stderr, "%s: error code %d\n", "import_all", rc);
        if (files == 0 || verbose) printf("%d files imported\n", files);
        if (faxid && verbose) printf("faxid = %ld\n", faxid);
    }
    exit(rc);
}

// Stores the page in blocks of 1488 bytes, the last one shorter (empty
// when the size is a multiple); 1 when alpha took every block.
int a_imp_page1(CLIENT* clnt, long faxid, const char* user, int page, int part, const Bitmap* bm) {
    CompBitmap* cbm = bm_CreateCompBitmapFromBitmap(bm);
    if (!cbm) return 0;
    constexpr int BLOCK = 1488;
    int ok = 1;
    for (long pos = 0; pos <= cbm->length; pos += BLOCK) {
        long n = cbm->length - pos < BLOCK ? cbm->length - pos : BLOCK;
        a_put_pageb_i in{};
        snprintf(in.userid, sizeof in.userid, "%s", user);
        in.faxid = static_cast<int>(faxid);
        in.page = static_cast<short>(page);
        in.pagecode = static_cast<short>(part);
        in.pos = static_cast<int>(pos);
        in.lng = static_cast<int>(n);
        in.data.page_dat_len = static_cast<u_int>(n);
        in.data.page_dat_val = reinterpret_cast<char*>(cbm->data + pos);
        bool_t* r = a_ok(clnt, a_put_pageb_1(&in, clnt));
        if (!*r) {
            fputs("a_put_pageb returned not ok !\n", stderr);
            ok = 0;
        }
    }
    bm_DeleteCompBitmap(cbm);
    return ok;
}

[[noreturn]] void imp_page_usage(const char* program) {
    fprintf(stderr, "usage: %s <FaxId> <Page> <SourceFn> <Options>\n", program);
    fputs("Options:\n", stderr);
    fputs("  -b     read xbm file, otherwise tiff\n", stderr);
    fputs("  -f     fine resolution (default)\n", stderr);
    fputs("  -n     normal resolution\n", stderr);
    fputs("  -sn    no scaling\n", stderr);
    fputs("  -sa    scale: adjust x and y\n", stderr);
    fputs("  -sk    scale: keep x/y ratio (default)\n", stderr);
    fputs("  -sx    scale: keep x/y ratio by x\n", stderr);
    fprintf(stderr, "  -x <x> pixels width (default %d)\n", bm_DefaultPaperWidth());
    fprintf(stderr, "  -y <y> pixels height (default %d)\n", bm_DefaultPaperHeight());
    exit(35);
}

void a_imp_page(int argc, char** argv) {
    if (argc < 4) imp_page_usage(argv[0]);
    unsigned long faxid = 0;
    unsigned short page = 0;
    if (sscanf(argv[1], "%lu", &faxid) != 1 || sscanf(argv[2], "%hu", &page) != 1)
        imp_page_usage(argv[0]);
    char source[81];
    snprintf(source, sizeof source, "%s", argv[3]);
    bool xbm = false;
    int part = 0, mode = 1, width = bm_DefaultPaperWidth(), height = bm_DefaultPaperHeight();
    bool scale = true;
    optind = 4;
    int c;
    while ((c = getopt(argc, argv, "bfns:x:y:?")) != -1) {
        switch (c) {
        case 'b': xbm = true; break;
        case 'f': part = 0; break;
        case 'n': part = 1; break;
        case 's':
            if (!strcmp(optarg, "n")) scale = false;
            else if (!strcmp(optarg, "a")) mode = 0;
            else if (!strcmp(optarg, "k")) mode = 1;
            else if (!strcmp(optarg, "x")) mode = 2;
            else imp_page_usage(argv[0]);
            break;
        case 'x': width = atoi(optarg); break;
        case 'y': height = atoi(optarg); break;
        default: imp_page_usage(argv[0]);
        }
    }
    if (width <= 0 || height <= 0) imp_page_usage(argv[0]);
    Bitmap* bm = xbm ? bm_CreateBitmapFromXbmFile(source) : bm_CreateBitmapFromTiffFile(source);
    if (!bm) {
        fprintf(stderr, "error importing %s\n", source);
        exit(3);
    }
    if (scale) {
        Bitmap* scaled = bm_CreateScaledBitmap(bm, width, height, mode);
        Bitmap* paper = bm_CreateDefaultPaperBitmap();
        bm_DeleteBitmap(bm);
        if (!scaled || !paper) {
            fprintf(stderr, "error importing %s\n", source);
            exit(3);
        }
        bm_MergeBitmap(paper, (paper->width - scaled->width) / 2, 0, scaled);
        bm_DeleteBitmap(scaled);
        bm = paper;
    }
    CLIENT* clnt = user_set();
    int ok = a_imp_page1(clnt, static_cast<long>(faxid), iaUserName(), page, part, bm);
    bm_DeleteBitmap(bm);
    exit(ok ? 0 : 4);
}

[[noreturn]] void imp_dok_usage(const char* program) {
    fprintf(stderr, "usage: %s [<Options>] <FileName> ... \n", program);
    fputs("               (only for tiff document)\n", stderr);
    fputs("Options:\n", stderr);
    fputs("  -v            verbose\n", stderr);
    fputs("  -m            tiff multi-page\n", stderr);
    fputs("  -u            userid from tiff-file (only FAXADM)\n", stderr);
    fputs("  -i <comment>  comment\n", stderr);
    fputs("  -f            fine resolution (default)\n", stderr);
    fputs("  -n            normal resolution\n", stderr);
    exit(35);
}

struct ImpDokOptions {
    bool verbose = false, multi = false, from_file = false;
    int part = 0;
    char comment[81] = "";
};

bool writable(const char* name) {
    return access(name, W_OK) == 0;
}

// One TIFF document (a multi-page file, or the numbered files name1, name2,
// ...) into a new pool document; 0, 5 or 7.
int imp_dok(CLIENT* clnt, const char* name, const ImpDokOptions& o) {
    if (strlen(name) > 248) {
        fprintf(stderr, "cannot access: %s\n", name);
        exit(2);
    }
    if (o.multi && !writable(name)) {
        fprintf(stderr, "cannot access: %s\n", name);
        exit(2);
    }
    char tags[4][81] = {};
    long faxid = 0;
    int stored = 0;
    str10 owner{};
    for (int k = 1; k <= 999; ++k) {
        char file[300];
        if (o.multi)
            snprintf(file, sizeof file, "%s", name);
        else
            snprintf(file, sizeof file, "%s%d", name, k);
        if (!o.multi && !writable(file)) {
            if (k == 1) {
                fprintf(stderr, "cannot access: %s\n", file);
                exit(2);
            }
            break;
        }
        int pagenr = o.multi ? k : 1;
        char t[4][81] = {};
        Bitmap* bm = bm_CreateBitmapFromTiffFileM(file, &pagenr, t[0], t[1], t[2], t[3], 81);
        if (!bm) {
            if (o.multi && k > 1 && bm_errno == BM_TIFF_ERR_NOPAGE) break;
            fprintf(stderr, "error importing %s\n", file);
            if (faxid) a_del_dok_lib(clnt, owner, 2, faxid, 1);
            exit(3);
        }
        for (int i = 0; i < 4; ++i)
            if (*t[i]) memcpy(tags[i], t[i], sizeof t[i]);
        if (o.verbose) printf("FILENAME : %s\n", file);
        if (k == 1) {
            my_strncpy(owner, iaUserName(), 10);
            if (o.from_file && *tags[1]) {
                // Only the administrator may make a document another user's.
                if (!LegalUser(tags[1], iaUserName())) {
                    fprintf(stderr, "Cannot set userid: %s, user: %s <> FAXADM \n", tags[1],
                            iaUserName());
                    bm_DeleteBitmap(bm);
                    return 7;
                }
                my_strncpy(owner, tags[1], 10);
            }
            int* r = a_ok(clnt, a_mk_dok_1(owner, clnt));
            faxid = *r;
            if (!faxid) {
                fprintf(stderr, "Cannot create document, userid: %s?\n", owner);
                bm_DeleteBitmap(bm);
                return 5;
            }
        }
        if (a_imp_page1(clnt, faxid, owner, k, o.part, bm)) ++stored;
        bm_DeleteBitmap(bm);
    }
    if (!stored) {
        if (faxid) a_del_dok_lib(clnt, owner, 2, faxid, 1);
        return 0;
    }
    a_put_bif_lib(clnt, owner, 2, faxid, 1);
    const char* comment = *tags[3] ? tags[3] : o.comment;
    if (*comment) {
        a_put_comment_i in{};
        my_strncpy(in.userid, owner, 10);
        in.topf = 2;
        in.faxid = static_cast<int>(faxid);
        my_strncpy(in.comment, comment, 30);
        a_ok(clnt, a_put_comment_1(&in, clnt));
    }
    printf("POOLID %ld\n", faxid);
    if (o.verbose) {
        printf("PAGES    : %d\n", stored);
        if (*tags[0] || *tags[1] || *tags[2] || *tags[3])
            printf("OLDFAXID : %s\nUSER     : %s\nALPHAHOST: %s\nCOMMENT  : %s\n", tags[0],
                   tags[1], tags[2], tags[3]);
    }
    return 0;
}

void a_imp_dok(int argc, char** argv) {
    ImpDokOptions o;
    int c;
    while ((c = utGetopt(argc, argv, "vmi:unf?")) != -1) {
        switch (c) {
        case 'v': o.verbose = true; break;
        case 'm': o.multi = true; break;
        case 'i': my_strncpy(o.comment, optarg, 80); break;
        case 'u': o.from_file = true; break;
        case 'n': o.part = 1; break;
        case 'f': o.part = 0; break;
        default: imp_dok_usage(argv[0]);
        }
    }
    if (optind >= argc) imp_dok_usage(argv[0]);
    CLIENT* clnt = user_set();
    int error = 0;
    for (int i = optind; i < argc && !error; ++i)
        error = imp_dok(clnt, argv[i], o);
    exit(error);
}

const utCmdEntry commands[] = {
    {"a_auto_exp", a_auto_exp_p},
    {"a_auto_stat", a_auto_stat_p},
    {"a_exp_docfiles", a_exp_docfiles},
    {"a_exp_dok", a_exp_dok_p},
    {"a_find_do", a_find_do_p},
    {"a_get_actions", a_get_actions_p},
    {"a_get_gr_doc", a_get_gr_doc_p},
    {"a_imp_docfiles", a_imp_docfiles},
    {"a_imp_dok", a_imp_dok},
    {"a_imp_page", a_imp_page},
    {"a_put_actions", a_put_actions_p},
    {"a_reload_dest", a_reload_dest_p},
    {"a_subscribe", a_subscribe_p},
    {"a_unsubscribe", a_unsubscribe_p},
};

} // namespace

int main(int argc, char** argv) {
    utCmdTable table{commands, static_cast<int16_t>(sizeof commands / sizeof commands[0]), nullptr,
                     nullptr};
    SetStdEnv(argc, argv);
    utSelectCmd(&table, argc, argv);
}
