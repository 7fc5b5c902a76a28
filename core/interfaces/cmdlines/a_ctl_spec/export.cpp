// a_exp_dok and a_auto_exp: stored documents as image or text files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "cmdsel.h"
#include "pageexport/a_export.h"
#include "proto/alpha_clnt.h"
#include "proto/alpha_text.h"
#include "proto/initapp.h"
#include "proto/logclient.h"
#include "rpccheck.h"
#include "spec.h"

namespace {

struct ExportOptions {
    int basket = 1;
    char command[81] = "";
    int del = 0; // 1 with the journal entry, 2 without
    char templ[254] = "/tmp/qxexp#.";
    bool hex = false, ready = false, journal = false, verbose = false, multi = false;
    bool lsb2msb = false;
    int type = 3;
    int maxheight = 0;
    // a_auto_exp
    int period = 0;
    char password[21] = "";
    long loginid = 0;
    char fwd_user[11] = "", fwd_host[36] = "";
    bool forward = false;
};

const char* const type_names[] = {"X-Bitmap",
                                  "tiff uncompressed",
                                  "tiff RLE compressed",
                                  "tiff PACK compressed",
                                  "tiff G3 compressed",
                                  "tiff G4 compressed",
                                  "eps binary ",
                                  "eps uncompressed ",
                                  "eps compressed ",
                                  "ascii",
                                  "gif",
                                  "pdf (tiff G4 compressed, multipart)"};

[[noreturn]] void help_export(const char* program, bool automatic) {
    fprintf(stderr, "usage: %s   -f <filename> \n", program);
    fputs("       [ -c <command> ] [-l] [-d] [-v]\n", stderr);
    if (automatic) {
        fputs("       [ -p <period> ] [-t <filetyp]\n"
              "       [ -P <password> ] [ -L <loginid> ] \n"
              "    -P password: Password, if not empty (not visible in ps)\n"
              "    -L loginid: loginid of a previous a_login\n"
              "    -e <user>@<host> forwards faulty documets \n"
              "       to user instead of exporting them\n",
              stderr);
    } else {
        fputs("       [ -p <pool> ] [-t <filetyp>] <faxid> ...\n\n", stderr);
    }
    fputs("    -c cmd: call cmd pages basfn faxid   for each doc.\n"
          "    -d deletes  document\n"
          "    -D deletes  document, but not the journal entry\n"
          "    -h filename: # 8 digit hex\n"
          "    -l exports logbook\n"
          "    -o ok file when ready\n"
          "    -v verbose\n"
          "    -m multi-page (only tiff and ascii)\n"
          "    -b tiff option: lsb2msb\n"
          "    -H <n> tiff option: max page height\n\n",
          stderr);
    if (!automatic) fputs("       <pool>      0 = send, 1 - receive, 2 - desktop\n", stderr);
    fputs("       <filename>  Unix filename, \n"
          "                   # will be substituted by doc. id.\n",
          stderr);
    for (int t = 0; t < 12; ++t)
        fprintf(stderr, "       %s%2d = %s\n", t == 0 ? "<filetyp>  " : "           ", t,
                type_names[t]);
    exit(35);
}

bool multipage_type(int type) {
    return (type >= 1 && type <= 5) || type == 9 || type == 11;
}

// Asks for the record of the document by the login user.
template <class In, class Out>
Out* record_of(CLIENT* clnt, long faxid, Out* (*call)(In*, CLIENT*)) {
    In in{};
    my_strncpy(in.userid, iaUserName(), 10);
    in.faxid = static_cast<int>(faxid);
    return a_ok(call(&in, clnt));
}

// The record's identification for the exporter; false when alpha has none.
bool get_rec(CLIENT* clnt, int basket, long faxid, char* docname, char* user, char* comment) {
    long number = 0;
    auto take = [&](const auto* r) {
        number = r->faxid;
        my_strncpy(user, r->userid, 10);
        my_strncpy(comment, r->comment, 30);
    };
    if (basket == 0)
        take(record_of(clnt, faxid, a_get_s_rec_1));
    else if (basket == 1)
        take(record_of(clnt, faxid, a_get_e_rec_1));
    else
        take(record_of(clnt, faxid, a_get_p_rec_1));
    snprintf(docname, 81, "POOLID %ld", faxid);
    return number != 0;
}

a_get_inf_o get_inf(CLIENT* clnt, int basket, long faxid) {
    a_get_inf_i in{};
    my_strncpy(in.userid, iaUserName(), 10);
    in.topf = static_cast<short>(basket);
    in.faxid = static_cast<int>(faxid);
    return *a_ok(a_get_inf_1(&in, clnt));
}

int get_pages(CLIENT* clnt, int basket, long faxid) {
    return get_inf(clnt, basket, faxid).count;
}

// A file we may write: absent, or a plain file of ours (never a link).
FILE* open_target(const char* path, const char* mode) {
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | (*mode == 'a' ? O_APPEND : O_TRUNC);
    struct stat st;
    if (lstat(path, &st) == 0 && (!S_ISREG(st.st_mode) || st.st_uid != geteuid())) return nullptr;
    int fd = open(path, flags, 0666);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, mode);
    if (!f) close(fd);
    return f;
}

