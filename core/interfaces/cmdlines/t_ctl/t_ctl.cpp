// t_ctl: one command per theta procedure.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "base/timetext.h"
#include "cmdsel.h"
#include "stdenv/envfile.h"
#include "t_common.h"

using tctl::cut;
using tctl::is_help;
using tctl::theta;
using tctl::usage;

namespace {

const char* const flag_usage[] = {"usage : %s group flagid\n", "    group  : group name (str10)\n",
                                  "    flagid : decimal number\n", nullptr};
const char* const hwfeat_usage[] = {"usage : %s lineid hwfeat\n",
                                    "    hwfeat as hexadecimal number\n", nullptr};

[[noreturn]] void fail(const char* text, int status) {
    std::fputs(text, stderr);
    std::exit(status);
}

// clnt_perror adds the reason that the RPC library keeps in the handle for its latest call, so no
// other call on clnt may come between the failure and this.
[[noreturn]] void rpc_failed(CLIENT* clnt, const char* text, int status) {
    clnt_perror(clnt, text);
    std::exit(status);
}

// The caller picks the exit code for an unreachable theta, and the codes differ by command: 2
// means no handle in t_del_flag_p but a failed call in t_get_fl_ll_p.
CLIENT* theta_or(int status) {
    CLIENT* clnt = theta();
    if (clnt == nullptr) std::exit(status);
    return clnt;
}

// Takes the leading hexadecimal digits, with or without 0x, and ignores what follows, so "1fz"
// gives 0x1f. Text without such a start gives 0, not an error.
unsigned long hex(const char* text) {
    unsigned long v = 0;
    if (std::sscanf(text, "%lx", &v) != 1) v = 0;
    return v;
}

// Group and id of the flag commands; an id that is no number ends with 4.
void flag_key(int argc, char** argv, const char* name, str10 group, long* id) {
    if (argc != 3 || is_help(argc, argv)) usage(argv[0], flag_usage);
    cut(group, argv[1], 10);
    char extra;
    // The %c is there to catch trailing text: "7" converts one item and passes, "7x" converts two
    // and "x" none, and both of these end with exit code 4.
    if (std::sscanf(argv[2], "%ld%c", id, &extra) != 1) {
        std::fprintf(stderr, "%s : illegal ID\n", name);
        std::exit(4);
    }
}

// The column widths are minimums. A time such as 01.02.03 12:00:00 takes 17 characters and pushes
// the text to the right. A flag stored without a message has a line feed as its text and so is
// followed by an empty line.
void print_flag(const t_flag& f) {
    char when[32];
    ZeitString(f.time, when);
    std::printf("%-10s %10lu %-14s %s\n", f.group, static_cast<unsigned long>(f.id), when, f.text);
}

} // namespace

void t_del_flag_p(int argc, char** argv) {
    t_flag f{};
    long id = 0;
    flag_key(argc, argv, "t_del_flag", f.group, &id);
    f.id = static_cast<int>(id);
    CLIENT* clnt = theta_or(2);
    bool_t* ok = t_del_flag_1(&f, clnt);
    // A null pointer means that the call itself failed (exit 3). A false value is theta's own
    // answer that it has no such flag (exit 5).
    if (ok == nullptr) rpc_failed(clnt, "t_del_flag : error in RPC call!\n", 3);
    if (!*ok) fail("t_del_flag : unknown flag!\n", 5);
}

void t_exit_p(int argc, char** argv) {
    if (argc > 1) {
        const char* const text[] = {"usage : %s\n", nullptr};
        usage(argv[0], text);
    }
    CLIENT* clnt = theta_or(2);
    t_exit_1(nullptr, clnt);
    // Tells only that the call was made. The result is not looked at, so this text appears with or
    // without an answer from theta.
    std::fprintf(stderr, "t_exit_1 called\n");
}

