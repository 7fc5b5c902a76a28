// List and record commands: in-trays, pools and send jobs by login, in
// blocks and one record at a time, and the hits of a phone-book query.
#include <climits>
#include <cstdlib>

#include "a_ctl.h"

using namespace actl;

namespace {

const char* const SEL_E = "  selection : 0=all, 1=new\n";
const char* const SEL_EB = "  selection : 0=all, 1=new, 4=completed\n";
const char* const SEL_P = "  selection : 0=all, 1=new, 2=error, 3=pub\n";
const char* const SEL_PB = "  selection : 0=all, 1=new, 2=error, 3=pub, 4=completed\n";
const char* const SEL_S = "  selection : 0=all, 1=new, 2=error, 3=pub\n";
const char* const SEL_SB = "  selection : 0=all, 1=new, 2=error, 4=completed\n";
const char* const NO_COUNT = "  -u Option : without number of entries\n";
const char* const ALL_FROM = "  <anz> = 0 : alle ab pos (blockweise)\n";

bool help_first(int argc, char** argv) {
    return argc > 1 && is_help(argv[1]);
}

template <class L, class F> void each(L* list, F print) {
    for (; list; list = list->next)
        print(list->rec);
}

// A whole list by login: "<loginid> <selection> [-u] [ <delimiter> ]".
struct ByLogin {
    a_get_e_i rq{};
    const char* delim;
    bool count_line;
};
ByLogin by_login(int argc, char** argv, const char* const* u) {
    if (argc < 3 || argc > 5 || help_first(argc, argv)) usage(argv[0], u);
    ByLogin b;
    b.rq.loginid = static_cast<int>(lu(argv[1]));
    b.rq.selection = static_cast<short>(hu(argv[2]));
    b.delim = list_delimiter(argc - 3, argv + 3, " ", &b.count_line);
    return b;
}

// The block lists of pool and send records: "<loginid> <selection> <pos>
// <anz> [-u] [ <delimiter> ]"; count 0 pages with the journal block size
// while the answers hold records.
template <class I, class O, class Stub, class Print>
void blocks(int argc, char** argv, const char* const* u, Stub stub, xdrproc_t free_answer,
            Print print) {
    if (argc < 5 || argc > 7 || help_first(argc, argv)) usage(argv[0], u);
    I rq{};
    rq.loginid = static_cast<int>(lu(argv[1]));
    rq.selection = static_cast<short>(hu(argv[2]));
    rq.pos = static_cast<int>(lu(argv[3]));
    long anz = ld(argv[4]);
    bool count_line;
    const char* delim = list_delimiter(argc - 5, argv + 5, " ", &count_line);
    CLIENT* clnt = plain_set(6);
    bool paging = anz == 0;
    rq.anz = static_cast<int>(paging ? journal_block(clnt) : anz);
    for (;;) {
        O* r = a_ok(clnt, stub(&rq, clnt));
        if (!paging && count_line) printf("%ld entries found\n", static_cast<long>(r->count));
        bool any = false;
        for (auto* e = r->list; e; e = e->next) {
            print(e->rec, delim);
            rq.pos = e->rec.faxid + 1;
            any = true;
        }
        xdr_free(free_answer, reinterpret_cast<char*>(r));
        if (!paging || !any) break;
    }
}

// The single-record commands: "<faxid> [-u] [ <delimiter> ]"; nothing is
// printed when alpha has no such record (document number 0).
template <class Rq, class Rec>
void one_record(int argc, char** argv, Rec* (*stub)(Rq*, CLIENT*),
                void (*words_form)(const Rec*, const char*),
                void (*columns)(FILE*, const Rec*, const char*)) {
    bool count_line;
    const char* delim = list_delimiter(argc - 2, argv + 2, "\n", &count_line);
    CLIENT* clnt = user_set(6);
    Rq rq{};
    put(rq.userid, user());
    rq.faxid = static_cast<int>(lu(argv[1]));
    Rec* r = a_ok(clnt, stub(&rq, clnt));
    if (r->faxid == 0) return;
    if (!count_line)
        words_form(r, delim);
    else
        columns(stdout, r, delim);
}

const char* const S_FIELDS[] = {"%8d : faxid\n",        "%8d : userid\n",
                                "%8d : prio\n",         "%8d : status\n",
                                "%8d : pages\n",        "%8d : comment\n",
                                "%8d : crezeit\n",      "%8d : sollzeit\n",
                                "%8d : nachtkz\n",      "%8d : istzeit\n",
                                "%8d : dauer\n",        "%8d : seitenok\n",
                                "%8d : nextzeit\n",     "%8d : errstat\n",
                                "%8d : sollrepc\n",     "%8d : istrepc\n",
                                "%8d : empftsi\n",      "%8d : empfnr\n",
                                "%8d : nettype\n",      "%8d : res (hex, 0 = as is)\n",
                                "%8d : timeout\n",      "%8d : ready\n",
                                "%8d : charge_unit\n",  "%8d : charge_value\n",
                                "%8d : gw_type\n",      "%8d : mailaddr\n",
                                "%8d : lineid_xmt\n",   "%8d : error_string\n",
                                "%8d : alphaid_src\n",  "%8d : userid_src\n",
                                "%8d : costunit_src\n", "%8d : alphaid_xmt\n",
                                "%8d : costunit_xmt\n"};

void field_list(int count) {
    for (int i = 0; i < count; i++)
        fprintf(stderr, S_FIELDS[i], i + 1);
}

} // namespace

