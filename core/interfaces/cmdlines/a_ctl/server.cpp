// Server commands: stop, run level, job-list dump, reload, the log, boards,
// configuration values, numbers and times, text translation, and the lines
// and printers alpha relays.
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "a_ctl.h"
#include "base/timetext.h"
#include "clients/omega_text.h"
#include "proto/alpha_clnt.h"

using namespace actl;

namespace {

bool help_first(int argc, char** argv) {
    return argc > 1 && is_help(argv[1]);
}
// "-?" alone is the usage; the commands that take any arguments.
bool help_alone(int argc, char** argv) {
    return argc == 2 && is_help(argv[1]);
}

[[noreturn]] void fail(const char* text, int status) {
    fputs(text, stderr);
    exit(status);
}

const char* delim_at(int argc, char** argv, int fixed, const char* dflt) {
    return argc > fixed ? argv[fixed] : dflt;
}

const char* const BOARD_LINES[] = {
    "    <color> : (0=red, ..)\n", "       <lang> : like LANGUAGE_IDENTIFIER\n",
    "  <oldchange> : get only if last change later then oldchange\n"};

void print_board(const a_get_board_o* r) {
    char t[ZEIT_LEN];
    for (const a_board_entry* e = r->list; e; e = e->next)
        printf("%-10s %s %s\n", e->id, ZeitString(e->time, t), e->msg);
    printf("last change : %s\n", ZeitString(r->lastchange, t));
}

const char* const RULE = "-----------------------------------------------------\n";

void lines_with_rule(const o_faxl_ll* list) {
    for (; list; list = list->next) {
        fprint_o_faxl(stdout, &list->rec, "\n");
        fputs(RULE, stdout);
    }
}

} // namespace

void a_exit_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s\n", "       stop alpha server\n", nullptr};
    if (help_alone(argc, argv)) usage(argv[0], u);
    CLIENT* clnt = plain_set(6);
    a_ok(clnt, a_exit_1(nullptr, clnt));
    fputs("a_exit_1 called\n", stdout);
}

void a_init_p(int argc, char** argv) {
    static const char* const u[] = {
        "usage: %s <version> <runlevel> <graceperiod>\n",
        "       <runlevel> : 1 = unconditional shutdown\n",
        "                    2 = shutdown, but wait for current send jobs\n",
        "                    3 = maintenance mode with inactive dispatcher\n",
        "                    4 = dispatcher active, login only for faxadm\n",
        "                    5 = normal operation\n",
        "       <graceperiod> = time (s) before actual runlevel change\n",
        nullptr};
    if (argc != 4) usage(argv[0], u);
    unsigned long version = lu(argv[1]);
    if (version != 0) {
        fprintf(stderr, "illegal version %d!\n", static_cast<int>(version));
        exit(23);
    }
    CLIENT* clnt = plain_set(11);
    a_init_i rq{};
    rq.vers = 0;
    rq.a_init_i_u.v0.runlevel = static_cast<short>(hu(argv[2]));
    rq.a_init_i_u.v0.graceperiod = static_cast<int>(lu(argv[3]));
    short s = *a_ok(clnt, a_init_1(&rq, clnt));
    if (s != 0) {
        fprintf(stderr, "a_init_p : error code %d\n", s);
        exit(s);
    }
    fputs("ok\n", stderr);
}

void a_dump_job_list_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s [maxlines]\n",
                                    "       dumps job list to FAXROOT/alpha/dump_job_list\n",
                                    "       maxlines defaults to 100.000\n", nullptr};
    if (help_alone(argc, argv)) usage(argv[0], u);
    int lines = argc == 2 ? static_cast<int>(atol(argv[1])) : 0;
    if (lines == 0) lines = 100000;
    CLIENT* clnt = plain_set(12);
    a_ok(clnt, a_dump_job_list_1(&lines, clnt));
    fputs("a_dump_job_list_1 called\n", stdout);
}

void a_reload_srvconf_p(int argc, char** argv) {
    static const char* const u[] = {"usage : %s\n", "reload Alpha server configuration\n", nullptr};
    if (argc != 1) usage(argv[0], u);
    CLIENT* clnt = plain_set(8);
    a_ok(clnt, a_reload_srvconf_1(nullptr, clnt));
}