void t_get_fl_ll_p(int argc, char** argv) {
    const char* const text[] = {"usage : %s  group\n", "  output to stdout\n", nullptr};
    if (argc != 2 || is_help(argc, argv)) usage(argv[0], text);
    str10 group;
    cut(group, argv[1], 10);
    CLIENT* clnt = theta_or(3);
    t_get_flag_ll_o* r = t_get_flag_ll_1(group, clnt);
    if (r == nullptr) rpc_failed(clnt, "t_get_flag_ll : error in RPC call!\n", 2);
    // The number is the count field of the answer, not a tally of the list printed below it.
    std::printf("%lu flags set!\n", static_cast<unsigned long>(r->count));
    for (t_flag_ll* e = r->list; e; e = e->next)
        print_flag(e->flag);
}

void t_get_flag_p(int argc, char** argv) {
    t_get_flag_i in{};
    long id = 0;
    flag_key(argc, argv, "t_get_flag", in.group, &id);
    in.id = static_cast<int>(id);
    CLIENT* clnt = theta_or(2);
    t_flag* f = t_get_flag_1(&in, clnt);
    if (f == nullptr) rpc_failed(clnt, "t_get_flag : error in RPC call!\n", 3);
    print_flag(*f);
    // An id of 0 in the answer stands for "not found". The line is printed before the test, so
    // output appears even when the exit code is 5.
    if (f->id == 0) std::exit(5);
}

void t_get_frei_p(int argc, char** argv) {
    const char* const text[] = {"usage : %s  hwfeat\n", "    hwfeat as hexadecimal number\n",
                                "  output to stdout\n", nullptr};
    if (argc != 2 || is_help(argc, argv)) usage(argv[0], text);
    // Only the bit pattern matters: on a host with 64-bit long, ffffffff is narrowed to the int
    // -1, which has the same 32 bits set.
    int bits = static_cast<int>(hex(argv[1]));
    CLIENT* clnt = theta_or(3);
    t_get_frei_o* r = t_get_frei_1(&bits, clnt);
    if (r == nullptr) rpc_failed(clnt, "t_get_frei : error in RPC call!\n", 2);
    for (str10_ll* e = r->list; e; e = e->next)
        std::printf("%s\n", e->id);
}

void t_get_kzg_p(int argc, char** argv) {
    const char* const text[] = {"usage: %s [ <update period> ]\n", "  output to stdout\n", nullptr};
    if (is_help(argc, argv)) usage(argv[0], text);
    int period = 0;
    if (argc > 1 && std::sscanf(argv[1], "%d", &period) != 1) period = 0;
    CLIENT* clnt = theta_or(1);
    int position = 0;
    for (;;) {
        t_get_kzg_o* r = t_get_kzg_1(&position, clnt);
        if (r == nullptr) rpc_failed(clnt, "t_get_kzg_1 : error in RPC call!\n", 2);
        // Each round asks from where the former answer ended. With no period, or one of 0 or less,
        // the first round also prints the range and returns; otherwise the loop runs until a call
        // fails or the process is ended.
        position = r->next;
        for (text_ll* l = r->list; l; l = l->next)
            std::printf("%s\n", l->text);
        std::fflush(stdout);
        if (period <= 0) {
            std::printf("first = %ld, next = %ld\n", static_cast<long>(r->first),
                        static_cast<long>(r->next));
            return;
        }
        sleep(static_cast<unsigned>(period));
    }
}

