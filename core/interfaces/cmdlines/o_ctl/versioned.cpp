// The versioned line, route and reply-address commands and the gateway-
// and mail-user commands over the shared bodies.
#include <cstdlib>

#include "clients/faxl_text.h"
#include "clients/omega_text.h"
#include "clients/text_form.h"
#include "meta.h"
#include "o_ctl.h"
#include "o_readers.h"

using namespace octl;
using textform::flag;
using textform::text;

namespace {

int rpc_status(CLIENT* c) {
    rpc_err e{};
    clnt_geterr(c, &e);
    return e.re_status;
}

// The newer request first; an omega that cannot decode it (status 11) gets
// the older form when the version was not chosen.  Other failures: the
// message with the status and exit 4.
template <class In, class Out, class Older>
Out* with_fallback(CLIENT* c, Out* (*proc)(In*, CLIENT*), In* rq, bool chosen, const char* name,
                   Older older) {
    Out* r = proc(rq, c);
    if (r) return r;
    int status = rpc_status(c);
    if (status == RPC_CANTDECODEARGS && !chosen && rq->vers == 1) {
        older(rq);
        return o_ok(c, proc(rq, c));
    }
    fprintf(stderr, "%s : %s (%d)\n", name, clnt_sperrno(static_cast<clnt_stat>(status)), status);
    exit(4);
}

[[noreturn]] void error_code(const char* name, int code, int status) {
    fprintf(stderr, "%s : error code %d\n", name, code);
    exit(status);
}

// Whether options were given: the first argument begins with '-' and is
// more than a lone dash.
bool has_options(int argc, char** argv) {
    return argc > 1 && argv[1][0] == '-' && argv[1][1] != '\0';
}

const char* const separator = "-----------------------------------------------------";

} // namespace

// ---- lines ----

void o_get_fxln_p(int argc, char** argv) {
    meta_get_fxln(argc, argv, 'o', o_get_faxl_new_1, o_ok_any);
}

void o_get_fxln_ll_p(int argc, char** argv) {
    auto show = [&] {
        usage(argv[0], {"usage : %s [-h <hwfeat>] [-l <delimiter>] [-s 1] [-u]",
                        "    -h <hwfeat>     as hex-number, 0 selects all (default)",
                        "    -l <delimiter>  (default is newline)",
                        "    -s 1            (0 for omega compatibility)",
                        "    -u              no counter output", "or  : %s [ <delimiter> ]",
                        "  with stdin =", "    line  1 : 1  (0 for omega compatibility)",
                        "    line  2 : <hwfeat> as hex-number, 0 selects all", "output to stdout"});
    };
    const char* d = "\n";
    bool chosen = false, count_line = true;
    o_get_faxl_new_ll_i rq{};
    rq.vers = 1;
    unsigned long hw = 0;
    if (is_help(argc, argv)) show();
    if (has_options(argc, argv)) {
        int opt;
        while ((opt = utGetopt(argc, argv, "h:l:s:u?")) != -1) {
            switch (opt) {
            case 'h':
                if (!to_lx(optarg, &hw)) show();
                break;
            case 'l': d = optarg; break;
            case 's':
                if (strcmp(optarg, "0") != 0 && strcmp(optarg, "1") != 0) show();
                rq.vers = optarg[0] - '0';
                chosen = true;
                break;
            case 'u': count_line = false; break;
            default: show();
            }
        }
        if (optind < argc) {
            fprintf(stderr, "Error: additional arguments\n");
            show();
        }
        if (rq.vers == 1) {
            rq.o_get_faxl_new_ll_i_u.v1.hwfeat = static_cast<int>(hw);
            rq.o_get_faxl_new_ll_i_u.v1.outversion = 1;
        } else {
            rq.o_get_faxl_new_ll_i_u.v0.hwfeat = static_cast<int>(hw);
        }
    } else {
        if (argc > 2) show();
        if (argc == 2) d = argv[1];
        if (!frd_o_get_faxl_new_ll_i(stdin, &rq)) fail(35, "illegal input syntax !");
        chosen = true;
    }
    CLIENT* c = omega();
    o_get_faxl_new_ll_o* r =
        with_fallback(c, o_get_faxl_new_ll_1, &rq, chosen, "o_get_fxln_ll_p", [](o_get_faxl_new_ll_i* q) {
            int hwfeat = q->o_get_faxl_new_ll_i_u.v1.hwfeat;
            q->vers = 0;
            q->o_get_faxl_new_ll_i_u.v0.hwfeat = hwfeat;
        });
    if (r->retcode != 0) error_code("o_get_fxln_ll_p", r->retcode, r->retcode);
    if (count_line) printf("entries : %d\n", r->count);
    for (auto* n = r->list; n; n = n->next) {
        fprint_o_faxl_new(stdout, &n->rec, d);
        if (strcmp(d, "\n") == 0) printf("%s\n", separator);
    }
}

