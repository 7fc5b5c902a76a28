#include "meta.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "clients/faxl_text.h"
#include "clients/omega_text.h"
#include "cmdsel.h"
#include "o_readers.h"
#include "proto/initapp.h"
#include "rpccheck.h"
#include "stdenv/keyrange.h"

namespace {

template <size_t N> void put(char (&field)[N], const char* text) {
    my_strncpy(field, text ? text : "", N - 1);
}

// The connection of the body's server, or exit 35 for an unknown letter.
CLIENT* connect(const char* body, char server, int alpha_level, int omega_level) {
    switch (server) {
    case 'a':
        InitApp(IAR_ALPHACLNT, IA_EXIT | IA_REPORT, alpha_level);
        return iaAlphaClnt();
    case 'o':
        InitApp(IAR_OMEGACLNT, IA_EXIT | IA_REPORT, omega_level);
        return iaOmegaClnt();
    }
    fprintf(stderr, "%s: unknown server %c\n", body, server);
    exit(35);
}

void lines(const char* const* text, const char* program) {
    for (; *text; text++)
        fprintf(stderr, *text, program);
}

[[noreturn]] void additional(void (*usage)(const char*), const char* program) {
    fprintf(stderr, "Error: additional arguments\n");
    usage(program);
    exit(35);
}

[[noreturn]] void bad_input(const char* message) {
    fputs(message, stderr);
    exit(35);
}

[[noreturn]] void error_code(const char* program, int code) {
    fprintf(stderr, "%s : error code %d\n", program, code);
    exit(code);
}

[[noreturn]] void call_failed(const char* format, char server, CLIENT* clnt) {
    int status = rpc_status(clnt);
    fprintf(stderr, format, server, clnt_sperrno(static_cast<clnt_stat>(status)), status);
    exit(4);
}

bool cannot_decode(CLIENT* clnt) {
    return rpc_status(clnt) == RPC_CANTDECODEARGS;
}

bool is_help(const char* arg) {
    return strcmp(arg, "-?") == 0;
}

// The standard-input forms take at most the delimiter as argument.
const char* stdin_delimiter(int argc, char** argv, int first, void (*usage)(const char*)) {
    if (argc - first > 1) usage(argv[0]);
    return first < argc ? argv[first] : "\n";
}

} // namespace

void usage_apply_ron(const char* p) {
    static const char* const text[] = {"usage : %s [-t <to>] [-f <from>]\n",
                                       "  options:\n",
                                       "   -t <to>     lineid (extension)\n",
                                       "   -f <from>   tsi (sender)\n",
                                       "   -l <delimiter>\n\n",
                                       "  or  : %s [<delimiter>]\n",
                                       "  with stdin =\n",
                                       "    line  1 : 0 or 1    (version)\n",
                                       "    line  2 : lineid (to)\n",
                                       "    line  3 : tsi (from)\n",
                                       "output to stdout\n",
                                       nullptr};
    lines(text, p);
    exit(35);
}

void usage_get_fxln(const char* p) {
    static const char* const text[] = {"usage : %s  -f <lineid>\n",
                                       "  options:\n",
                                       "    -f <lineid>    identifier\n",
                                       "    -s 1           (0 for omega compatibility)\n",
                                       "    -l <delimiter>\n",
                                       "or : %s [ <delimiter> ]\n",
                                       "  with stdin =\n",
                                       "    line  1 : 1      (0 for omega compatibility)\n",
                                       "    line  2 : lineid\n",
                                       "output to stdout\n",
                                       nullptr};
    lines(text, p);
    exit(35);
}