void a_get_e_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <loginid> <selection> [-u] [ <delimiter> ]\n", SEL_E,
                                    NO_COUNT, nullptr};
    ByLogin b = by_login(argc, argv, u);
    CLIENT* clnt = plain_set(6);
    a_get_e_o* r = a_ok(clnt, a_get_e_1(&b.rq, clnt));
    if (b.count_line) printf("%ld entries found.\n", static_cast<long>(r->count));
    each(r->list, [&](const a_e_rec& rec) { print_e_zeile(&rec, 0, b.delim); });
}

void a_get_p_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <loginid> <selection> [-u] [ <delimiter> ]\n", SEL_P,
                                    "  -u Option   : without the count line\n", nullptr};
    ByLogin b = by_login(argc, argv, u);
    CLIENT* clnt = plain_set(6);
    a_get_p_i rq{b.rq.loginid, b.rq.selection};
    a_get_p_o* r = a_ok(clnt, a_get_p_1(&rq, clnt));
    if (b.count_line) printf("%ld entries found.\n", static_cast<long>(r->count));
    each(r->list, [&](const a_p_rec& rec) { fprint_a_p_rec(stdout, &rec, b.delim); });
}

void a_get_s_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <loginid> <selection> [-u] [ <delimiter> ]\n", SEL_S,
                                    NO_COUNT, nullptr};
    ByLogin b = by_login(argc, argv, u);
    CLIENT* clnt = plain_set(6);
    a_get_s_i rq{b.rq.loginid, b.rq.selection};
    a_get_s_o* r = a_ok(clnt, a_get_s_1(&rq, clnt));
    if (b.count_line) printf("%ld entries found.\n", static_cast<long>(r->count));
    each(r->list, [&](const a_s_rec& rec) { fprint_a_s_rec(stdout, &rec, b.delim); });
}

void a_get_pb_p(int argc, char** argv) {
    static const char* const u[] = {
        "usage: %s <loginid> <selection> <pos> <anz> [-u] [ <delimiter> ]\n", SEL_PB, ALL_FROM,
        NO_COUNT, nullptr};
    blocks<a_get_pb_i, a_get_p_o>(
        argc, argv, u, a_get_pb_1, reinterpret_cast<xdrproc_t>(xdr_a_get_p_o),
        [](const a_p_rec& rec, const char* d) { fprint_a_p_rec(stdout, &rec, d); });
}

void a_get_sb_p(int argc, char** argv) {
    static const char* const u[] = {
        "usage: %s <loginid> <selection> <pos> <anz> [-u] [ <delimiter> ]\n", SEL_SB, ALL_FROM,
        NO_COUNT, nullptr};
    blocks<a_get_sb_i, a_get_s_o>(
        argc, argv, u, a_get_sb_1, reinterpret_cast<xdrproc_t>(xdr_a_get_s_o),
        [](const a_s_rec& rec, const char* d) { fprint_a_s_rec(stdout, &rec, d); });
}

namespace {

[[noreturn]] void usage_a_get_eb(const char* program) {
    static const char* const u[] = {
        "usage: %s <loginid> <selection> <pos> <anz> [-u] [-v] [[-l] <delimiter> ]\n",
        SEL_EB,
        "  <anz> = 0 : all from pos (in blocks), < 0 : backward\n",
        "  -u : error status in words, without number of entries\n",
        "  -v : field names\n",
        nullptr};
    usage(program, u);
}

} // namespace