void o_put_fxln_p(int argc, char** argv) {
    if (argc != 1) {
        static const char* const fields[] = {
            "lineid", "thetaid", "alphaid", "typid", "linenr", "boxid", "localtsi",
            "postconf (hex)", "external_prefix", "internal_prefix", "hwallow (hex)", "comment",
            "device", "headline", "mindigits", "maxdigits", "delay", "skipdigits", "rcv_prefix",
            "chargefactor", "chargeunit", "addinfo", "scan_reserveh", "scan_reserveu",
            "scan_timeout", "scan_pagewait", "scan_res (hex)", "callingparty", "callingsubaddr",
            "calledparty", "calledsubaddr", "voice_max_recording_time (ms)",
            "voice_silence_timeout (ms)"};
        fprintf(stderr, "usage : %s\n  with stdin =\n", argv[0]);
        fprintf(stderr, "==============================================\n");
        fprintf(stderr, "    line  1 : 1      (0 for omega compatibility)\n");
        int line = 2;
        for (const char* f : fields)
            fprintf(stderr, "    line %2d : %s\n", line++, f);
        fprintf(stderr, "    line 35 : CSI prefix (not in version 0)\n");
        fprintf(stderr, "==============================================\n");
        exit(35);
    }
    o_faxl_new r{};
    if (!frd_o_faxl_new(stdin, &r)) fail(35, "illegal input syntax !");
    CLIENT* c = omega();
    short code = *o_ok(c, o_put_faxl_new_1(&r, c));
    if (code != 0) error_code("o_put_fxln_p", code, 4);
}

void o_del_fxln_p(int argc, char** argv) {
    if (argc != 1)
        usage(argv[0], {"usage : %s", "  with stdin =", "    line  1 : 0      (for version 0)",
                        "    line  2 : lineid"});
    o_del_faxl_new_i rq{};
    if (!frd_o_del_faxl_new_i(stdin, &rq)) fail(35, "illegal input syntax !");
    CLIENT* c = omega();
    short code = *o_ok(c, o_del_faxl_new_1(&rq, c));
    if (code != 0) error_code("o_del_fxln_p", code, code);
}

// ---- routes ----

void o_get_ron_p(int argc, char** argv) {
    auto show = [&] {
        usage(argv[0], {"usage : %s -r <routeid>", "  options:",
                        "    -s 1            (0 for omega compatibilty)",
                        "    -l <delimiter>  (default is newline)", "or  : %s [ <delimiter> ]",
                        "  with stdin =", "    line  1 : 0 or 1  (version)", "    line  2 : routeid",
                        "  output to stdout"});
    };
    const char* d = "\n";
    bool chosen = false;
    o_get_route_new_i rq{};
    rq.vers = 1;
    if (is_help(argc, argv)) show();
    if (has_options(argc, argv)) {
        char routeid[11] = "";
        int opt;
        while ((opt = utGetopt(argc, argv, "l:r:s:?")) != -1) {
            switch (opt) {
            case 'l': d = optarg; break;
            case 'r': put(routeid, optarg); break;
            case 's':
                if (strcmp(optarg, "0") != 0 && strcmp(optarg, "1") != 0) show();
                rq.vers = optarg[0] - '0';
                chosen = true;
                break;
            default: show();
            }
        }
        if (optind < argc) {
            fprintf(stderr, "Error: additional arguments\n");
            show();
        }
        if (!routeid[0]) show();
        if (rq.vers == 1) {
            put(rq.o_get_route_new_i_u.v1.routeid, routeid);
            rq.o_get_route_new_i_u.v1.outversion = 1;
        } else {
            put(rq.o_get_route_new_i_u.v0.routeid, routeid);
        }
    } else {
        if (argc > 2) show();
        if (argc == 2) d = argv[1];
        if (!frd_o_get_route_new_i(stdin, &rq)) fail(35, "illegal input syntax !");
        chosen = true;
    }
    CLIENT* c = omega();
    o_get_route_new_o* r =
        with_fallback(c, o_get_route_new_1, &rq, chosen, "o_get_ron_p", [](o_get_route_new_i* q) {
            char routeid[11];
            put(routeid, q->o_get_route_new_i_u.v1.routeid);
            q->vers = 0;
            put(q->o_get_route_new_i_u.v0.routeid, routeid);
        });
    if (r->retcode != 0) error_code("o_get_ron_p", r->retcode, r->retcode);
    fprint_o_route_new(stdout, &r->rec, d);
}

void o_get_ron_ll_p(int argc, char** argv) {
    meta_get_ron_ll(argc, argv, 'o', o_get_route_new_ll_1, o_ok_any, journal_block);
}