void t_get_scan_p(int argc, char** argv) {
    const char* const text[] = {"usage : %s <lineid> [ <delimiter> ]\n", "  output to stdout\n",
                                nullptr};
    if (argc < 2 || argc > 3 || is_help(argc, argv)) usage(argv[0], text);
    str10 line{};
    // Reads one word of at most 10 characters, skipping leading blanks. An argument of blanks
    // alone converts nothing, and line then keeps the empty string from its initialiser.
    std::sscanf(argv[1], "%10s", line);
    const char* d = argc == 3 ? argv[2] : "\n";
    CLIENT* clnt = theta_or(2);
    t_get_scan_o* r = t_get_scan_1(line, clnt);
    if (r == nullptr) rpc_failed(clnt, "t_get_scan : error in RPC call !\n", 2);
    // An empty lineid in the answer marks a missing entry, so it is tested before a field is
    // printed.
    if (r->lineid[0] == '\0') fail("t_get_scan : entry not found!\n", 3);
    // The cast through unsigned keeps a negative arg at 8 digits: -1 prints as ffffffff, where a
    // direct cast to a 64-bit long would extend the sign to 16 digits.
    std::printf("%-35s%s%-10s%s%8lx%s%-30s\n", r->host, d, r->lineid, d,
                static_cast<unsigned long>(static_cast<unsigned>(r->arg)), d, r->text);
}

void t_get_trstat_p(int argc, char** argv) {
    const char* const text[] = {"usage : %s lineid\n", "    hwfeat as hexadecimal number\n",
                                nullptr};
    if (argc != 2 || is_help(argc, argv)) usage(argv[0], text);
    str10 line;
    cut(line, argv[1], 10);
    CLIENT* clnt = theta_or(2);
    t_status* s = t_get_trstat_1(line, clnt);
    if (s == nullptr) rpc_failed(clnt, "t_get_trstat : error in RPC call!\n", 3);
    // Ten columns and a line feed, 11 characters in all for a 32-bit value, however small it is.
    std::printf("%10lx\n", static_cast<unsigned long>(*s));
}

// The answer of t_put_flag_1 carries nothing; a call without one fails.
void t_put_flag_p(int argc, char** argv) {
    const char* const text[] = {
        "usage : %s group flagid time [ msg ]\n", "    group  : group name (str10)\n",
        "    flagid : decimal number\n",          "    time   : [dd.mm.yy] hh [ :mm [ :ss ]]]\n",
        "    msg    : message text (str80)\n",    nullptr};
    if (argc < 4 || argc > 5 || is_help(argc, argv)) usage(argv[0], text);
    t_flag f{};
    cut(f.group, argv[1], 10);
    long id = 0;
    // An id that is no number is taken as 0 here, whereas flag_key ends the program for it.
    if (std::sscanf(argv[2], "%ld", &id) != 1) id = 0;
    f.id = static_cast<int>(id);
    long when = 0;
    // The time is checked before theta is contacted, so a bad one stores nothing.
    if (!str2zeit(argv[3], &when)) fail("illegal time!\n", 5);
    f.time = static_cast<int>(when);
    // Without a message the stored text is a single line feed, not an empty string.
    cut(f.text, argc == 5 ? argv[4] : "\n", 80);
    CLIENT* clnt = theta_or(2);
    if (t_put_flag_1(&f, clnt) == nullptr) rpc_failed(clnt, "t_put_flag : error in RPC call!\n", 3);
}

void t_put_scan_p(int argc, char** argv) {
    const char* const text[] = {"usage : %s\n",
                                "  with stdin =\n",
                                "    line  1 : lineid\n",
                                "    line  2 : alphaid\n",
                                "    line  3 : userid\n",
                                "    line  4 : res   (hex)\n",
                                "    line  5 : comment\n",
                                nullptr};
    if (argc > 1) usage(argv[0], text);
    t_put_scan_i in{};
    unsigned long res = 0;
    // The || chain reads the lines strictly in order and stops at the first that is missing or
    // malformed, before theta is contacted. The alphaid of the usage text goes into host and the
    // userid into device. Input of "L1" and "host" alone fails at the third read.
    if (frdline_s(stdin, 10, in.lineid) != 1 || frdline_s(stdin, 35, in.host) != 1 ||
        frdline_s(stdin, 10, in.device) != 1 || !frdline_lx(stdin, &res) ||
        frdline_s(stdin, 30, in.text) != 1)
        fail("illegal input syntax!\n", 2);
    in.arg = static_cast<int>(res);
    CLIENT* clnt = theta_or(3);
    bool_t* ok = t_put_scan_1(&in, clnt);
    if (ok == nullptr) rpc_failed(clnt, "t_put_scan_1 : error in RPC call!\n", 4);
    // A refusal and a failed call both end with 4 here; only the message tells them apart.
    if (!*ok) fail("t_put_scan_1 : not ok\n", 4);
}

