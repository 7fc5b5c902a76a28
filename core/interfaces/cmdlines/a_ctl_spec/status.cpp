// The commands for scripts that watch alpha or change a user's settings:
// the poller of finished send jobs, event subscriptions, action flags,
// the reload of the number assignments and a group's in-tray.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "base/timetext.h"
#include "cmdsel.h"
#include "datlib/rectext/rec_str.h"
#include "proto/alpha_clnt.h"
#include "proto/alpha_cmdlib.h"
#include "proto/alpha_doklib.h"
#include "proto/alpha_text.h"
#include "proto/initapp.h"
#include "proto/logclient.h"
#include "rpccheck.h"
#include "scanlog.h"
#include "spec.h"

namespace {

// Each command here checks its arguments first, so a usage error is reported without a connection,
// and only then calls spec::start and sends its requests to alpha. The parsers number and
// ip_address merely return false, while the usage helpers end the process with status 35; other
// nonzero statuses stand for later failures. The two subscription commands share fill_trigger and
// event_result, and the two action commands share user_record and the same order of flag bits, so
// the output of one can be fed to the other. The polling command is the one that can stay running,
// repeating its pass after each sleep.
[[noreturn]] void auto_stat_usage(const char* p) {
    fprintf(stderr, "usage: %s [ Options ]\n", p);
    fputs("  -c <command> : call\n"
          "          <command> <faxid> <user> <tics> <origfaxid>\n"
          "                 for each document\n"
          "  -d           : delete document\n"
          "  -D           : delete document but not the journal entry\n"
          "  -j <format>  : print journal entry according format\n"
          "  -L <loginid> : loginid of a previous a_login\n"
          "  -o           : restore original owner\n"
          "  -p <period>  : check every <period> seconds for new documents\n"
          "  -P <password>: login with <password>, not visible in ps\n"
          "  -t           : get fee tics\n"
          "  -v           : verbose\n",
          stderr);
    exit(35);
}

// "a.b.c.d" as (a << 24) + (b << 16) + (c << 8) + d; false when it is not one.
bool ip_address(const char* text, int* out) {
    unsigned long a, b, c, d;
    char rest;
    if (sscanf(text, "%lu.%lu.%lu.%lu%c", &a, &b, &c, &d, &rest) != 4) return false;
    if (a > 255 || b > 255 || c > 255 || d > 255) return false;
    *out = static_cast<int>(static_cast<unsigned int>((a << 24) + (b << 16) + (c << 8) + d));
    return true;
}

// True only when the whole text is one number. The appended %c must find nothing: "12" converts
// one item, "12x" two, "x" none, and an empty text gives EOF. The caller must pass a format whose
// type matches the variable behind out, such as %hd for a short, since the void pointer hides a
// mismatch from the compiler.
bool number(const char* text, const char* format, void* out) {
    char rest;
    std::string f = std::string(format) + "%c";
    return sscanf(text, f.c_str(), out, &rest) == 1;
}

// Every line is used as a printf format with the program name as its argument. Lines without %s
// ignore it, but a literal percent sign in a line would have to be doubled.
template <size_t N> [[noreturn]] void usage_lines(const char* const (&lines)[N], const char* program) {
    for (const char* l : lines)
        fprintf(stderr, l, program);
    exit(35);
}

// The trigger of a request; an unknown number is said and sent as none.
void fill_trigger(const char* program, a_trigger* t, int trigger, short param, long faxid) {
    // kind selects which member of the union counts, so it is set together with that member and
    // put back to 0 when the number matches no case. Trigger 4 has a kind but no data.
    t->kind = trigger;
    switch (trigger) {
    case 1: t->a_trigger_u.topf_change.topf = param; break;
    case 2:
        t->a_trigger_u.doc_change.topf = param;
        t->a_trigger_u.doc_change.faxid = static_cast<int>(faxid);
        break;
    case 3: t->a_trigger_u.board_change.color = param; break;
    case 4: break;
    default:
        fprintf(stderr, "%s : illegal trigger selection value (%hd)\n", program,
                static_cast<short>(trigger));
        t->kind = 0;
        break;
    }
}

// Shared ending of the two subscription commands: a reply other than 0 is printed as the error
// code and ends the process with status 4. The confirmation goes to stderr too, so stdout stays
// empty.
void event_result(const char* program, short* r) {
    (void)program;
    if (*a_ok(r) != 0) {
        fprintf(stderr, "error code %d\n", *r);
        exit(4);
    }
    fputs("ok\n", stderr);
}

} // namespace