void usage_get_gwu(const char* p) {
    static const char* const text[] = {"usage : %s -g <gw_type> -m <mailadress>\n",
                                       "        %s -g <gw_type> -f <lineid>\n",
                                       "\toptions:\n",
                                       "\t\t-g <gw_type>   EXCHANGE, SMTP etc.\n",
                                       "\t\t-t y or n      (touch) default: n\n",
                                       "\t\t-l <delimiter> default: newline\n",
                                       "  or  : %s [ <delimiter> ]\n",
                                       "  with stdin =\n",
                                       "    =====================================\n",
                                       "    line 1 : 3   (0 for omega compatibility)\n",
                                       "    line 2 : gw_type\n",
                                       "    line 3 : mailaddr\n",
                                       "    line 4 : touch (y/n)\n",
                                       "    get gateway user by mail address\n",
                                       "    =====================================\n",
                                       "    line 1 : 2   (1 for omega compatibility)\n",
                                       "    line 2 : gw_type\n",
                                       "    line 3 : lineid\n",
                                       "    line 4 : touch (y/n)\n",
                                       "    get gateway user by line id\n",
                                       "    =====================================\n",
                                       "output to stdout\n",
                                       nullptr};
    lines(text, p);
    exit(35);
}

void usage_get_gwu_ll(const char* p) {
    static const char* const text[] = {
        "usage : %s -g <gw_type>\n",
        "options:\n",
        "  -g <gw_type>       EXCHANGE, SMTP etc.\n",
        "  -m <mailaddress>   search by index mailaddress (default), startposition\n",
        "  -f <lineid>        search by index lineid, startposition\n",
        "  -n <anz>           0: all records (default), anz < 0: search backwards\n",
        "  -l <delimiter>     default is newline\n",
        "  -u                 no counter output\n\n",
        "  or  : %s [ <delimiter> ]\n",
        "  with stdin =\n",
        "    =====================================\n",
        "    line 1 : 3           (0 for omega compatibility)\n",
        "    line 2 : gw_type   - type of gateway (e.g. OMGW, SAP)\n",
        "    line 3 : startpos  - mail address of first entry to select\n",
        "    line 4 : count     - number of entries (<0 : backward)\n",
        "    (version 0:\n",
        "      line 5 : touch (y/n) (ignored, no touch))\n",
        "    get gateway user by mail address\n",
        "    =====================================\n",
        "    line 1 : 2           (1 for omega compatibility)\n",
        "    line 2 : gw_type   - type of gateway (e.g. OMGW, SAP)\n",
        "    line 3 : startpos  - lineid of first entry to select\n",
        "    line 4 : count     - number of entries (<0 : backward)\n",
        "    (version 1:\n",
        "      line 5 : touch (y/n) (ignored, no touch))\n",
        "    get gateway user by line id\n",
        "    =====================================\n",
        "output to stdout\n",
        nullptr};
    lines(text, p);
    exit(35);
}

void usage_get_ron_ll(const char* p) {
    static const char* const text[] = {"usage : %s [-b <pos>] [-n <number>]\n",
                                       "  options: (select at least one)\n",
                                       "    -b <pos>     startpos\n",
                                       "    -l <delimiter>\n",
                                       "    -n <number>  0 selects all records (default)\n",
                                       "    -s 1         (0 for omega compatibility)\n",
                                       "    -u           no counter output\n\n",
                                       "or : %s [ <delimiter> ]\n",
                                       "  with stdin =\n",
                                       "    line  1 : 0 or 1 (version)\n",
                                       "    line  2 : pos\n",
                                       "    line  3 : anz\n",
                                       "output to stdout\n",
                                       nullptr};
    lines(text, p);
    exit(35);
}