void a_write_log_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s y/n\n",
                                    "       activate and deactivate server log file\n", nullptr};
    if (argc != 2 || is_help(argv[1])) usage(argv[0], u);
    CLIENT* clnt = plain_set(10);
    bool_t on = char2jn(argv[1][0]) ? 1 : 0;
    short s = *a_ok(clnt, a_write_log_1(&on, clnt));
    if (s != 0) {
        fprintf(stderr, "a_write_log_p : error code %d\n", s);
        exit(s);
    }
}

void a_a_log_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <text>\n", nullptr};
    if (argc != 2 || is_help(argv[1])) usage(argv[0], u);
    // At most 78 characters and the terminating zero.
    char text[79];
    my_strncpy(text, argv[1], 78);
    zeile line{};
    line.zeile_len = static_cast<u_int>(strlen(text) + 1);
    line.zeile_val = text;
    CLIENT* clnt = plain_set(6);
    if (!*a_ok(clnt, a_a_log_1(&line, clnt))) fail("a_a_log returned error!\n", 4);
}

void a_get_kzg_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s [ <period> ]\n",
                                    "       show last entries of alpha server log\n", nullptr};
    if (help_alone(argc, argv)) usage(argv[0], u);
    int period = 0;
    if (argc == 2 && sscanf(argv[1], "%d", &period) != 1) period = 0;
    CLIENT* clnt = plain_set(6);
    int pos = 0;
    for (;;) {
        a_get_kzg_o* r = a_ok(clnt, a_get_kzg_1(&pos, clnt));
        for (const text_ll* l = r->lines; l; l = l->next)
            printf("%.*s\n", static_cast<int>(strnlen(l->text, sizeof l->text)), l->text);
        fflush(stdout);
        long first = r->first, next = r->end;
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_kzg_o), reinterpret_cast<char*>(r));
        if (period == 0) {
            printf("first = %ld, next = %ld\n", first, next);
            return;
        }
        pos = static_cast<int>(next);
        sleep(static_cast<unsigned>(period));
    }
}

void a_get_board_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <color>\n", BOARD_LINES[0], nullptr};
    if (argc != 2 || is_help(argv[1])) usage(argv[0], u);
    unsigned short color = 0;
    if (sscanf(argv[1], "%hu", &color) != 1) fail("syntax error in the input!\n", 3);
    CLIENT* clnt = plain_set(6);
    short c = static_cast<short>(color);
    print_board(a_ok(clnt, a_get_board_1(&c, clnt)));
}

void a_get_boardl_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <color> <lang> [ <oldchange> ]\n", BOARD_LINES[0],
                                    BOARD_LINES[1], BOARD_LINES[2], nullptr};
    if (argc < 3 || argc > 4 || help_first(argc, argv)) usage(argv[0], u);
    unsigned short color = 0;
    long old = 0;
    if (sscanf(argv[1], "%hu", &color) != 1 || (argc == 4 && !str2zeit(argv[3], &old)))
        fail("syntax error in the input!\n", 3);
    CLIENT* clnt = plain_set(6);
    a_get_boardl_i rq{};
    rq.color = static_cast<short>(color);
    rq.oldchange = static_cast<int>(old);
    put(rq.lang, argv[2]);
    print_board(a_ok(clnt, a_get_boardl_1(&rq, clnt)));
}

void a_put_board_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <boardnr> <Id> [ <msg> ]\n", BOARD_LINES[0],
                                    nullptr};
    if (argc < 3 || argc > 4 || help_first(argc, argv)) usage(argv[0], u);
    unsigned short board = 0;
    if (sscanf(argv[1], "%hu", &board) != 1) fail("syntax error in the input !\n", 3);
    CLIENT* clnt = plain_set(6);
    a_put_board_i rq{};
    rq.color = static_cast<short>(board);
    put(rq.id, argv[2]);
    put(rq.msg, argc == 4 ? argv[3] : "");
    if (!*a_ok(clnt, a_put_board_1(&rq, clnt))) fail("a_put_board returned : not ok !\n", 5);
}

void a_get_compat_p(int argc, char** argv) {
    static const char* const u[] = {
        "usage: %s\n", "       stdout: low high        (RPC Compatibility Level)\n", nullptr};
    if (argc != 1) usage(argv[0], u);
    CLIENT* clnt = plain_set(6);
    compat_o* r = a_ok(clnt, a_get_compat_1(nullptr, clnt));
    printf("%lu %lu\n", static_cast<unsigned long>(r->low), static_cast<unsigned long>(r->high));
}