void a_get_eb_p(int argc, char** argv) {
    if (argc < 5 || help_first(argc, argv)) usage_a_get_eb(argv[0]);
    a_get_eb_i rq{};
    rq.loginid = static_cast<int>(lu(argv[1]));
    rq.selection = static_cast<short>(hu(argv[2]));
    rq.pos = static_cast<int>(lu(argv[3]));
    long anz = ld(argv[4]);
    int flags = 0;
    bool count_line = true;
    const char* delim = "\n";
    int c;
    // The options follow the four fixed arguments.
    int n = argc - 4;
    char** v = argv + 4;
    while ((c = utGetopt(n, v, "l:uv?")) != -1) {
        switch (c) {
        case 'l':
            delim = optarg;
            break;
        case 'u':
            flags |= PRINT_WORDS;
            count_line = false;
            break;
        case 'v':
            flags |= PRINT_NAMES;
            break;
        default:
            usage_a_get_eb(argv[0]);
        }
    }
    if (optind < n) delim = v[optind];
    CLIENT* clnt = plain_set(6);
    bool paging = anz == 0;
    rq.anz = static_cast<int>(paging ? journal_block(clnt) : anz);
    if (rq.anz < 0 && rq.pos == 0) rq.pos = INT_MAX;
    long printed = 0;
    bool older = false;
    for (;;) {
        int got = 0;
        if (!older) {
            a_get_e_rec_new_ll_o* r = a_get_e_rec_new_ll_1(&rq, clnt);
            if (!r) {
                if (rpc_status(clnt) != RPC_PROCUNAVAIL) {
                    fprintf(stderr, "a_get_eb_p : %s\n",
                            clnt_sperrno(static_cast<clnt_stat>(rpc_status(clnt))));
                    exit(4);
                }
                // An older alpha: the same listing in the older layout.
                older = true;
                continue;
            }
            if (r->retcode != 0) {
                fprintf(stderr, "%s: error code EC_%d\n", argv[0], r->retcode);
                exit(r->retcode);
            }
            for (a_e_rec_new_ll* e = r->list; e; e = e->next) {
                if (e->rec.vers != 1) {
                    fprintf(stderr, "%s: record of unknown version %d\n", argv[0], e->rec.vers);
                    exit(4);
                }
                print_e_zeile_new(&e->rec.a_e_rec_new_u.v1, flags, delim);
                rq.pos = e->rec.a_e_rec_new_u.v1.faxid + 1;
                printed++;
                got++;
            }
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_e_rec_new_ll_o),
                     reinterpret_cast<char*>(r));
        } else {
            a_get_e_o* r = a_ok(clnt, a_get_eb_1(&rq, clnt));
            for (a_e_rec_ll* e = r->list; e; e = e->next) {
                print_e_zeile(&e->rec, flags, delim);
                rq.pos = e->rec.faxid + 1;
                printed++;
                got++;
            }
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_e_o), reinterpret_cast<char*>(r));
        }
        if (!paging || got != rq.anz) break;
    }
    if (count_line && printed > 0) printf("%ld entries found\n", printed);
}

void a_get_e_rec_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s faxid\n", "or: %s faxid [-u] [-v] <delimiter>\n",
                                    "  -u : error status in words\n", "  -v : field names\n",
                                    nullptr};
    if (argc < 2) usage(argv[0], u);
    long faxid = 0;
    int n = argc, flags = 0, c;
    char** v = argv;
    bool first = try_ld(argv[1], &faxid);
    if (first) {
        // The options follow the document number.
        n = argc - 1;
        v = argv + 1;
    }
    const char* delim = "\n";
    while ((c = utGetopt(n, v, "?l:uv")) != -1) {
        switch (c) {
        case 'l':
            delim = optarg;
            break;
        case 'u':
            flags |= PRINT_WORDS;
            break;
        case 'v':
            flags |= PRINT_NAMES;
            break;
        default:
            usage(argv[0], u);
        }
    }
    if (!first) {
        if (optind >= n || !try_ld(v[optind], &faxid)) usage(argv[0], u);
        optind++;
    }
    if (optind < n) delim = v[optind];
    CLIENT* clnt = user_set(6);
    a_get_e_rec_i rq{};
    put(rq.userid, user());
    rq.faxid = static_cast<int>(faxid);
    a_get_e_rec_new_o* r = a_get_e_rec_new_1(&rq, clnt);
    if (!r) {
        if (rpc_status(clnt) != RPC_PROCUNAVAIL) {
            fprintf(stderr, "a_get_e_rec_p : %s\n",
                    clnt_sperrno(static_cast<clnt_stat>(rpc_status(clnt))));
            exit(4);
        }
        a_e_rec* old = a_ok(clnt, a_get_e_rec_1(&rq, clnt));
        if (old->faxid != 0) print_e_zeile(old, flags, delim);
        return;
    }
    if (r->retcode != 0) {
        fprintf(stderr, "a_get_e_rec_p : error code %d\n", r->retcode);
        exit(r->retcode);
    }
    if (r->rec.vers != 1) {
        fprintf(stderr, "a_get_e_rec_p : record of unknown version %d\n", r->rec.vers);
        exit(4);
    }
    print_e_zeile_new(&r->rec.a_e_rec_new_u.v1, flags, delim);
}

