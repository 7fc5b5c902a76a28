// Send-job commands: submission, cancel, restart and changes of send jobs,
// and the send jobs a line program would fetch.
#include <cstdlib>

#include "a_ctl.h"
#include "proto/alpha_cmdlib.h"
#include "proto/alpha_text.h"
#include "sendjobs.h"

using namespace actl;

namespace {

const char* const S_LINES[] = {"faxid",
                               "userid",
                               "prio",
                               "status (hex)",
                               "pages",
                               "comment",
                               "crezeit (dd.mm.yy hh:mm:ss)",
                               "sollzeit (dd.mm.yy hh:mm:ss)",
                               "nachtkz (y/n)",
                               "istzeit",
                               "dauer",
                               "seitenok",
                               "nextzeit",
                               "errstat",
                               "sollrepc",
                               "istrepc",
                               "empftsi",
                               "empfnr",
                               "nettype (1 = fax)",
                               "res (hex, 0 = as is)",
                               "timeout",
                               "ready (y/n)",
                               "charge_unit",
                               "charge_value",
                               "gw_type",
                               "mailaddr",
                               "lineid_xmt",
                               "error_string",
                               "alphaid_src",
                               "userid_src",
                               "costunit_src",
                               "alphaid_xmt",
                               "costunit_xmt"};

void s_lines(int first, int fields, const char* prefix) {
    for (int i = 0; i < fields; i++)
        fprintf(stderr, "%8d : %s%s\n", first + i, prefix, S_LINES[i]);
}

[[noreturn]] void illegal(const char* message, int status) {
    fputs(message, stderr);
    exit(status);
}

} // namespace

void a_sende_p(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && is_help(argv[1]))) {
        fprintf(stderr, "usage: %s [-c]\n", argv[0]);
        fprintf(stderr, "  -c check for telex / fax format\n");
        fprintf(stderr, "  with stdin =\n");
        fprintf(stderr, "%8d : poolfaxid\n", 1);
        s_lines(2, 20, "s:");
        exit(35);
    }
    CLIENT* clnt = user_set(6);
    bool check = argc == 2 && strcmp(argv[1], "-c") == 0;
    a_sende_i rq{};
    unsigned long pool = 0;
    if (!frdline_lu(stdin, &pool) || !frd_a_s_rec(stdin, &rq.s))
        illegal("illegal input syntax!\n", 3);
    rq.poolfaxid = static_cast<int>(pool);
    put(rq.userid, user());
    if (check) {
        switch (AplInt_Put_A_a_sende_i(&rq, clnt)) {
        case 3:
            illegal("AplInt_Put_a_sende_i returned not ok !\n", 5);
        case 1:
            fprintf(stderr, "AplInt_Put_a_sende_i reports partly telex !\n");
            break;
        case 2:
            fprintf(stderr, "AplInt_Put_a_sende_i reports no ASCII !\n");
            break;
        default:
            fprintf(stderr, "AplInt_Put_a_sende_i reports o.k. !\n");
        }
        return;
    }
    int* r = a_ok(clnt, a_sende_1(&rq, clnt));
    if (*r == 0) illegal("a_sende returned not ok !\n", 4);
    printf("%lu\n", static_cast<unsigned long>(static_cast<unsigned>(*r)));
}

namespace {

void usage_a_send_new(const char* program) {
    fprintf(stderr, "\nusage: %s -s <selection>\n", program);
    fprintf(stderr, "  send a S record to Quorix server alpha which is read from stdin\n");
    fprintf(stderr, "  <selection> := 0 | 1 selects version of union a_send_new_i\n\n");
    for (int vers = 0; vers <= 1; vers++) {
        fprintf(stderr, "    =====================================================\n");
        fprintf(stderr, "    line : parameter for version %d\n", vers);
        fprintf(stderr, "%8d : poolfaxid\n", 1);
        int fields = vers == 0 ? 20 : 33;
        s_lines(2, fields, "");
        fprintf(stderr, "%8d : headline\n", fields + 2);
        fprintf(stderr, "%8d : tsi\n", fields + 3);
        fprintf(stderr, "%8d : cpi\n", fields + 4);
        fprintf(stderr, "%8d : pincode\n", fields + 5);
    }
}

} // namespace