void a_get_config_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <name> <rq_type>\n", " with: <rq_type>\n",
                                    "         0    : cached\n",     "         1    : uncached\n",
                                    "         2    : immediate\n",  nullptr};
    if (argc != 3) usage(argv[0], u);
    unsigned short type = 0;
    if (sscanf(argv[2], "%hu", &type) != 1) {
        fprintf(stderr, "illegal rq_type : %s\n", argv[2]);
        exit(24);
    }
    CLIENT* clnt = plain_set(6);
    char name[11], value[81];
    my_strncpy(name, argv[1], 10);
    int c = a_get_config_lib(clnt, name, type, value);
    if (c != 0) {
        fprintf(stderr, "a_get_config_p : error code %d\n", c);
        exit(c);
    }
    printf("%s\n", value);
}

void a_get_jetzt_p(int argc, char** argv) {
    static const char* const u[] = {
        "usage: %s\n", "       output to stdout, UNIX internal time format\n", nullptr};
    if (argc != 1) usage(argv[0], u);
    CLIENT* clnt = plain_set(6);
    printf("%lu\n", static_cast<unsigned long>(
                        static_cast<unsigned int>(*a_ok(clnt, a_get_jetzt_1(nullptr, clnt)))));
}

void a_get_nue_nr_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s\n", nullptr};
    if (argc != 1) usage(argv[0], u);
    CLIENT* clnt = plain_set(10);
    printf("%ld\n", static_cast<long>(a_ok(clnt, a_get_nue_nr_1(nullptr, clnt))->nr));
}

void a_get_tzenv_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s\n", nullptr};
    if (argc != 1) usage(argv[0], u);
    CLIENT* clnt = plain_set(6);
    a_get_tzenv_o* r = a_ok(clnt, a_get_tzenv_1(nullptr, clnt));
    printf("timezone : %ld\n", static_cast<long>(r->timezone));
    printf("daylight : %d\n", r->daylight);
    printf("tzname   : %.80s,%.80s\n", r->tzinfo[0], r->tzinfo[1]);
    printf("$TZ      : %.80s\n", r->tzinfo[2]);
}

void a_str2zeit_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <Zeit_String>\n", nullptr};
    if (argc != 2 || is_help(argv[1])) usage(argv[0], u);
    CLIENT* clnt = plain_set(6);
    char text[21];
    my_strncpy(text, argv[1], 20);
    int t = *a_ok(clnt, a_str2zeit_1(text, clnt));
    if (t == -1) fail("a_str2zeit returned error!\n", 4);
    printf("%lu\n", static_cast<unsigned long>(static_cast<unsigned int>(t)));
}

void a_zeitstring_p(int argc, char** argv) {
    if (argc != 2 || is_help(argv[1])) {
        fprintf(stderr, "usage: %s <time>      (Unix internal format)\n", argv[0]);
        fprintf(stderr, "  or : %s -z   (stdin : dd.mm.jj hh:mm:ss)   ->alpha->Zeitstring\n",
                argv[0]);
        fprintf(stderr, "  or : %s -Z   (stdin : dd.mm.jj hh:mm:ss)   -> Unixinternzeit\n",
                argv[0]);
        exit(35);
    }
    long t = 0;
    if (strcmp(argv[1], "-z") == 0 || strcmp(argv[1], "-Z") == 0) {
        if (!frdline_zeit(stdin, &t)) fail("invalid time string given\n", 3);
        if (argv[1][1] == 'Z') {
            printf("%lu\n", static_cast<unsigned long>(t));
            return;
        }
    } else {
        t = static_cast<long>(lu(argv[1]));
    }
    CLIENT* clnt = plain_set(6);
    int rq = static_cast<int>(t);
    char* r = a_zeitstring_1(&rq, clnt);
    r = a_ok(clnt, r);
    if (!r[0]) fail("a_zeitstring returned error!\n", 5);
    printf("%s\n", r);
}