void a_get_p_rec_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <faxid> [-u] [ <delimiter> ]\n", "  -u : in words\n",
                                    nullptr};
    if (argc < 2 || argc > 4 || help_first(argc, argv)) usage(argv[0], u);
    one_record<a_get_p_rec_i>(argc, argv, a_get_p_rec_1, print_p_zeile_u, fprint_a_p_rec);
}

void a_get_s_rec_p(int argc, char** argv) {
    if (argc < 2 || argc > 4 || help_first(argc, argv)) {
        fprintf(stderr, "usage: %s <faxid> [-u] [ <delimiter> ]\n", argv[0]);
        fprintf(stderr, "  -u : in words\noutput to stdout:\n");
        field_list(20);
        exit(35);
    }
    one_record<a_get_s_rec_i>(argc, argv, a_get_s_rec_1, print_s_rec_u, fprint_a_s_rec);
}

namespace {

[[noreturn]] void usage_a_get_s_rec_new(int, char** argv) {
    fprintf(stderr, "Usage:\n %s [ <options> ] <faxid> \n\n", argv[0]);
    fprintf(stderr, "  options:\n    -l <delimiter> (default newline)\n    -s 1 (selection)\n");
    fprintf(stderr, "    -u in words\n    -v field names\n  output to stdout:\n");
    field_list(33);
    exit(35);
}

[[noreturn]] void usage_a_get_s_rec_new_ll(int, char** argv) {
    fprintf(stderr, "Usage: %s [ -s <selection> ] -i <loginid> [options]\n", argv[0]);
    static const char* const text[] = {
        "  options:\n",
        "    -a, -m <address>  gateway address\n",
        "    -b <faxid>        first document\n",
        "    -g <gw_type>      gateway type (needs -a)\n",
        "    -i <loginid>\n",
        "    -l <delimiter>    default newline\n",
        "    -n <number>       0 = all (in blocks)\n",
        "    -o <option>       0 all S records (default), 1 new, 2 erroneous,\n",
        "                      4 completed, 5 gateway user completed,\n",
        "                      6 gateway user not completed\n",
        "    -s 1              selection\n",
        "    -u                no count line\n",
        "    -v                field names\n",
        nullptr};
    for (const char* const* l = text; *l; l++)
        fputs(*l, stderr);
    exit(35);
}

} // namespace

void a_get_s_rec_new_p(int argc, char** argv) {
    const char* delim = "\n";
    int selection = 1, flags = 0, c;
    bool words = false;
    while ((c = utGetopt(argc, argv, "?l:s:uv")) != -1) {
        switch (c) {
        case 'l':
            delim = optarg;
            break;
        case 's':
            selection = atoi(optarg);
            break;
        case 'u':
            words = true;
            break;
        case 'v':
            flags |= A_TEXT_KEYWORDS;
            break;
        default:
            usage_a_get_s_rec_new(argc, argv);
        }
    }
    if (optind >= argc) usage_a_get_s_rec_new(argc, argv);
    if (selection != 1) a_chkMaxRpcSelection(argc, argv, selection, usage_a_get_s_rec_new);
    CLIENT* clnt = user_set(11);
    a_get_s_rec_new_i rq{};
    rq.vers = 1;
    put(rq.a_get_s_rec_new_i_u.v1.userid, user());
    rq.a_get_s_rec_new_i_u.v1.faxid = static_cast<int>(atol(argv[optind]));
    a_get_s_rec_new_o* r = a_ok(clnt, a_get_s_rec_new_1(&rq, clnt));
    if (r->retcode != 0) {
        fprintf(stderr, "a_get_s_rec_new_p : error code %d\n", r->retcode);
        exit(r->retcode);
    }
    if (r->rec.vers != 1) {
        fprintf(stderr, "a_get_s_rec_new_p : record of unknown version %d\n", r->rec.vers);
        exit(4);
    }
    if (words)
        print_s_rec_new_u(&r->rec.a_s_rec_new_u.v1, delim);
    else
        fprint_a_s_rec_new(stdout, flags, &r->rec, delim);
}