void a_send_new_p(int argc, char** argv) {
    int selection = 32767, options = 0, c;
    while ((c = utGetopt(argc, argv, "?s:")) != -1) {
        options++;
        if (c == 's') {
            selection = atoi(optarg);
            continue;
        }
        usage_a_send_new(argv[0]);
        exit(35);
    }
    if (options > 0 && optind < argc) {
        fprintf(stderr, "Error: additional arguments\n");
        usage_a_send_new(argv[0]);
        exit(35);
    }
    CLIENT* clnt = user_set(10);
    a_send_new_i rq{};
    rq.vers = selection;
    // Only the two known selections read anything.
    if ((selection != 0 && selection != 1) || !frd_a_send_new_i(stdin, &rq))
        illegal("illegal input syntax!\n", 35);
    // The submitting user is the caller, whatever the record says.
    if (selection == 0)
        put(rq.a_send_new_i_u.v0.userid, user());
    else
        put(rq.a_send_new_i_u.v1.userid, user());
    a_send_new_o* r = a_ok(clnt, a_send_new_1(&rq, clnt));
    if (r->vers != 0) {
        fprintf(stderr, "a_send_new_p : answer of unknown selection %d\n", r->vers);
        exit(4);
    }
    if (int e = r->a_send_new_o_u.v0.retcode) {
        fprintf(stderr, "a_send_new_p : error code %d\n", e);
        exit(e);
    }
    printf("%lu\n", static_cast<unsigned long>(static_cast<unsigned>(r->a_send_new_o_u.v0.faxid)));
}

void a_cancel_s_p(int argc, char** argv) {
    if (argc != 2 || is_help(argv[1])) {
        fprintf(stderr, "usage: %s <faxid>\n", argv[0]);
        exit(35);
    }
    CLIENT* clnt = user_set(6);
    a_cancel_s_i rq{};
    put(rq.userid, user());
    rq.faxid = static_cast<int>(lu(argv[1]));
    if (!*a_ok(clnt, a_cancel_s_1(&rq, clnt))) illegal("cancel not possible!\n", 4);
}

void a_restart_s_p(int argc, char** argv) {
    if (argc != 2 || is_help(argv[1])) {
        fprintf(stderr, "usage: %s <faxid>\n", argv[0]);
        exit(35);
    }
    CLIENT* clnt = user_set(6);
    a_restart_s_i rq{};
    put(rq.userid, user());
    rq.faxid = static_cast<int>(lu(argv[1]));
    if (!*a_ok(clnt, a_restart_s_1(&rq, clnt))) illegal("restart not possible!\n", 3);
}

void a_cha_s_rec_p(int argc, char** argv) {
    if (argc != 1) {
        fprintf(stderr, "usage: %s\n", argv[0]);
        fprintf(stderr, "       change data base entries for outgoing documents\n");
        static const char* const fields[] = {"faxid",
                                             "prio",
                                             "comment",
                                             "sollzeit (dd.mm.jj hh:mm:ss)",
                                             "nachtkz (y/n)",
                                             "sollrepc",
                                             "res (hex, 0 = as is)"};
        for (int i = 0; i < 7; i++)
            fprintf(stderr, "         line %d : %s\n", i + 1, fields[i]);
        exit(35);
    }
    CLIENT* clnt = user_set(6);
    a_cha_s_rec_i rq{};
    unsigned long faxid = 0, res = 0;
    unsigned short prio = 0, repc = 0;
    long when = 0;
    char night = 0;
    bool ok = frdline_lu(stdin, &faxid) && frdline_hu(stdin, &prio) &&
              frdline_s(stdin, 30, rq.comment) && frdline_zeit(stdin, &when) &&
              frdline_c(stdin, &night) && frdline_hu(stdin, &repc) && frdline_lx(stdin, &res);
    if (!ok) illegal("illegal input syntax!\n", 3);
    rq.faxid = static_cast<int>(faxid);
    put(rq.userid, user());
    rq.prio = static_cast<short>(prio);
    rq.sollzeit = static_cast<int>(when);
    rq.nachtkz = char2jn(night);
    rq.sollrepc = static_cast<short>(repc);
    rq.res = static_cast<int>(res);
    bool_t* r = a_ok(clnt, a_cha_s_rec_1(&rq, clnt));
    if (!*r) illegal("a_cha_s_rec returned not ok!\n", 4);
    printf("%lu\n", static_cast<unsigned long>(*r));
}