void meta_apply_ron(int argc, char** argv, char server, meta_apply_ron_proc proc, MetaCheck check) {
    o_apply_route_new_i rq{};
    char to[21] = "", from[21] = "";
    const char* delim = "\n";
    int options = 0, c;
    while ((c = utGetopt(argc, argv, "f:l:t:?")) != -1) {
        options++;
        switch (c) {
        case 'f':
            my_strncpy(from, optarg, 20);
            break;
        case 't':
            my_strncpy(to, optarg, 20);
            break;
        case 'l':
            delim = optarg;
            break;
        default:
            usage_apply_ron(argv[0]);
        }
    }
    if (options > 0) {
        if (optind < argc) additional(usage_apply_ron, argv[0]);
        rq.vers = 1;
        put(rq.o_apply_route_new_i_u.v1.lineid, to);
        put(rq.o_apply_route_new_i_u.v1.tsi, from);
    } else {
        delim = stdin_delimiter(argc, argv, optind, usage_apply_ron);
        if (!frd_o_apply_route_new_i(stdin, &rq)) bad_input("illegal input syntax !\n");
    }
    CLIENT* clnt = connect("meta_apply_ron", server, 10, 5);
    o_apply_route_new_o* r = proc(&rq, clnt);
    if (!r) {
        if (!(rq.vers == 1 && cannot_decode(clnt))) {
            int status = rpc_status(clnt);
            fprintf(stderr, "%c_apply_ron_p : %s\n", server,
                    clnt_sperrno(static_cast<clnt_stat>(status)));
            exit(4);
        }
        // The older form: a line id of 10 characters.
        o_apply_route_new_i old{};
        old.vers = 0;
        put(old.o_apply_route_new_i_u.v0.lineid, rq.o_apply_route_new_i_u.v1.lineid);
        put(old.o_apply_route_new_i_u.v0.tsi, rq.o_apply_route_new_i_u.v1.tsi);
        r = static_cast<o_apply_route_new_o*>(check(clnt, proc(&old, clnt)));
    }
    if (r->vers != 0) {
        fprintf(stderr, "%c_apply_ron_p : answer of unknown form %d\n", server, r->vers);
        exit(4);
    }
    if (int code = r->o_apply_route_new_o_u.v0.retcode) {
        fprintf(stderr, "%c_apply_ron_p : error code %d\n", server, code);
        exit(code);
    }
    fprint_o_apply_route_new_o(stdout, r, delim);
}

void meta_get_fxln(int argc, char** argv, char server, meta_get_fxln_proc proc, MetaCheck check) {
    o_get_faxl_new_i rq{};
    char lineid[11] = "";
    const char* delim = "\n";
    int options = 0, form = -1, c;
    while ((c = utGetopt(argc, argv, "f:l:s:?")) != -1) {
        options++;
        switch (c) {
        case 'f':
            my_strncpy(lineid, optarg, 10);
            break;
        case 'l':
            delim = optarg;
            break;
        case 's':
            if (strcmp(optarg, "0") != 0 && strcmp(optarg, "1") != 0) usage_get_fxln(argv[0]);
            form = atoi(optarg);
            break;
        default:
            usage_get_fxln(argv[0]);
        }
    }
    bool from_stdin = options == 0;
    if (!from_stdin) {
        if (optind < argc) additional(usage_get_fxln, argv[0]);
        if (!lineid[0]) {
            fprintf(stderr, "need lineid\n");
            usage_get_fxln(argv[0]);
        }
        if (form == 0) {
            rq.vers = 0;
            put(rq.o_get_faxl_new_i_u.v0.lineid, lineid);
        } else {
            rq.vers = 1;
            put(rq.o_get_faxl_new_i_u.v1.lineid, lineid);
            rq.o_get_faxl_new_i_u.v1.outversion = 1;
        }
    } else {
        delim = stdin_delimiter(argc, argv, optind, usage_get_fxln);
        if (!frd_o_get_faxl_new_i(stdin, &rq)) bad_input("illegal input syntax!\n");
    }
    CLIENT* clnt = connect("meta_get_fxln", server, 10, 5);
    o_get_faxl_new_o* r = proc(&rq, clnt);
    if (!r) {
        if (!(rq.vers == 1 && form == -1 && !from_stdin && cannot_decode(clnt))) {
            int status = rpc_status(clnt);
            fprintf(stderr, "o_get_fxln_p : %s (%d)\n",
                    clnt_sperrno(static_cast<clnt_stat>(status)), status);
            exit(4);
        }
        o_get_faxl_new_i old{};
        old.vers = 0;
        put(old.o_get_faxl_new_i_u.v0.lineid, lineid);
        r = static_cast<o_get_faxl_new_o*>(check(clnt, proc(&old, clnt)));
    }
    if (r->retcode != 0) error_code(argv[0], r->retcode);
    fprint_o_faxl_new(stdout, &r->rec, delim);
}