// One pass asks whether jobs are waiting, walks them in blocks and handles each in a fixed order:
// look up the send log if needed, print the journal line, run the command, and last of all
// acknowledge or delete. The last step comes after the command has returned 0, so a job whose
// command failed or was cut short is still waiting afterwards.
void a_auto_stat_p(int argc, char** argv) {
    char command[81] = "", format[101] = "", password[21] = "";
    // del is 0 to acknowledge only, 1 for -d and 2 for -D; if both options are given the later one
    // wins. A period of 0 means a single pass.
    int del = 0, period = 0;
    long given_login = 0;
    bool owner = false, tics = false, verbose = false, journal_line = false;
    int c;
    while ((c = utGetopt(argc, argv, "c:dDj:L:op:P:tv?")) != -1) {
        switch (c) {
        // The buffers are one byte larger than the length passed, which leaves room for the
        // terminating zero. Longer values are cut: a command keeps 80 characters, a format 100.
        case 'c': my_strncpy(command, optarg, 80); break;
        case 'd': del = 1; break;
        case 'D': del = 2; break;
        case 'j': my_strncpy(format, optarg, 100); journal_line = true; break;
        case 'L':
            // 0 is refused because given_login uses it to mean that no login was handed over and
            // one must be made below.
            if (!number(optarg, "%ld", &given_login) || !given_login) auto_stat_usage(argv[0]);
            break;
        case 'o': owner = true; break;
        case 'p':
            if (!number(optarg, "%d", &period) || period < 0) auto_stat_usage(argv[0]);
            break;
        case 'P': spec::take_password(optarg, password, 20); break;
        case 't': tics = true; break;
        case 'v': verbose = true; break;
        default: auto_stat_usage(argv[0]);
        }
    }
    if (optind != argc) auto_stat_usage(argv[0]);
    spec::load_formatter_texts();
    CLIENT* clnt = spec::start(0x51, 6);
    const char* user = iaUserName();
    long loginid = given_login ? given_login : spec::login(clnt, user, password);
    // The block size comes from alpha. 50 is the fallback when the call fails or the answer is not
    // positive, since a request for no entries could not move the walk forward.
    long block = 50;
    if (a_get_journalblk(clnt, &block) != 0 || block <= 0) block = 50;
    init_log("a_auto_stat", 0);
    // Lives across all passes, so a job whose command failed is skipped for the rest of this
    // process instead of being run again at each period.
    std::set<long> failed;
    bool any_failure = false;
    for (;;) {
        bool waiting = spec::bif(clnt, user, 0);
        // waiting does not change inside the loop: it only skips the walk when nothing waits. The
        // way out is the break on an empty list.
        for (long pos = 1; waiting;) {
            a_get_sb_i rq{};
            rq.loginid = static_cast<int>(loginid);
            rq.selection = 1;
            rq.pos = static_cast<int>(pos);
            rq.anz = static_cast<int>(block);
            a_get_s_o* list = a_ok(a_get_sb_1(&rq, clnt));
            if (!list->list) {
                // Decoding the reply allocates the list, so it is released here as well as after a
                // full block. A polling process would otherwise grow with each pass.
                xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_s_o), reinterpret_cast<char*>(list));
                break;
            }
            for (a_s_rec_ll* l = list->list; l; l = l->next) {
                a_s_rec& r = l->rec;
                // The next request starts behind the highest number handled so far. With jobs 7, 9
                // and 12 in a block it asks from 13. This line must stay ahead of the continue
                // statements, or a block of failed jobs alone would be fetched again and again.
                pos = r.faxid + 1L;
                if (failed.count(r.faxid)) continue;
                ScanLog values;
                // The log is searched only when something asks for it. A command needs it even
                // without -t, as its third and fourth arguments come from values.
                if (tics || owner || *command) {
                    scan_log(clnt, 0, r.faxid, &values, " ");
                    // Written into the record itself, ahead of the journal line and the command,
                    // so both show the original owner.
                    if (owner) my_strncpy(r.userid, values.user, 10);
                }
                if (journal_line) printf("%s\n", a_s_rec_str(&r, format));
                if (*command) {
                    char userid[11];
                    my_strncpy(userid, r.userid, 10);
                    int rc = spec::run_with_args(
                        command, {std::to_string(static_cast<unsigned long>(
                                      static_cast<unsigned int>(r.faxid))),
                                  userid, std::to_string(values.tics),
                                  std::to_string(static_cast<unsigned long>(values.source))});
                    if (verbose) printf("%s %d %s\n", command, r.faxid, rc == 0 ? "ok" : "not ok");
                    if (rc != 0) {
                        // The job is not acknowledged: it stays waiting for
                        // the next run.
                        failed.insert(r.faxid);
                        any_failure = true;
                        spec::report_kept("a_auto_stat", "the command", r.faxid);
                        continue;
                    }
                }
                // Reached only if there was no command or it returned 0. Either call settles the
                // job; with -d and -D the deletion takes the place of the acknowledgement.
                if (!del) spec::set_bif(clnt, 0, r.faxid, user, false);
                if (del) spec::del_dok(clnt, 0, r.faxid, user, del == 1);
            }
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_s_o), reinterpret_cast<char*>(list));
        }
        // Output to a pipe or file is held in a buffer, so without this a reader would not see the
        // lines of a pass before the sleep.
        fflush(stdout);
        if (period <= 0) break;
        sleep(static_cast<unsigned>(period));
    }
    spec::logout(clnt, loginid);
    exit(any_failure ? 4 : 0);
}