// One text page into the file; 0 written, 1 failed.
int export_ascii_dok(CLIENT* clnt, const a_get_page_i& rq, const char* path, bool multi,
                     int index, bool telex) {
    page_dat* d = a_ok(a_get_page_1(const_cast<a_get_page_i*>(&rq), clnt));
    bool append = multi && index > 1;
    FILE* f = open_target(path, append ? "a" : "w");
    int rc = f ? 0 : 1;
    if (f) {
        if (append && !telex) fputs("\n\f\n", f);
        if (d->page_dat_len && fwrite(d->page_dat_val, 1, d->page_dat_len, f) != d->page_dat_len)
            rc = 1;
        if (fclose(f) != 0) rc = 1;
    }
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_page_dat), reinterpret_cast<char*>(d));
    return rc;
}

} // namespace

// 0 exported; -1 not found; 1 no text or a text page not written; 3 the
// command failed; otherwise the page exporter's code.
int export_dok(CLIENT* clnt, int basket, long faxid, const ExportOptions& o) {
    a_get_inf_o inf = get_inf(clnt, basket, faxid);
    char docname[81], user[11], comment[31];
    if (!get_rec(clnt, basket, faxid, docname, user, comment)) return -1;
    std::string base;
    for (const char* p = o.templ; *p && base.size() < 240; ++p) {
        if (*p == '#') {
            char n[24];
            snprintf(n, sizeof n, o.hex ? "%08lx" : "%lu", static_cast<unsigned long>(faxid));
            base += n;
        } else {
            base += *p;
        }
    }
    bool multi = o.multi || o.type == 11;
    if (o.verbose) printf("pages %d %s\n", inf.count, base.c_str());
    int count = inf.count > 1000 ? 1000 : inf.count;
    for (int k = 1; k <= count; ++k) {
        std::string path = multi ? base : base + std::to_string(k);
        unsigned long flags = static_cast<unsigned int>(inf.pageflags[k - 1]);
        int rc = 0;
        const char* kind = "";
        if (o.type == 9) {
            int part = flags & 0x10 ? 4 : flags & 0x40 ? 6 : -1;
            if (part < 0) {
                fputs("no ASCII text available\n", stderr);
                return 1;
            }
            kind = part == 4 ? "ascii" : "telex";
            a_get_page_i rq{};
            my_strncpy(rq.userid, iaUserName(), 10);
            rq.topf = static_cast<short>(basket);
            rq.faxid = static_cast<int>(faxid);
            rq.page = static_cast<short>(k);
            rq.pagecode = static_cast<short>(part);
            rc = export_ascii_dok(clnt, rq, path.c_str(), multi, k, part == 6);
        } else {
            int part = flags & 0x2 ? 1 : 0;
            kind = part ? "normal" : "fine";
            a_get_pageb_i rq{};
            my_strncpy(rq.userid, iaUserName(), 10);
            rq.topf = static_cast<short>(basket);
            rq.faxid = static_cast<int>(faxid);
            rq.page = static_cast<short>(k);
            rq.pagecode = static_cast<short>(part);
            int index = multi ? k : -1;
            rc = AplInt_Put_A_a_export_M(&rq, clnt, path.c_str(), o.type, &index,
                                         multi ? count : 0, docname, user, alphahost(), comment,
                                         o.lsb2msb ? 1 : 0, o.maxheight);
        }
        if (o.verbose) printf("page %d %s %d %s %#lx\n", k, path.c_str(), o.type, kind, flags);
        if (rc != 0) return rc;
    }
    if (o.journal && !spec::get_log(clnt, basket, faxid, (base + "log").c_str()))
        fprintf(stderr, "cannot write %slog\n", base.c_str());
    if (*o.command) {
        int rc = spec::run_with_args(o.command, {std::to_string(inf.count), base,
                                                 std::to_string(static_cast<unsigned long>(faxid))});
        if (rc != 0) {
            fprintf(stderr, "%s: exit %d for %ld\n", o.command, rc, faxid);
            return 3;
        }
    }
    if (o.ready) {
        FILE* f = open_target((base + "ok").c_str(), "w");
        if (!f) return 1;
        fprintf(f, "%d\n", inf.count);
        if (fclose(f) != 0) return 1;
    }
    return 0;
}

namespace {

// The options both commands share; false for a letter neither knows.
bool common_option(int c, ExportOptions& o) {
    switch (c) {
    case 'c': my_strncpy(o.command, optarg, 80); return true;
    case 'd': o.del = 1; return true;
    case 'D': o.del = 2; return true;
    case 'f': my_strncpy(o.templ, optarg, 253); return true;
    case 'h': o.hex = true; return true;
    case 'o': o.ready = true; return true;
    case 'l': o.journal = true; return true;
    case 't': o.type = atoi(optarg); return o.type >= 0 && o.type <= 11;
    case 'v': o.verbose = true; return true;
    case 'm': o.multi = true; return true;
    case 'b': o.lsb2msb = true; return true;
    case 'H': o.maxheight = atoi(optarg); return o.maxheight >= 0;
    default: return false;
    }
}

void check_multi(const char* program, ExportOptions& o) {
    if (o.multi && !multipage_type(o.type)) {
        fprintf(stderr, "no multipage option for filetype %d\n", o.type);
        fprintf(stderr, "%s -? displays usage\n", program);
        exit(35);
    }
    if (o.type == 11) o.multi = true;
}

} // namespace