void meta_del_mu(int argc, char** argv, char server, meta_mu_addr_yes_proc proc, MetaCheck check) {
    if (argc != 2 || is_help(argv[1])) {
        fprintf(stderr, "usage : %s <mailaddr>\n  delete mail user\n", argv[0]);
        exit(35);
    }
    mailaddrtype addr{};
    put(addr, argv[1]);
    CLIENT* clnt = connect("meta_del_mu", server, 8, 4);
    bool_t* r = static_cast<bool_t*>(check(clnt, proc(addr, clnt)));
    if (!*r) {
        fprintf(stderr, "entry not found!\n");
        exit(4);
    }
    fprintf(stderr, "ok\n");
}

namespace {

void print_found(o_muser* r, const char* delim) {
    if (!r->mailaddr[0]) {
        fprintf(stderr, "entry not found!\n");
        exit(4);
    }
    fprint_o_muser(stdout, r, delim);
}

void print_list(o_get_mu_ll_o* r, const char* delim) {
    for (o_muser_ll* e = r->list; e; e = e->next)
        fprint_o_muser(stdout, &e->rec, delim);
}

// "<startpos> <count> [ <delimiter> ]" of the mail-user lists.
const char* list_args(int argc, char** argv, const char* startpos_line, int* count) {
    if (argc < 3 || argc > 4 || is_help(argv[1])) {
        fprintf(stderr, "usage : %s <startpos> <count> [ <delimiter> ]\n", argv[0]);
        fputs(startpos_line, stderr);
        fprintf(stderr, "  <count>    : number of entries (<0 : backward)\n");
        fprintf(stderr, "output to stdout\n");
        exit(35);
    }
    long n;
    if (sscanf(argv[2], "%ld", &n) != 1) bad_input("illegal syntax\n");
    *count = static_cast<int>(n);
    return argc == 4 ? argv[3] : "\n";
}

// A mail-user list from a start key.
template <class Rq, class Proc>
void mu_list(int argc, char** argv, char server, Proc proc, MetaCheck check,
             const char* startpos_line, const char* body) {
    Rq rq{};
    const char* delim = list_args(argc, argv, startpos_line, &rq.count);
    put(rq.startpos, argv[1]);
    CLIENT* clnt = connect(body, server, 8, 4);
    print_list(static_cast<o_get_mu_ll_o*>(check(clnt, proc(&rq, clnt))), delim);
}

} // namespace

void meta_get_mu_addr(int argc, char** argv, char server, meta_mu_addr_proc proc, MetaCheck check) {
    if (argc < 2 || argc > 3 || is_help(argv[1])) {
        fprintf(stderr, "usage : %s <mailaddr> [ <delimiter> ]\n", argv[0]);
        fprintf(stderr, "  get mail user by mail address\n");
        exit(35);
    }
    mailaddrtype addr{};
    put(addr, argv[1]);
    CLIENT* clnt = connect("meta_get_muaddr", server, 8, 4);
    print_found(static_cast<o_muser*>(check(clnt, proc(addr, clnt))), argc == 3 ? argv[2] : "\n");
}

void meta_get_mu_a_ll(int argc, char** argv, char server, meta_mu_a_ll_proc proc, MetaCheck check) {
    mu_list<o_get_mu_addr_ll_i>(argc, argv, server, proc, check,
                                "  <startpos> : mail address of first entry to select\n",
                                "meta_get_mu_a_ll");
}

void meta_get_mu_line(int argc, char** argv, char server, meta_mu_line_proc proc, MetaCheck check) {
    if (argc != 2 || is_help(argv[1])) {
        fprintf(stderr, "usage : %s <lineid>\n  get mail user by line id\n", argv[0]);
        exit(35);
    }
    str10 lineid{};
    put(lineid, argv[1]);
    CLIENT* clnt = connect("meta_get_mu_line", server, 8, 4);
    print_found(static_cast<o_muser*>(check(clnt, proc(lineid, clnt))), "\n");
}