void t_put_trstat_p(int argc, char** argv) {
    if (argc != 3 || is_help(argc, argv)) usage(argv[0], hwfeat_usage);
    t_put_trstat_i in{};
    cut(in.lineid, argv[1], 10);
    // The status is a set of bits given in hexadecimal: "1f" sets the lowest five.
    in.status = static_cast<t_status>(hex(argv[2]));
    CLIENT* clnt = theta_or(2);
    bool_t* ok = t_put_trstat_1(&in, clnt);
    if (ok == nullptr) rpc_failed(clnt, "t_put_trstat : error in RPC call!\n", 3);
    // Reached when theta answered but did not accept the report, as it may for a line that it did
    // not start.
    if (!*ok) fail("t_put_trstat : not ok\n", 4);
}

void t_reserve_p(int argc, char** argv) {
    if (argc != 3 || is_help(argc, argv)) usage(argv[0], hwfeat_usage);
    t_reserve_i in{};
    cut(in.lineid, argv[1], 10);
    in.arg = static_cast<int>(hex(argv[2]));
    CLIENT* clnt = theta_or(2);
    bool_t* ok = t_reserve_1(&in, clnt);
    if (ok == nullptr) rpc_failed(clnt, "t_reserve : error in RPC call!\n", 3);
    // As in t_put_trstat_p, 3 stands for a failed call and 4 for a request that theta turned down.
    if (!*ok) fail("t_reserve : not ok\n", 4);
}

void t_shutdown_p(int argc, char** argv) {
    if (argc > 1) {
        const char* const text[] = {"usage : %s\n", "    request theta server shutdown\n", nullptr};
        usage(argv[0], text);
    }
    CLIENT* clnt = theta_or(1);
    t_shutdown_1(nullptr, clnt);
    // As in t_exit_p, this reports the request and not its outcome.
    std::fprintf(stderr, "t_shutdown called\n");
}

void t_write_log_p(int argc, char** argv) {
    const char* const text[] = {"usage : %s y/n\n",
                                "        activate and deactivate server log file\n", nullptr};
    if (argc != 2 || is_help(argc, argv)) usage(argv[0], text);
    // Only the first character of the argument is looked at.
    bool_t on = char2jn(argv[1][0]) ? TRUE : FALSE;
    CLIENT* clnt = theta_or(1);
    t_write_log_1(&on, clnt);
}

namespace {

// A command can be run under its full name, as t_put_flag, or as a word after t_ctl without the
// prefix, as in "t_ctl put_flag". In the second case the function gets the word as argv[0], so its
// argument counts and usage text are the same for both.
const utCmdEntry commands[] = {
    {"t_del_flag", t_del_flag_p},     {"t_exit", t_exit_p},
    {"t_get_fl_ll", t_get_fl_ll_p},   {"t_get_flag", t_get_flag_p},
    {"t_get_frei", t_get_frei_p},     {"t_get_kzg", t_get_kzg_p},
    {"t_get_scan", t_get_scan_p},     {"t_get_trstat", t_get_trstat_p},
    {"t_put_flag", t_put_flag_p},     {"t_put_scan", t_put_scan_p},
    {"t_put_trstat", t_put_trstat_p}, {"t_reserve", t_reserve_p},
    {"t_shutdown", t_shutdown_p},     {"t_write_log", t_write_log_p},
};

} // namespace

int main(int argc, char** argv) {
    // The count comes from the array itself, so a new command needs only its row in the table.
    utCmdTable table{commands, static_cast<int16_t>(sizeof commands / sizeof commands[0]), nullptr,
                     nullptr};
    SetStdEnv(argc, argv);
    utSelectCmd(&table, argc, argv);
}