void a_exp_dok_p(int argc, char** argv) {
    ExportOptions o;
    int c;
    while ((c = utGetopt(argc, argv, "p:c:dDf:holt:vmbH:?")) != -1) {
        if (c == 'p') {
            o.basket = atoi(optarg);
            if (o.basket < 0 || o.basket > 2) help_export(argv[0], false);
        } else if (!common_option(c, o)) {
            help_export(argv[0], false);
        }
    }
    if (optind >= argc) help_export(argv[0], false);
    check_multi(argv[0], o);
    CLIENT* clnt = spec::start(0x51, 6);
    int exported = 0;
    auto one = [&](long faxid) {
        if (o.verbose) printf("Faxid: %ld \n", faxid);
        if (export_dok(clnt, o.basket, faxid, o) != 0) {
            if (o.verbose) printf("Error by export Faxid: %ld \n", faxid);
            exit(35);
        }
        ++exported;
        if (o.del) spec::del_dok(clnt, o.basket, faxid, iaUserName(), o.del == 1);
    };
    for (int i = optind; i < argc; ++i) {
        long first = atol(argv[i]);
        if (i + 2 < argc && argv[i + 1][0] == '-' && first < atol(argv[i + 2])) {
            long last = atol(argv[i + 2]);
            i += 2;
            if (o.verbose) printf("Faxid: %ld - %ld\n", first, last);
            int any = 0;
            for (long n = first; n <= last; ++n) {
                if (get_pages(clnt, o.basket, n) <= 0) continue;
                ++any;
                one(n);
            }
            if (!any) {
                if (o.verbose) printf("no documents found\n");
                exit(35);
            }
        } else {
            one(first);
        }
    }
    if (o.verbose && exported) printf("Export %d documents\n", exported);
}

void a_auto_exp_p(int argc, char** argv) {
    ExportOptions o;
    int c;
    while ((c = utGetopt(argc, argv, "bc:dDe:f:hH:lL:mop:P:t:v?")) != -1) {
        switch (c) {
        case 'p': o.period = atoi(optarg); break;
        case 'P': spec::take_password(optarg, o.password, 20); break;
        case 'L': o.loginid = atol(optarg); break;
        case 'e':
            if (!split_u_h(optarg, o.fwd_user, o.fwd_host)) help_export(argv[0], true);
            o.forward = true;
            break;
        default:
            if (!common_option(c, o)) help_export(argv[0], true);
        }
    }
    if (o.period < 0) help_export(argv[0], true);
    check_multi(argv[0], o);
    CLIENT* clnt = spec::start(0x51, 6);
    const char* user = iaUserName();
    long loginid = o.loginid ? o.loginid : spec::login(clnt, user, o.password);
    init_log("a_auto_exp", 0);
    // Documents that failed keep their waiting flag and are left alone for
    // the rest of the run.
    std::set<long> failed;
    long idle = 0;
    bool any_failure = false;
    for (;;) {
        bool found = false;
        bool waiting = spec::bif(clnt, user, 1);
        for (long pos = 1; waiting;) {
            a_get_e_o list{};
            if (a_get_eb_lib(clnt, loginid, 1, pos, 1, &list) != 0 || !list.list) {
                a_get_eb_free(&list);
                break;
            }
            a_e_rec r = list.list->rec;
            a_get_eb_free(&list);
            pos = r.faxid + 1L;
            if (failed.count(r.faxid)) continue;
            found = true;
            bool done = false;
            const char* what = "export";
            if (r.seiten <= 0) {
                done = true;
            } else if (r.errstat > 5 && o.forward) {
                what = "forward";
                a_forward_i f{};
                my_strncpy(f.userid, user, 10);
                f.topf = 1;
                f.faxid = r.faxid;
                my_strncpy(f.desthost, o.fwd_host, 35);
                my_strncpy(f.destuser, o.fwd_user, 10);
                f.desttopf = 1;
                done = *a_ok(a_forward_1(&f, clnt));
            } else {
                done = export_dok(clnt, 1, r.faxid, o) == 0;
            }
            if (!done) {
                failed.insert(r.faxid);
                any_failure = true;
                spec::report_kept("a_auto_exp", what, r.faxid);
                continue;
            }
            if (o.del)
                spec::del_dok(clnt, 1, r.faxid, user, o.del == 1);
            else
                spec::set_bif(clnt, 1, r.faxid, user, false);
        }
        if (o.period <= 0) break;
        idle = found ? 0 : idle + o.period;
        if (idle >= 3600 - o.period) {
            int id = static_cast<int>(loginid);
            a_ok(a_check_login_1(&id, clnt));
            idle = 0;
        }
        fflush(stdout);
        sleep(static_cast<unsigned>(o.period));
    }
    spec::logout(clnt, loginid);
    exit(any_failure ? 4 : 0);
}