// All arguments are parsed into the request before the connection is opened. The document number
// is the one argument that depends on the trigger: it is required for trigger 2 and stays 0 for
// the others.
void a_subscribe_p(int argc, char** argv) {
    if (argc != 7 && argc != 8) {
        const char* lines[] = {
            "usage : %s <loginid> <ip_address> <port> <notification> <trigger> <trigger parameters>\n",
            "  with  <loginid>      : long integer value\n",
            "        <ip_address>   : xxx.xxx.xxx.xxx\n",
            "        <port>         : short integer value\n",
            "        <notification> : 1 = automatic with UDP datagrams\n",
            "        <trigger>      : 1 = topf change, 2 = doc change, 3 = board change\n",
            "                         4 = logout warning\n",
            "        <trigger parameters> :\n",
            "             case of topf change:  <topf>\n",
            "             case of doc change:   <topf> <faxid>\n",
            "             case of board change: <color>\n",
            "             case of logout warning: no parameter\n"};
        usage_lines(lines, argv[0]);
    }
    a_subscribe_i rq{};
    long loginid = 0;
    short port = 0, notify = 0, param = 0;
    int trigger = 0;
    if (!number(argv[1], "%ld", &loginid) || !ip_address(argv[2], &rq.ipaddr) ||
        !number(argv[3], "%hd", &port) || !number(argv[4], "%hd", &notify) ||
        !number(argv[5], "%d", &trigger) || !number(argv[6], "%hd", &param)) {
        fprintf(stderr, "usage : %s <loginid> <ip_address> <port> <notification> <trigger> "
                        "<trigger parameters>\n", argv[0]);
        exit(35);
    }
    rq.loginid = static_cast<int>(loginid);
    rq.port = port;
    rq.notify = notify;
    long faxid = 0;
    // The count is tested before argv[7] is read, because with seven arguments that entry is the
    // terminating null pointer. This case has its own message and status 2 instead of 35.
    if (trigger == 2 && (argc != 8 || !number(argv[7], "%ld", &faxid))) {
        fputs("missing parameter for doc change\n", stderr);
        exit(2);
    }
    fill_trigger(argv[0], &rq.trigger, trigger, param, faxid);
    CLIENT* clnt = spec::start(IAR_ALPHACLNT, 10);
    event_result(argv[0], a_subscribe_1(&rq, clnt));
}

// Unlike a_subscribe_p it accepts a trigger without parameters: those left out are sent as 0. The
// eighth entry, the document number, is allowed for trigger 2 alone.
void a_unsubscribe_p(int argc, char** argv) {
    if (argc != 6 && argc != 7 && !(argc == 8 && atoi(argv[5]) == 2)) {
        const char* lines[] = {
            "usage : %s <loginid> <ip_address> <all> <trigger> <trigger parameters>\n",
            "  with  <loginid>      : long integer value\n",
            "        <ip_address>   : xxx.xxx.xxx.xxx (0.0.0.0 for all hosts)\n",
            "        <port>         : short integer value\n",
            "        <all>          : unsubscribe all events (y/n)\n",
            "        <trigger>      : 0 = topf change, 1 = doc change, 2 = board change\n",
            "        <trigger parameters> : 1 = topf change, 2 = doc change, 3 = board change\n",
            "                         4 = logout warning\n",
            "             case of topf change:  <topf>\n",
            "             case of doc change:   <topf> <faxid>\n",
            "             case of board change: <color>\n"};
        usage_lines(lines, argv[0]);
    }
    a_unsubscribe_i rq{};
    long loginid = 0;
    short port = 0, param = 0;
    int trigger = 0;
    long faxid = 0;
    if (!number(argv[1], "%ld", &loginid) || !ip_address(argv[2], &rq.ipaddr) ||
        !number(argv[3], "%hd", &port) || !number(argv[5], "%d", &trigger) ||
        (argc > 6 && !number(argv[6], "%hd", &param)) ||
        (argc > 7 && !number(argv[7], "%ld", &faxid))) {
        fprintf(stderr, "usage : %s <loginid> <ip_address> <all> <trigger> <trigger parameters>\n",
                argv[0]);
        exit(35);
    }
    rq.loginid = static_cast<int>(loginid);
    rq.port = port;
    // Only the first character of the argument counts, so "y" and "yes" mean the same.
    rq.all = char2jn(argv[4][0]) != 0;
    fill_trigger(argv[0], &rq.trigger, trigger, param, faxid);
    CLIENT* clnt = spec::start(IAR_ALPHACLNT, 10);
    event_result(argv[0], a_unsubscribe_1(&rq, clnt));
}