void meta_get_mu_l_ll(int argc, char** argv, char server, meta_mu_l_ll_proc proc, MetaCheck check) {
    mu_list<o_get_mu_line_ll_i>(argc, argv, server, proc, check,
                                "  <startpos> : lineid of first entry to select\n",
                                "meta_get_mu_l_ll");
}

void meta_put_mu(int argc, char** argv, char server, meta_put_mu_proc proc, MetaCheck check) {
    if (argc != 3 || is_help(argv[1])) {
        fprintf(stderr, "usage : %s <mailaddr> <lineid>\n  put mail user\n", argv[0]);
        exit(35);
    }
    o_muser rec{};
    put(rec.mailaddr, argv[1]);
    put(rec.lineid, argv[2]);
    CLIENT* clnt = connect("meta_put_mu", server, 8, 4);
    bool_t* r = static_cast<bool_t*>(check(clnt, proc(&rec, clnt)));
    if (!*r) {
        fprintf(stderr, "not ok\n");
        exit(4);
    }
    fprintf(stderr, "ok\n");
}

void meta_del_gwu(int argc, char** argv, char server, meta_del_gwu_proc proc, MetaCheck check) {
    if (argc != 1) {
        static const char* const text[] = {"usage : %s\n",
                                           "  with stdin =\n",
                                           "    line 1 : 0      (for version 0)\n",
                                           "    line 2 : gw_type\n",
                                           "    line 3 : mailaddr\n",
                                           "output to stdout\n",
                                           nullptr};
        lines(text, argv[0]);
        exit(35);
    }
    o_del_gwuser_i rq{};
    if (!frd_o_del_gwuser_i(stdin, &rq)) bad_input("illegal input syntax !\n");
    CLIENT* clnt = connect("meta_del_gwu", server, 10, 5);
    short* r = static_cast<short*>(check(clnt, proc(&rq, clnt)));
    if (*r != 0) error_code(argv[0], *r);
}

namespace {

// Forms 2 and 3 of a gateway-user request in the older forms 1 and 0.
bool older_gwu(const o_get_gwuser_i& rq, o_get_gwuser_i* old) {
    *old = {};
    const auto& u = rq.o_get_gwuser_i_u;
    auto& o = old->o_get_gwuser_i_u;
    if (rq.vers == 2) {
        old->vers = 1;
        put(o.v1.gw_type, u.v2.gw_type);
        put(o.v1.lineid, u.v2.lineid);
        o.v1.touch = u.v2.touch;
        return true;
    }
    if (rq.vers == 3) {
        old->vers = 0;
        put(o.v0.gw_type, u.v3.gw_type);
        put(o.v0.mailaddr, u.v3.mailaddr);
        o.v0.touch = u.v3.touch;
        return true;
    }
    return false;
}

bool older_gwu_ll(o_get_gwuser_ll_i* rq) {
    o_get_gwuser_ll_i old{};
    auto& u = rq->o_get_gwuser_ll_i_u;
    auto& o = old.o_get_gwuser_ll_i_u;
    if (rq->vers == 2) {
        old.vers = 1;
        put(o.v1.gw_type, u.v2.gw_type);
        put(o.v1.startpos, u.v2.startpos);
        o.v1.count = u.v2.count;
    } else if (rq->vers == 3) {
        old.vers = 0;
        put(o.v0.gw_type, u.v3.gw_type);
        put(o.v0.startpos, u.v3.startpos);
        o.v0.count = u.v3.count;
    } else {
        return false;
    }
    *rq = old;
    return true;
}

// The start key and the count of a listing request, whatever its form.
struct GwuKey {
    char* start;
    size_t width;
    int* count;
};
GwuKey gwu_key(o_get_gwuser_ll_i* rq) {
    auto& u = rq->o_get_gwuser_ll_i_u;
    switch (rq->vers) {
    case 0:
        return {u.v0.startpos, sizeof u.v0.startpos - 1, &u.v0.count};
    case 1:
        return {u.v1.startpos, sizeof u.v1.startpos - 1, &u.v1.count};
    case 2:
        return {u.v2.startpos, sizeof u.v2.startpos - 1, &u.v2.count};
    default:
        return {u.v3.startpos, sizeof u.v3.startpos - 1, &u.v3.count};
    }
}

// The key of an entry the listing continues behind: its mail address in
// the forms by address, its line id in the forms by line.
const char* gwu_entry_key(const o_gwuser& rec, int form) {
    bool by_line = form == 1 || form == 2;
    if (rec.vers == 0) return by_line ? rec.o_gwuser_u.v0.lineid : rec.o_gwuser_u.v0.mailaddr;
    return by_line ? rec.o_gwuser_u.v1.lineid : rec.o_gwuser_u.v1.mailaddr;
}

void set_key(const GwuKey& key, const char* text) {
    memset(key.start, 0, key.width + 1);
    my_strncpy(key.start, text, key.width);
}

} // namespace