namespace {

[[noreturn]] void usage_a_cha_s_rec_new(int, char** argv) {
    fprintf(stderr, "Usage:\n %s -s <selection> -n <sendAtNight> [options ..] <faxid>\n", argv[0]);
    static const char* const text[] = {
        "  -s 1                selection\n",
        "  -n y|n              send at night (required)\n",
        "  -c <comment>        at most 30 characters, empty = no change\n",
        "  -l <count>          limit of repetitions\n",
        "  -p <prio>           priority\n",
        "  -q <time>           requested time [dd.mm.yy] hh[:mm:ss]\n",
        "  -r <res>            0 as stored, 1 fine, 2 normal\n",
        "  -t <time>           timeout [dd.mm.yy] hh[:mm:ss]\n",
        "  a value of 0 leaves the field unchanged\n",
        nullptr};
    for (const char* const* l = text; *l; l++)
        fputs(*l, stderr);
    exit(35);
}

} // namespace

void a_cha_s_rec_new_p(int argc, char** argv) {
    a_cha_s_rec_new_i rq{};
    rq.vers = 1;
    a_cha_s_rec_i_v1& v = rq.a_cha_s_rec_new_i_u.v1;
    int selection = 32767, c;
    bool night_given = false;
    while ((c = utGetopt(argc, argv, "c:l:n:p:q:r:s:t:?")) != -1) {
        long t = 0;
        switch (c) {
        case 'c':
            put(v.comment, optarg);
            break;
        case 'l':
            v.sollrepc = static_cast<short>(atoi(optarg));
            break;
        case 'n':
            v.nachtkz = char2jn(optarg[0]);
            night_given = true;
            break;
        case 'p':
            v.prio = static_cast<short>(atoi(optarg));
            break;
        case 'q':
            if (!str2zeit(optarg, &t)) usage_a_cha_s_rec_new(argc, argv);
            v.sollzeit = static_cast<int>(t);
            break;
        case 'r':
            v.res = static_cast<int>(atol(optarg));
            break;
        case 's':
            selection = atoi(optarg);
            break;
        case 't':
            if (!str2zeit(optarg, &t)) usage_a_cha_s_rec_new(argc, argv);
            v.timeout = static_cast<int>(t);
            break;
        default:
            usage_a_cha_s_rec_new(argc, argv);
        }
    }
    if (!night_given) usage_a_cha_s_rec_new(argc, argv);
    if (selection != 1) a_chkMaxRpcSelection(argc, argv, selection, usage_a_cha_s_rec_new);
    if (optind >= argc) usage_a_cha_s_rec_new(argc, argv);
    v.faxid = static_cast<int>(atol(argv[optind]));
    CLIENT* clnt = user_set(11);
    put(v.userid, user());
    a_errcode(argv[0], clnt, a_cha_s_rec_new_1(&rq, clnt));
}

void a_get_sjob_ll_p(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && is_help(argv[1]))) {
        fprintf(stderr, "usage: %s [<delimiter>]\n", argv[0]);
        static const char* const text[] = {
            "    line 1 : 0      (for version 0)\n",
            "    line 2 : nettype\n",
            "    line 3 : count\n",
            "    line 4 : request type (1 driver, 2 routing, 3 gateway)\n",
            "    line 5 : action set (2 scan, 4 print, 8 send normal,"
            " 16 send fine, 32 devad command)\n",
            "    line 6 : lineid\n",
            nullptr};
        for (const char* const* l = text; *l; l++)
            fputs(*l, stderr);
        exit(35);
    }
    const char* d = argc == 2 ? argv[1] : " ";
    a_get_sendjob_ll_i rq{};
    if (!frd_a_get_sendjob_ll_i(stdin, &rq)) illegal("illegal input syntax !\n", 35);
    CLIENT* clnt = plain_set(10);
    a_get_sendjob_ll_o* r = a_ok(clnt, a_get_sendjob_ll_1(&rq, clnt));
    print_sendjob_ll(r, d, argv[0]);
}