void o_put_ron_p(int argc, char** argv) {
    if (argc != 1)
        usage(argv[0], {"usage : %s", "  with stdin =",
                        "    line  1 : 1       (0 for omega compatibility)",
                        "    line  2 : routeid", "    line  3 : comment", "    line  4 : lineid",
                        "    line  5 : absender", "    line  6 : alphaid", "    line  7 : userid",
                        "    line  8 : groupid", "    line  9 : pollalphaid",
                        "    line 10 : pollfaxid"});
    int version = -1;
    if (!frdline_d(stdin, &version) || (version != 0 && version != 1))
        fail(23, "illegal version !");
    o_route_new r{};
    r.vers = version;
    unsigned long pollfaxid = 0;
    bool ok;
    if (version == 0) {
        auto& v = r.o_route_new_u.v0;
        ok = text(stdin, v.routeid) && text(stdin, v.comment) && text(stdin, v.lineid) &&
             text(stdin, v.absender) && text(stdin, v.alphaid) && text(stdin, v.userid) &&
             text(stdin, v.groupid) && text(stdin, v.pollalphaid) && frdline_lu(stdin, &pollfaxid);
        v.pollfaxid = static_cast<int>(pollfaxid);
    } else {
        auto& v = r.o_route_new_u.v1;
        ok = text(stdin, v.routeid) && text(stdin, v.comment) && text(stdin, v.lineid) &&
             text(stdin, v.absender) && text(stdin, v.alphaid) && text(stdin, v.userid) &&
             text(stdin, v.groupid) && text(stdin, v.pollalphaid) && frdline_lu(stdin, &pollfaxid);
        v.pollfaxid = static_cast<int>(pollfaxid);
    }
    if (!ok) fail(35, "illegal input syntax !");
    CLIENT* c = omega();
    short code = *o_ok(c, o_put_route_new_1(&r, c));
    if (code != 0) {
        fprintf(stderr, "o_put_route_new_p: error code %d\n", code);
        exit(4);
    }
}

void o_del_ron_p(int argc, char** argv) {
    if (argc > 2 || is_help(argc, argv))
        usage(argv[0], {"usage : %s", "  with stdin =", "    line  1 : 0      (for version 0)",
                        "    line  2 : routeid"});
    o_del_route_new_i rq{};
    if (!frd_o_del_route_new_i(stdin, &rq)) fail(35, "illegal input syntax !");
    CLIENT* c = omega();
    short code = *o_ok(c, o_del_route_new_1(&rq, c));
    if (code != 0) error_code("o_del_ron_p", code, code);
}

void o_apply_ron_p(int argc, char** argv) {
    meta_apply_ron(argc, argv, 'o', o_apply_route_new_1, o_ok_any);
}

// ---- reply addresses ----

namespace {

[[noreturn]] void ra_usage(const char* program, bool put) {
    fprintf(stderr, "usage : %s%s\n  with stdin =\n", program, put ? "" : " [ <delimiter> ]");
    fprintf(stderr, "    line 1 : 0      (for version 0)\n    line 2 : nettype\n"
                    "    line 3 : tsi\n    line 4 : userid\n    line 5 : alphaid\n");
    if (put) fprintf(stderr, "    line 6 : direntry\n    line 7 : phone\n    line 8 : barred (y/n)\n");
    exit(35);
}

} // namespace

void o_get_ra_p(int argc, char** argv) {
    if (argc > 2 || is_help(argc, argv)) ra_usage(argv[0], false);
    o_get_reply_addr_i rq{};
    if (!frd_o_get_reply_addr_i(stdin, &rq)) fail(35, "illegal input syntax !");
    CLIENT* c = omega();
    o_get_reply_addr_o* r = o_ok(c, o_get_reply_addr_1(&rq, c));
    if (r->retcode != 0) error_code("o_get_ra_p", r->retcode, r->retcode);
    fprint_o_reply_addr(stdout, &r->rec, one_delim(argc, argv, 1));
}

void o_put_ra_p(int argc, char** argv) {
    if (argc != 1) ra_usage(argv[0], true);
    o_put_reply_addr_i rq{};
    if (!frd_o_put_reply_addr_i(stdin, &rq)) fail(35, "illegal input syntax !");
    CLIENT* c = omega();
    short code = *o_ok(c, o_put_reply_addr_1(&rq, c));
    if (code != 0) error_code("o_put_ra_p", code, code);
}

void o_del_ra_p(int argc, char** argv) {
    if (argc > 2 || is_help(argc, argv)) ra_usage(argv[0], false);
    o_del_reply_addr_i rq{};
    if (!frd_o_del_reply_addr_i(stdin, &rq)) fail(35, "illegal input syntax !");
    CLIENT* c = omega();
    short code = *o_ok(c, o_del_reply_addr_1(&rq, c));
    if (code != 0) error_code("o_del_ra_p", code, code);
}