void meta_get_gwu(int argc, char** argv, char server, meta_get_gwu_proc proc, MetaCheck check) {
    o_get_gwuser_i rq{};
    char gw[11] = "", mail[81] = "", line[21] = "";
    bool_t touch = 0;
    const char* delim = "\n";
    int options = 0, c;
    while ((c = utGetopt(argc, argv, "f:g:l:m:t:?")) != -1) {
        options++;
        switch (c) {
        case 'f':
            my_strncpy(line, optarg, 20);
            break;
        case 'g':
            my_strncpy(gw, optarg, 10);
            break;
        case 'l':
            delim = optarg;
            break;
        case 'm':
            my_strncpy(mail, optarg, 80);
            break;
        case 't':
            touch = char2jn(optarg[0]) ? 1 : 0;
            break;
        default:
            usage_get_gwu(argv[0]);
        }
    }
    if (options > 0) {
        if (optind < argc) additional(usage_get_gwu, argv[0]);
        if (mail[0] && line[0]) {
            fprintf(stderr, "mailaddress and lineid are mutually exclusive\n");
            usage_get_gwu(argv[0]);
        }
        if (!gw[0]) {
            fprintf(stderr, "need gw_type\n");
            usage_get_gwu(argv[0]);
        }
        if (!mail[0] && !line[0]) {
            fprintf(stderr, "supply mailaddress or lineid\n");
            usage_get_gwu(argv[0]);
        }
        auto& u = rq.o_get_gwuser_i_u;
        if (mail[0]) {
            rq.vers = 3;
            put(u.v3.gw_type, gw);
            put(u.v3.mailaddr, mail);
            u.v3.touch = touch;
            u.v3.outversion = 1;
        } else {
            rq.vers = 2;
            put(u.v2.gw_type, gw);
            put(u.v2.lineid, line);
            u.v2.touch = touch;
            u.v2.outversion = 1;
        }
    } else {
        delim = stdin_delimiter(argc, argv, optind, usage_get_gwu);
        if (!frd_o_get_gwuser_i(stdin, &rq)) bad_input("illegal input syntax !\n");
    }
    CLIENT* clnt = connect("meta_get_gwu", server, 10, 5);
    o_get_gwuser_o* r = proc(&rq, clnt);
    if (!r) {
        o_get_gwuser_i old;
        if (!cannot_decode(clnt) || !older_gwu(rq, &old))
            call_failed("%c_get_gwu_p : %s (%d)\n", server, clnt);
        r = static_cast<o_get_gwuser_o*>(check(clnt, proc(&old, clnt)));
    }
    if (r->retcode != 0) error_code(argv[0], r->retcode);
    fprint_o_gwuser(stdout, &r->rec, delim);
}

