// t_ctl_spec: send jobs for a line from a request on standard input, and a
// group of flags announced by a "news" flag.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/rpcsettings.h"
#include "cmdsel.h"
#include "proto/alpha_text.h"
#include "proto/nue.h"
#include "sendjobs.h"
#include "stdenv/envfile.h"
#include "t_common.h"

using tctl::cut;
using tctl::is_help;
using tctl::usage;

namespace {

// One handle serves the whole run. It is made on first use, so wrong arguments or a malformed
// request end the program without a connection, and the flags of one t_set_new_p run share it.
CLIENT* theta_clnt = nullptr;

CLIENT* theta() {
    if (theta_clnt == nullptr) theta_clnt = tctl::theta();
    if (theta_clnt == nullptr) std::exit(18);
    return theta_clnt;
}

[[noreturn]] void rpc_failed() {
    std::fputs("error in RPC call!\n", stderr);
    std::exit(18);
}

void put_flag(const char* group, long id, const char* text) {
    // The time is not set and stays 0.
    t_flag f{};
    cut(f.group, group, 10);
    f.id = static_cast<int>(id);
    cut(f.text, text, 80);
    if (t_put_flag_1(&f, theta()) == nullptr) rpc_failed();
}

} // namespace

void t_get_sjob_ll_p(int argc, char** argv) {
    const char* const text[] = {
        "usage: %s [<delimiter>]\n",
        "  with stdin =\n",
        "    line 1 : 0      (for version 0)\n",
        "    line 2 : nettype\n",
        "    line 3 : count\n",
        "    line 4 : request (request type: 1=driver, 2=routing, 3=gateway)\n",
        "    line 5 : action (driver action set: 2=scan, 4=print, 8=send normal,\n",
        "                                        16=send fine, 32=devad command)\n",
        "    line 6 : lineid\n",
        nullptr};
    if (argc > 2 || is_help(argc, argv)) usage(argv[0], text);
    const char* d = argc == 2 ? argv[1] : " ";
    a_get_sendjob_ll_i rq{};
    if (!frd_a_get_sendjob_ll_i(stdin, &rq)) {
        std::fputs("illegal input syntax !\n", stderr);
        std::exit(35);
    }
    a_get_sendjob_ll_o* r = t_get_sendjob_ll_1(&rq, theta());
    if (r == nullptr) rpc_failed();
    print_sendjob_ll(r, d);
}

void t_set_new_p(int argc, char** argv) {
    const char* const text[] = {"usage : %s <group> <id> <message> [<id> <message> ....]\n",
                                nullptr};
    if (argc < 4) usage(argv[0], text);
    const char* group = argv[1];
    unsigned long mask = 0;
    // Ids and messages go in pairs. The test on i + 1 keeps argv[i + 1] inside the arguments, so a
    // last id without a message is not sent.
    for (int i = 2; i + 1 < argc; i += 2) {
        const char* id_text = argv[i];
        long id = 0;
        if (std::strlen(id_text) > 2) {
            std::fprintf(stderr, "error : <id> = '%s'\n", id_text);
            std::exit(3);
        }
        // atol returns 0 for text that is no number, so a real zero is recognised by its first
        // character. An empty id or "x" ends with exit code 2.
        if (id_text[0] != '0') {
            id = std::atol(id_text);
            if (id == 0) {
                std::fprintf(stderr, "error : <id> = '%s'\n", id_text);
                std::exit(2);
            }
        }
        // Each flag is stored as soon as its pair is read. For "4 c 123 d" flag 4 is already in
        // theta when 123 is refused for its length, and no news flag follows.
        put_flag(group, id, argv[i + 1]);
        // The bit is the id modulo 32: ids 1 and 33 both set bit 1, which gives the mask 2 and the
        // text "grp^2". Id 0 sets no bit.
        if (id != 0) mask |= 1UL << (id % 32);
    }
    CLIENT* nue = qx_clnt_create(localhost(), NUE_PROG_BASE, 1);
    if (nue == nullptr) {
        clnt_pcreateerror(localhost());
        std::exit(18);
    }
    int* number = n_get_nr_1(nullptr, nue);
    if (number == nullptr) rpc_failed();
    char news[81];
    str10 g;
    // Cut to the same 10 characters as in put_flag, so the news text names the group under which
    // the flags are stored.
    cut(g, group, 10);
    std::snprintf(news, sizeof news, "%s^%lx", g, mask);
    // Comes last, so that the flags are in theta before their announcement. The number drawn from
    // nue serves as its id.
    put_flag("news", *number, news);
}

namespace {

const utCmdEntry commands[] = {
    {"t_get_sjob_ll", t_get_sjob_ll_p},
    {"t_set_new", t_set_new_p},
};

} // namespace

int main(int argc, char** argv) {
    utCmdTable table{commands, static_cast<int16_t>(sizeof commands / sizeof commands[0]), nullptr,
                     nullptr};
    SetStdEnv(argc, argv);
    utSelectCmd(&table, argc, argv);
}