namespace {

// Fetches the record of the user named in argv[1], or of the caller when only the two strings are
// given. A record with an empty userid means that the user does not exist. missing is a printf
// format that must hold one %s for the name.
a_user_rec* user_record(CLIENT* clnt, int argc, char** argv, const char* missing) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s [ <UserId> ] <true_string> <false_string> \n", argv[0]);
        exit(35);
    }
    str10 id{};
    my_strncpy(id, argc == 4 ? argv[1] : iaUserName(), 10);
    a_user_rec* r = a_ok(a_get_user_1(id, clnt));
    if (!r->userid[0]) {
        fprintf(stderr, missing, id);
        exit(3);
    }
    return r;
}

} // namespace

void a_get_actions_p(int argc, char** argv) {
    // With a wrong count user_record prints the usage and exits before it touches the client,
    // which is why a null pointer will do. It keeps a usage error from needing a connection.
    if (argc != 3 && argc != 4) user_record(nullptr, argc, argv, "");
    CLIENT* clnt = spec::start(0x51, 10);
    a_user_rec* r = user_record(clnt, argc, argv, "a_get_actions : User not found -> %s\n");
    // Counted from the end, so the two strings are found whether or not a user id comes first.
    const char* yes = argv[argc - 2];
    const char* no = argv[argc - 1];
    for (int i = 0; i < 12; ++i)
        printf("%s\n", (static_cast<unsigned int>(r->actions) >> i) & 1 ? yes : no);
}

// The reverse of a_get_actions_p: twelve lines from stdin become bits 0 to 11. The record is
// stored only after all twelve were accepted, so short input or an unknown word leaves the user as
// before.
void a_put_actions_p(int argc, char** argv) {
    if (argc != 3 && argc != 4) user_record(nullptr, argc, argv, "");
    CLIENT* clnt = spec::start(0x51, 6);
    // A copy of the whole record, since the store call takes a whole record; everything but
    // actions goes back as it was read.
    a_user_rec rec = *user_record(clnt, argc, argv, "a_get_actions : user not found -> %s\n");
    const char* yes = argv[argc - 2];
    const char* no = argv[argc - 1];
    unsigned int actions = 0;
    for (int i = 0; i < 12; ++i) {
        char line[81];
        if (!frdline_s(stdin, 80, line)) {
            fputs("a_put_actions : error reading stdin\n", stderr);
            exit(5);
        }
        if (!strcmp(line, yes)) {
            actions |= 1u << i;
        } else if (strcmp(line, no) != 0) {
            fprintf(stderr, "a_put_actions : illegal value -> %s\n", line);
            exit(4);
        }
    }
    rec.actions = static_cast<int>(actions);
    if (!*a_ok(a_put_user_1(&rec, clnt))) {
        fputs("a_put_actions: error with a_put_user\n", stderr);
        exit(4);
    }
}

void a_reload_dest_p(int argc, char** argv) {
    if (argc != 1) {
        fprintf(stderr, "usage : %s\n", argv[0]);
        fputs("reload number assignments from omega data base\n", stderr);
        exit(35);
    }
    CLIENT* clnt = spec::start(IAR_ALPHACLNT, 8);
    // The request has no argument, and the value in the reply is not looked at beyond a_ok.
    a_ok(a_reload_dest_1(nullptr, clnt));
}

void a_get_gr_doc_p(int argc, char** argv) {
    // The count is tested first, so argv[1] exists when it is compared.
    if (argc < 2 || argc > 3 || !strcmp(argv[1], "-?")) {
        fprintf(stderr, "usage : %s <userid> [ '@' <hostid> ] [ <pw> ]\n", argv[0]);
        exit(35);
    }
    char password[21] = "";
    if (argc == 3) spec::take_password(argv[2], password, 20);
    spec::start(0x51, 6);
    char user[11] = "", host[36] = "";
    // When the argument does not split into user and host, all of it is taken as the user, cut to
    // 10 characters, on the host that alphahost names.
    if (!split_u_h(argv[1], user, host)) {
        my_strncpy(user, argv[1], 10);
        my_strncpy(host, alphahost(), 35);
    }
    int code = a_get_gr_doc_lib(nullptr, user, host, password, iaUserName());
    memset(password, 0, sizeof password);
    if (code != 0) {
        // The library's code appears twice: as text for the reader and as exit status for a
        // script.
        fprintf(stderr, "%s\n", spec::ec_text(code).c_str());
        exit(code);
    }
}