void meta_get_gwu_ll(int argc, char** argv, char server, meta_get_gwu_ll_proc proc, MetaCheck check,
                     MetaBlockSize blocksize) {
    o_get_gwuser_ll_i rq{};
    char gw[11] = "", mail[81] = "", line[21] = "";
    bool by_line = false, counter = true;
    long count = 0;
    const char* delim = "\n";
    int options = 0, c;
    while ((c = utGetopt(argc, argv, "f:g:l:m:n:u?")) != -1) {
        options++;
        switch (c) {
        case 'f':
            my_strncpy(line, optarg, 20);
            by_line = true;
            break;
        case 'g':
            my_strncpy(gw, optarg, 10);
            break;
        case 'l':
            delim = optarg;
            break;
        case 'm':
            my_strncpy(mail, optarg, 80);
            by_line = false;
            break;
        case 'n':
            count = atol(optarg);
            break;
        case 'u':
            counter = false;
            break;
        default:
            usage_get_gwu_ll(argv[0]);
        }
    }
    if (options > 0) {
        if (optind < argc) additional(usage_get_gwu_ll, argv[0]);
        auto& u = rq.o_get_gwuser_ll_i_u;
        if (by_line) {
            rq.vers = 2;
            put(u.v2.gw_type, gw);
            put(u.v2.startpos, line);
            u.v2.count = static_cast<int>(count);
            u.v2.outversion = 1;
        } else {
            rq.vers = 3;
            put(u.v3.gw_type, gw);
            put(u.v3.startpos, mail);
            u.v3.count = static_cast<int>(count);
            u.v3.outversion = 1;
        }
    } else {
        delim = stdin_delimiter(argc, argv, optind, usage_get_gwu_ll);
        if (!frd_o_get_gwuser_ll_i(stdin, &rq)) bad_input("illegal input syntax !\n");
        counter = false;
    }
    GwuKey key = gwu_key(&rq);
    bool paging = *key.count == 0;
    if (paging && (rq.vers == 1 || rq.vers == 2)) {
        fprintf(stderr, "search by lineid needs number (lineid is ambiguous)\n");
        return;
    }
    CLIENT* clnt = connect("meta_get_gwu_ll", server, 10, 5);
    if (paging) *key.count = static_cast<int>(blocksize(clnt));
    if (*key.count < 0 && !key.start[0]) maxstr(key.start, key.width);
    long found = 0;
    for (;;) {
        o_get_gwuser_ll_o* r = proc(&rq, clnt);
        if (!r) {
            if (!cannot_decode(clnt) || !older_gwu_ll(&rq))
                call_failed("%c_get_gwu_ll_p : %s (%d)\n", server, clnt);
            key = gwu_key(&rq);
            r = static_cast<o_get_gwuser_ll_o*>(check(clnt, proc(&rq, clnt)));
        }
        if (r->retcode != 0) {
            if (r->retcode == 25 && found > 0) break;
            error_code(argv[0], r->retcode);
        }
        const o_gwuser* last = nullptr;
        for (o_gwuser_ll* e = r->list; e; e = e->next) {
            fprint_o_gwuser(stdout, &e->rec, delim);
            found++;
            last = &e->rec;
        }
        bool more = paging && last && r->count == *key.count;
        if (more) {
            set_key(key, gwu_entry_key(*last, rq.vers));
            if (!incstr(key.start, key.width)) more = false;
        }
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_get_gwuser_ll_o), reinterpret_cast<char*>(r));
        if (!more) break;
    }
    if (found > 0 && counter) printf("%ld entries found\n", found);
}

void meta_put_gwu(int argc, char** argv, char server, meta_put_gwu_proc proc, MetaCheck check) {
    if (argc > 2 || (argc == 2 && is_help(argv[1]))) {
        static const char* const text[] = {
            "usage : %s\n",
            "  with stdin =\n",
            "    line 1 : 1         (0 for omega compatibility)\n",
            "    line 2 : gw_type   type of gateway (e.g. SMTP, SAP)\n",
            "    line 3 : mailaddr\n",
            "    line 4 : lineid\n",
            "  put gateway user\n",
            nullptr};
        lines(text, argv[0]);
        exit(35);
    }
    o_gwuser rec{};
    if (!frd_o_gwuser(stdin, &rec)) bad_input("illegal input syntax !\n");
    CLIENT* clnt = connect("meta_put_gwu", server, 10, 5);
    short* r = static_cast<short*>(check(clnt, proc(&rec, clnt)));
    if (*r != 0) {
        fprintf(stderr, "%s : error code %d\n", argv[0], *r);
        exit(4);
    }
}