void a_tra_str_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <lang> <text>\n",
                                    "       <lang> : wie LANGUAGE_IDENTIFIER\n", nullptr};
    if (argc != 3) usage(argv[0], u);
    CLIENT* clnt = plain_set(6);
    a_tra_str_i rq{};
    put(rq.lang, argv[1]);
    rq.text.opaque_string_len = static_cast<u_int>(strlen(argv[2]) + 1);
    rq.text.opaque_string_val = argv[2];
    opaque_string* r = a_ok(clnt, a_tra_str_1(&rq, clnt));
    int n = static_cast<int>(
        r->opaque_string_val ? strnlen(r->opaque_string_val, r->opaque_string_len) : 0);
    printf("%.*s\n", n, r->opaque_string_val ? r->opaque_string_val : "");
}

void a_get_faxl_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <lineid> [ <delimiter> ]\n",
                                    "       get information about device configuration\n", nullptr};
    if (argc < 2 || argc > 3 || help_first(argc, argv)) usage(argv[0], u);
    CLIENT* clnt = plain_set(6);
    str10 id;
    word(id, argv[1]);
    o_faxl* r = a_ok(clnt, a_get_faxl_1(id, clnt));
    if (!r->lineid[0]) fail("a_get_faxl : entry not found!\n", 4);
    fprint_o_faxl(stdout, r, delim_at(argc, argv, 2, "\n"));
}

void a_get_fre_ll_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s [ <hwfeat> ]\n", nullptr};
    if (argc > 2 || help_first(argc, argv)) usage(argv[0], u);
    CLIENT* clnt = plain_set(6);
    int hw = static_cast<int>(argc == 2 ? lx(argv[1]) : 0);
    lines_with_rule(a_ok(clnt, a_get_frei_ll_1(&hw, clnt))->list);
}

void a_get_fxl_ll_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s [ <hwfeat> ] [-u]\n",
                                    "       -u output only lineid, comment\n", nullptr};
    if (argc > 3 || help_first(argc, argv)) usage(argv[0], u);
    bool short_form = false;
    unsigned long hw = 0;
    if (argc == 3) {
        hw = lx(argv[1]);
        short_form = strcmp(argv[2], "-u") == 0;
    } else if (argc == 2) {
        short_form = strcmp(argv[1], "-u") == 0;
        if (!short_form) hw = lx(argv[1]);
    }
    CLIENT* clnt = plain_set(6);
    int rq = static_cast<int>(hw);
    a_get_faxl_ll_o* r = a_ok(clnt, a_get_faxl_ll_1(&rq, clnt));
    if (!short_form) return lines_with_rule(r->list);
    for (const o_faxl_ll* l = r->list; l; l = l->next)
        print_o_faxl_sh(&l->rec, " ");
}

void a_get_pr_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <printid> [ <delimiter> ]\n", nullptr};
    if (argc < 2 || argc > 3 || help_first(argc, argv)) usage(argv[0], u);
    CLIENT* clnt = plain_set(6);
    str10 id;
    word(id, argv[1]);
    o_printer* r = a_ok(clnt, a_get_printer_1(id, clnt));
    if (!r->printid[0]) fail("a_get_printer_1 : entry not found!\n", 4);
    fprint_o_printer(stdout, r, delim_at(argc, argv, 2, "\n"));
}

namespace {

void printers(CLIENT* clnt, o_get_printer_llb_i* rq, const char* delim) {
    a_get_printer_llb_o* r = a_ok(clnt, a_get_printer_llb_1(rq, clnt));
    for (const o_printer_ll* p = r->list; p; p = p->next)
        fprint_o_printer(stdout, &p->rec, delim);
}

} // namespace

void a_get_pr_ll_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s [ <delimiter> ]\n", nullptr};
    if (argc > 2 || help_first(argc, argv)) usage(argv[0], u);
    CLIENT* clnt = plain_set(8);
    o_get_printer_llb_i rq{};
    rq.count = INT_MAX;
    printers(clnt, &rq, delim_at(argc, argv, 1, " "));
}

void a_get_pr_llb_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <startpos> <count> [ <delimiter> ]\n", nullptr};
    if (argc < 3 || argc > 4 || help_first(argc, argv)) usage(argv[0], u);
    CLIENT* clnt = plain_set(8);
    o_get_printer_llb_i rq{};
    put(rq.startpos, argv[1]);
    rq.count = static_cast<int>(lu(argv[2]));
    printers(clnt, &rq, delim_at(argc, argv, 3, " "));
}