void o_get_ra_ll_p(int argc, char** argv) {
    auto show = [&] {
        usage(argv[0], {"usage : %s <selection> <parameters> [ <delimiter> ]",
                        "  with  <selection>  : 1 .. 3 (for key 1 .. 3)",
                        "        <parameters> : according to selection:",
                        "          case of key 1: <nettype> <tsi> <userid> <alphaid> <count>",
                        "          case of key 2: <nettype> <lastaccess> <tsi> <count>",
                        "          case of key 3: <nettype> <barred> <tsi> <count>",
                        "        <lastaccess> : internal time value (long integer)",
                        "        <barred>     : number barred/blacklisted (y/n)",
                        "        <count>      : number of entries requested"});
    };
    if (is_help(argc, argv)) show();
    int key = 0;
    if (argc < 2 || sscanf(argv[1], "%d", &key) != 1) {
        fprintf(stderr, "missing selection\n");
        show();
    }
    if (key < 1 || key > 3) {
        fprintf(stderr, "illegal selection: %d\n", key);
        show();
    }
    int fixed = key == 1 ? 7 : 6;
    if (argc != fixed && argc != fixed + 1) show();
    const char* d = argc > fixed ? argv[fixed] : " ";
    o_get_reply_addr_ll_i rq{};
    rq.vers = key - 1;
    unsigned short nettype;
    long n = 0, last = 0;
    if (sscanf(argv[2], "%hu", &nettype) != 1) fail(35, "illegal syntax");
    auto& u = rq.o_get_reply_addr_ll_i_u;
    if (key == 1) {
        u.v0.nettype = static_cast<short>(nettype);
        put(u.v0.tsi, argv[3]);
        put(u.v0.userid, argv[4]);
        put(u.v0.alphaid, argv[5]);
        if (!to_ld(argv[6], &n)) fail(35, "illegal syntax");
        u.v0.count = static_cast<int>(n);
    } else if (key == 2) {
        u.v1.nettype = static_cast<short>(nettype);
        if (!to_ld(argv[3], &last) || !to_ld(argv[5], &n)) fail(35, "illegal syntax");
        u.v1.lastaccess = static_cast<int>(last);
        put(u.v1.tsi, argv[4]);
        u.v1.count = static_cast<int>(n);
    } else {
        u.v2.nettype = static_cast<short>(nettype);
        u.v2.barred = char2jn(argv[3][0]) ? 1 : 0;
        put(u.v2.tsi, argv[4]);
        if (!to_ld(argv[5], &n)) fail(35, "illegal syntax");
        u.v2.count = static_cast<int>(n);
    }
    CLIENT* c = omega();
    o_get_reply_addr_ll_o* r = o_ok(c, o_get_reply_addr_ll_1(&rq, c));
    if (r->retcode != 0) error_code("o_get_ra_ll_p", r->retcode, r->retcode);
    fprintf(stderr, "entries: %ld\n", static_cast<long>(r->count));
    for (auto* e = r->list; e; e = e->next)
        fprint_o_reply_addr(stdout, &e->rec, d);
}

// ---- gateway and mail users ----

void o_get_gwu_p(int argc, char** argv) {
    meta_get_gwu(argc, argv, 'o', o_get_gwuser_1, o_ok_any);
}
void o_get_gwu_ll_p(int argc, char** argv) {
    meta_get_gwu_ll(argc, argv, 'o', o_get_gwuser_ll_1, o_ok_any, journal_block);
}
void o_put_gwu_p(int argc, char** argv) {
    meta_put_gwu(argc, argv, 'o', o_put_gwuser_1, o_ok_any);
}
void o_del_gwu_p(int argc, char** argv) {
    meta_del_gwu(argc, argv, 'o', o_del_gwuser_1, o_ok_any);
}
void o_get_mu_addr_p(int argc, char** argv) {
    meta_get_mu_addr(argc, argv, 'o', o_get_muser_addr_1, o_ok_any);
}
void o_get_mu_line_p(int argc, char** argv) {
    meta_get_mu_line(argc, argv, 'o', o_get_muser_line_1, o_ok_any);
}
void o_get_mu_a_ll_p(int argc, char** argv) {
    meta_get_mu_a_ll(argc, argv, 'o', o_get_muser_addr_ll_1, o_ok_any);
}
void o_get_mu_l_ll_p(int argc, char** argv) {
    meta_get_mu_l_ll(argc, argv, 'o', o_get_muser_line_ll_1, o_ok_any);
}
void o_put_mu_p(int argc, char** argv) {
    meta_put_mu(argc, argv, 'o', o_put_muser_1, o_ok_any);
}
void o_del_mu_p(int argc, char** argv) {
    meta_del_mu(argc, argv, 'o', o_del_muser_1, o_ok_any);
}