void meta_get_ron_ll(int argc, char** argv, char server, meta_get_ron_ll_proc proc, MetaCheck check,
                     MetaBlockSize blocksize) {
    o_get_route_new_ll_i rq{};
    char start[11] = "";
    long count = 0;
    int form = -1, options = 0, c;
    bool counter = true;
    const char* delim = "\n";
    while ((c = utGetopt(argc, argv, "b:l:n:s:u?")) != -1) {
        options++;
        switch (c) {
        case 'b':
            my_strncpy(start, optarg, 10);
            break;
        case 'l':
            delim = optarg;
            break;
        case 'n':
            count = atol(optarg);
            break;
        case 's':
            if (strcmp(optarg, "0") != 0 && strcmp(optarg, "1") != 0) usage_get_ron_ll(argv[0]);
            form = atoi(optarg);
            break;
        case 'u':
            counter = false;
            break;
        default:
            usage_get_ron_ll(argv[0]);
        }
    }
    bool fallback = form == -1;
    if (options > 0) {
        if (optind < argc) additional(usage_get_ron_ll, argv[0]);
        rq.vers = form == 0 ? 0 : 1;
    } else {
        delim = stdin_delimiter(argc, argv, optind, usage_get_ron_ll);
        if (!frd_o_get_route_new_ll_i(stdin, &rq)) bad_input("illegal input syntax !\n");
        counter = false;
        fallback = false;
        my_strncpy(start,
                   rq.vers == 0 ? rq.o_get_route_new_ll_i_u.v0.startpos
                                : rq.o_get_route_new_ll_i_u.v1.startpos,
                   10);
        count =
            rq.vers == 0 ? rq.o_get_route_new_ll_i_u.v0.count : rq.o_get_route_new_ll_i_u.v1.count;
    }
    CLIENT* clnt = connect("meta_get_ron_ll", server, 10, 5);
    bool paging = count == 0;
    if (paging) count = blocksize(clnt);
    if (count < 0 && !start[0]) maxstr(start, 10);
    long found = 0;
    for (;;) {
        auto& u = rq.o_get_route_new_ll_i_u;
        if (rq.vers == 0) {
            put(u.v0.startpos, start);
            u.v0.count = static_cast<int>(count);
        } else {
            memset(u.v1.startpos, 0, sizeof u.v1.startpos);
            put(u.v1.startpos, start);
            u.v1.count = static_cast<int>(count);
            u.v1.outversion = 1;
        }
        o_get_route_new_ll_o* r = proc(&rq, clnt);
        if (!r) {
            if (!(fallback && rq.vers == 1 && cannot_decode(clnt)))
                call_failed("%c_get_ron_ll_p : %s (%d)\n", server, clnt);
            rq.vers = 0;
            memset(u.v0.startpos, 0, sizeof u.v0.startpos);
            put(u.v0.startpos, start);
            u.v0.count = static_cast<int>(count);
            r = static_cast<o_get_route_new_ll_o*>(check(clnt, proc(&rq, clnt)));
        }
        if (r->retcode != 0) {
            if (r->retcode == 25 && found > 0) break;
            error_code(argv[0], r->retcode);
        }
        const o_route_new* last = nullptr;
        for (o_route_new_ll* e = r->list; e; e = e->next) {
            fprint_o_route_new(stdout, &e->rec, delim);
            found++;
            last = &e->rec;
        }
        bool more = paging && last && r->count == count;
        if (more) {
            memset(start, 0, sizeof start);
            my_strncpy(start,
                       last->vers == 0 ? last->o_route_new_u.v0.routeid
                                       : last->o_route_new_u.v1.routeid,
                       10);
            if (!incstr(start, 10)) more = false;
        }
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_get_route_new_ll_o), reinterpret_cast<char*>(r));
        if (!more) break;
    }
    if (found > 0 && counter) printf("%ld entries found\n", found);
}