void a_get_s_rec_new_ll_p(int argc, char** argv) {
    char gw_type[11] = "", address[81] = "";
    long loginid = 0, start = 0, count = 0;
    int option = 0, selection = 32767, flags = 0, options = 0, c;
    bool count_line = true;
    const char* delim = "\n";
    while ((c = utGetopt(argc, argv, "a:b:g:i:l:m:n:o:s:uv?")) != -1) {
        options++;
        switch (c) {
        case 'a':
        case 'm':
            my_strncpy(address, optarg, 80);
            break;
        case 'b':
            start = atol(optarg);
            break;
        case 'g':
            my_strncpy(gw_type, optarg, 10);
            break;
        case 'i':
            loginid = atol(optarg);
            break;
        case 'l':
            delim = optarg;
            break;
        case 'n':
            count = atol(optarg);
            break;
        case 'o': {
            int v = atoi(optarg);
            if (v >= 0 && v <= 6 && strspn(optarg, "0123456789") == strlen(optarg) && *optarg)
                option = v;
            else
                fprintf(stderr, "%s: -o %s ignored, using default value '%d'.\n", argv[0], optarg,
                        option);
            break;
        }
        case 's':
            selection = atoi(optarg);
            break;
        case 'u':
            count_line = false;
            flags |= 8;
            break;
        case 'v':
            flags |= A_TEXT_KEYWORDS;
            break;
        default:
            usage_a_get_s_rec_new_ll(argc, argv);
        }
    }
    if (options > 0 && optind < argc) {
        fprintf(stderr, "Error: additional arguments\n");
        usage_a_get_s_rec_new_ll(argc, argv);
    }
    if (selection == 32767)
        selection = 1;
    else if (selection != 1)
        a_chkMaxRpcSelection(argc, argv, selection, usage_a_get_s_rec_new_ll);
    CLIENT* clnt = user_set(11);
    if (gw_type[0]) {
        if (!address[0]) {
            fprintf(stderr, "option -g requires option -a\n");
            usage_a_get_s_rec_new_ll(argc, argv);
        }
        if (option != 5 && option != 6) option = 5;
    }
    a_get_s_rec_new_ll_i rq{};
    rq.vers = 1;
    auto& v = rq.a_get_s_rec_new_ll_i_u.v1;
    v.loginid = static_cast<int>(loginid);
    v.selection = static_cast<short>(option);
    put(v.gw_type, gw_type);
    put(v.mailaddr, address);
    v.pos = static_cast<int>(start);
    bool paging = count == 0;
    v.anz = static_cast<int>(paging ? journal_block(clnt) : count);
    if (v.anz < 0 && v.pos == 0) v.pos = INT_MAX;
    long total = 0;
    for (;;) {
        a_get_s_rec_new_ll_o* r = a_ok(clnt, a_get_s_rec_new_ll_1(&rq, clnt));
        if (r->retcode != 0) {
            fprintf(stderr, "%s: error code %d\n", argv[0], r->retcode);
            exit(r->retcode);
        }
        if (count_line) total += r->count;
        long got = r->count;
        for (a_s_rec_new_ll* e = r->list; e; e = e->next) {
            fprint_a_s_rec_new(stdout, flags & ~8, &e->rec, delim);
            long faxid =
                e->rec.vers == 1 ? e->rec.a_s_rec_new_u.v1.faxid : e->rec.a_s_rec_new_u.v0.faxid;
            if (e->rec.vers != selection)
                fprintf(stderr,
                        "selected versions differ; requested selection %d, got %d for faxid %ld\n",
                        selection, e->rec.vers, faxid);
            v.pos = e->rec.vers == 1 ? static_cast<int>(faxid + 1) : INT_MAX;
        }
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_s_rec_new_ll_o), reinterpret_cast<char*>(r));
        if (!paging || got == 0) break;
    }
    if (count_line) printf("%ld entries found\n", total);
}

void a_fetch_result_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <queryid>\n", "output to stdout\n", nullptr};
    if (argc != 2 || help_first(argc, argv)) usage(argv[0], u);
    long id;
    if (!try_ld(argv[1], &id)) exit(35);
    CLIENT* clnt = plain_set(6);
    int query = static_cast<int>(id);
    a_fetch_result_o* r = a_ok(clnt, a_fetch_result_1(&query, clnt));
    for (text_ll* l = r->lines; l; l = l->next)
        printf("%.*s\n", static_cast<int>(strnlen(l->text, sizeof l->text)), l->text);
    fflush(stdout);
    fprintf(stderr, "%ld hits\n", static_cast<long>(r->count));
}
