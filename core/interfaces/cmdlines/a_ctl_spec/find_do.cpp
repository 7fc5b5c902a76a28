// a_find_do: walks one basket of the caller on alpha, selects documents by
// status, index, time, number or gateway user and acts on each one.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include <sys/wait.h>

#include "base/qxutil.h"
#include "base/timetext.h"
#include "cmdsel.h"
#include "datlib/rectext/rec_str.h"
#include "o_readers.h"
#include "proto/alpha_clnt.h"
#include "proto/alpha_cmdlib.h"
#include "proto/alpha_text.h"
#include "proto/initapp.h"
#include "rpccheck.h"
#include "scanlog.h"
#include "spec.h"

namespace {

bool debug = false;

const utCmdEntry selections[] = {
    {"active", reinterpret_cast<utCmdHandler>(19)},
    {"all", reinterpret_cast<utCmdHandler>(18)},
    {"busy", reinterpret_cast<utCmdHandler>(1)},
    {"canceled", reinterpret_cast<utCmdHandler>(4)},
    {"deviceerror", reinterpret_cast<utCmdHandler>(10)},
    {"drivertimeout", reinterpret_cast<utCmdHandler>(9)},
    {"error", reinterpret_cast<utCmdHandler>(22)},
    {"failure", reinterpret_cast<utCmdHandler>(7)},
    {"finished", reinterpret_cast<utCmdHandler>(5)},
    {"illegalcbm", reinterpret_cast<utCmdHandler>(11)},
    {"inactive", reinterpret_cast<utCmdHandler>(20)},
    {"nocarrier", reinterpret_cast<utCmdHandler>(8)},
    {"noline", reinterpret_cast<utCmdHandler>(6)},
    {"nopublic", reinterpret_cast<utCmdHandler>(24)},
    {"public", reinterpret_cast<utCmdHandler>(23)},
    {"replimit", reinterpret_cast<utCmdHandler>(3)},
    {"sending", reinterpret_cast<utCmdHandler>(2)},
    {"unfinished", reinterpret_cast<utCmdHandler>(21)},
    {"waiting", reinterpret_cast<utCmdHandler>(0)},
};
const utCmdEntry indexes[] = {
    {"all", reinterpret_cast<utCmdHandler>(0)},
    {"completed", reinterpret_cast<utCmdHandler>(4)},
    {"error", reinterpret_cast<utCmdHandler>(2)},
    {"gwcompleted", reinterpret_cast<utCmdHandler>(5)},
    {"gwnotcomp", reinterpret_cast<utCmdHandler>(6)},
    {"new", reinterpret_cast<utCmdHandler>(1)},
    {"public", reinterpret_cast<utCmdHandler>(3)},
};

long lookup(const utCmdEntry* rows, int count, const char* name) {
    utCmdTable t{rows, static_cast<int16_t>(count), nullptr, reinterpret_cast<utCmdHandler>(-1)};
    return reinterpret_cast<long>(auswahl(&t, name));
}

void help_find_do(const char* p) {
    const char* lines[] = {
        "usage: %s -B <basket> -s <selection> <timeoption> <action>...\n",
        "\t<basket> is o[utgoing] (documents)\n", "\t         or i[ncoming] (documents)\n",
        "\t         or d[esktop] (documents)\n", "\t         or 0,1,2 resp.\n",
        "\t<selection> is all, (in)active, (un)finished, error, (no)public...\n",
        "\t   For a complete list please type \"%s -h selection\"\n", "\t<timeoption>  \n",
        "\t-t all | today  | <date> : <date> as interval\n",
        "\t-a <date> | <difference> : after (<date> inclusive )\n",
        "\t-b <date> | <difference> : before (<date> inclusive )\n",
        "\t   options a and b may be mixed\n",
        "\t   For a complete list please type \"%s -h time\"\n", "Options:\n",
        "\t-e              : action only if exchange bif completed is true\n",
        "\t-F <faxid>      : given faxid only\n",
        "\t-g '<gw> <mailaddress>': search by gateway user\n",
        "\t    add -i gwcompleted/gwnotcomp\n", "\t-i <search>     : search by index\n",
        "\t   <search> is new, completed, error (outgoing), public (desktop),\n",
        "\t               gwcompleted, gwnotcomp (add -g option)\n",
        "\t-L <loginid>    : use loginid from previous login (number) (no login/logout).\n",
        "\t-o <outfn>      : redirect stdout to outfilename\n",
        "\t-O              : use old s_rec structure\n",
        "\t-P <password>   : login with <password>, not visible in ps.\n",
        "\t-u <userid>     : change login to userid, FAXADM only\n",
        "\t-v              : verbose\n", "Actions:\n",
        "\t-c <format>     : execute command. <format> see below.\n",
        "\t-d              : delete document\n",
        "\t-D              : delete document, but not the journal entry\n",
        "\t-f <User>@<Host>: forward document (to incoming docs)\n",
        "\t-f <basket>:<User>@<Host>: forward document to basket\n",
        "\t-j <format>     : print journal entry according format\n",
        "\t   with <format> %%f = faxid, %%u = userid, %%p = number of pages,\n",
        "\t                 %%c = comment\n", "\t   Free text may be inserted as well.\n",
        "\t   For a complete format list please type \"%s -h format\"\n",
        "\t-p <printer>    : print document to quorix-printer\n",
        "\t-r              : restart document (outgoing docs only)\n",
        "\t-x              : cancel document (outgoing docs only)\n"};
    for (const char* l : lines)
        fprintf(stderr, l, p);
}

void help_time() {
    fputs("\nList of Time-Options (the bracketed [] arguments are optional)\n\n"
          "    -t all\n"
          "    -t today\t: documents of current date\n"
          "    -t <date>\t: documents of date given\n"
          "    -a <date>\t: documents of date given and later\n"
          "    -b <date>\t: documents of date given and earlier\n"
          "    -a <difference>\t: documents in the last days, hours, minutes.\n"
          "    -b <difference>\t: documents elder then the given days, hours, minutes\n"
          "\n    <date> has the format\n"
          "       dd.mm.yy                 : the date given\n"
          "       hh[:mm[:ss]]             : the hour [minute [second]] given, current date\n"
          "       \"dd.mm.yy hh[:mm[:ss]]\"  : date and hour [min [sec]] given\n"
          "\n    <difference> has the format D<number><unit>,\n"
          "          units are d(ay), h(our) and m(inute).\n",
          stderr);
}

void help_selection() {
    fputs("\nList of possible Selections\n\n"
          "\t<selection> for incoming/outgoing documents is one of\n"
          "\t\t waiting, sending, finished, busy, canceled,\n"
          "\t\t replimit, failure, noline, nocarrier, drivertimeout,\n"
          "\t\t deviceerror, illegalcbm,\n"
          "\t\t all (everything),\n"
          "\t\t active (waiting, sending or busy),\n"
          "\t\t inactive (everything else),\n"
          "\t\t unfinished (everything except finished),\n"
          "\t\t error (canceled, replimit, failure...),\n"
          "\t<selection> for desktop documents is\n"
          "\t\t all, public or nopublic (own docs only)\n\n",
          stderr);
}

void help_format() {
    struct Letter {
        char c;
        const char* meaning;
    };
    const Letter out[] = {
        {'a', "transmitting alphaid(*)"}, {'c', "comment"}, {'d', "duration of transmission"},
        {'e', "error status (verbalized, processing status)"}, {'f', "faxid"},
        {'l', "type  of communication network"}, {'m', "resolution (for debug purposes)"},
        {'n', "indicator Night transmission (time-delayed)"},
        {'o', "timeout(*): latest attempt sending"}, {'p', "number of pages"},
        {'r', "number of scheduled dial retries"}, {'s', "status (set of attributes, hex number)"},
        {'t', "charge_value (1/10000); old structure: tics (if available)"}, {'u', "userid"},
        {'x', "error string from driver(*)"},
        {'y', "ready(*) ('+' indicates immediate attempt to send)"},
        {'z', "transmission costunit(*)"}, {'A', "originators alpha id (name)(*)"},
        {'C', "creation time (Time Format)"},
        {'E', "phone number to reach remote communication device"},
        {'F', "original faxid (SEND_CP and FAXADM only)"}, {'G', "type of gateway(*)"},
        {'I', "actual transmission time (may be empty if not transmitted yet)"},
        {'L', "transmitting lineid(*)"}, {'M', "mail address(*)"},
        {'N', "scheduled time for next transmission try"},
        {'O', "number of pages transmitted properly"}, {'P', "priority"},
        {'R', "number of dial retries already done"},
        {'S', "scheduled Time for Transmission (Time Format)"},
        {'T', "TSI of remote communication device (if transmission was done)"},
        {'U', "original user (old structure: SEND_CP and FAXADM only)"},
        {'W', "charge unit(*)"}, {'Z', "originators costunit(*)"}};
    const Letter in[] = {{'a', "senders tsi"}, {'c', "comment"},
                         {'d', "duration of transmission"}, {'e', "error status"},
                         {'f', "faxid"},
                         {'l', "lineid (symbolic name of incoming transmission line)"},
                         {'p', "number of pages"}, {'s', "status"},
                         {'t', "time of reception (Time Format)"}, {'u', "userid"},
                         {'C', "senders comment or sender"}};
    const Letter desk[] = {{'c', "comment"}, {'f', "faxid"}, {'p', "number of pages"},
                           {'u', "userid"}, {'C', "Creation time (Time Format)"},
                           {'P', "Indicator Public / Non Public Document"}};
    fputs("\nFormat List for Journal-Entries\n\n", stderr);
    fputs("Outgoing Documents, (*) not in old structure\n", stderr);
    for (const Letter& l : out)
        fprintf(stderr, "  %%%c = %s\n", l.c, l.meaning);
    fputs("Incoming Documents\n", stderr);
    for (const Letter& l : in)
        fprintf(stderr, "  %%%c = %s\n", l.c, l.meaning);
    fputs("  %[del]U = (list of) original receiver(s) (REC_CP or FAXADM only)\n", stderr);
    fputs("           list separated by character del (ispunct)\n\n", stderr);
    fputs("Desktop Documents\n", stderr);
    for (const Letter& l : desk)
        fprintf(stderr, "  %%%c = %s\n", l.c, l.meaning);
    fputs("Syntax '%[-][len]Symbol' may be used to format string.\n"
          "Free text may be inserted.\n"
          "The length of format input is restricted to 100 characters,\n"
          "the output to roughly 1000 chars. \n\n",
          stderr);
}

} // namespace

// 0, 1, 2 by the first character; -1 (with the message) for anything else.
int SetBasket(const char* text) {
    switch (*text) {
    case '0': case 'O': case 'o': return 0;
    case '1': case 'I': case 'i': return 1;
    case '2': case 'D': case 'd': return 2;
    default: fputs("select basket 0,1,2 or o,i,d. \n", stderr); return -1;
    }
}

namespace {

CLIENT* g_clnt = nullptr;
long g_now = -1;

// The interval of a time text: 0, or 35 when it does not convert.
int SetTime(const char* text, bool interval, long* start, long* end) {
    if (!strcmp(text, "today")) {
        if (!interval) return 35;
        if (!str2zeit("0", start)) {
            fputs("Illegal time-format \"0\"\n", stderr);
            return 35;
        }
        *end = *start + 86399;
        return 0;
    }
    if (text[0] == 'D') {
        if (interval) return 35;
        unsigned short n = 0;
        char unit[2] = "d";
        int items = sscanf(text, "D%hu%1[dhm]", &n, unit);
        if (items < 1) {
            fputs("Illegal time-format\n", stderr);
            return 35;
        }
        if (g_now < 0) g_now = static_cast<unsigned int>(*a_ok(a_get_jetzt_1(nullptr, g_clnt)));
        long step = unit[0] == 'h' ? 3600 : unit[0] == 'm' ? 60 : 86400;
        *start = g_now - static_cast<long>(n) * step;
        *end = *start - 1;
        return 0;
    }
    unsigned short v[6];
    char sep[6] = {};
    int items = sscanf(text, "%hu%c%hu%c%hu%c%hu%c%hu%c%hu", &v[0], &sep[0], &v[1], &sep[1], &v[2],
                       &sep[2], &v[3], &sep[3], &v[4], &sep[4], &v[5]);
    if (items < 1) {
        fputs("Illegal time-format\n", stderr);
        return 35;
    }
    std::string t = text;
    if (items == 5 && sep[0] == '.') t += " 0";
    if (!str2zeit(t.c_str(), start)) {
        fputs("Illegal time-format (str2zeit)\n", stderr);
        return 35;
    }
    switch (items) {
    case 1: case 2: case 7: case 8: *end = *start + 3599; break;
    case 3: case 4: case 9: case 10: *end = *start + 59; break;
    case 5: case 6: *end = sep[0] == '.' ? *start + 86399 : *start; break;
    default: *end = *start; break;
    }
    return 0;
}

struct Options {
    int basket = -1;
    long selection = -1;
    int index = 0;
    bool index_given = false;
    char t[32] = "", a[32] = "", b[32] = "";
    bool has_t = false, has_a = false, has_b = false;
    long lower = -1, upper = -1;
    bool exc = false;
    long faxid = 0;
    bool by_faxid = false;
    char gw_type[11] = "", mailaddr[81] = "";
    bool by_gw = false;
    long loginid = 0;
    char password[21] = "";
    char user[11] = "";
    char outfile[261] = "";
    bool old = false, verbose = false;
    char jformat[101] = "", cformat[101] = "";
    bool j = false, c = false, cancel = false, restart = false, forward = false, print = false;
    int fwd_basket = 1;
    char fwd_user[11] = "", fwd_host[36] = "";
    char printer[11] = "";
    int del = 0; // 1 with journal, 2 without
};

// One record of any basket, as the walk sees it.
struct Doc {
    long faxid = 0;
    unsigned long status = 0;
    int code = 0;
    int pages = 0;
    long time = 0;
    const void* rec = nullptr;
};

const char* g_program = "";

std::string format_record(const Options& o, const Doc& d, const char* format) {
    const char* text = "";
    switch (o.basket) {
    case 0:
        text = o.old ? a_s_rec_str(static_cast<const a_s_rec*>(d.rec), format)
                     : a_s_rec_new_str(static_cast<const a_s_rec_new*>(d.rec), format);
        break;
    case 1:
        text = o.old ? a_e_rec_str(static_cast<const a_e_rec*>(d.rec), format)
                     : a_e_rec_new_str(static_cast<const a_e_rec_v1*>(d.rec), format);
        break;
    default: text = a_p_rec_str(static_cast<const a_p_rec*>(d.rec), format); break;
    }
    return text ? text : "";
}

void print_record(const Options& o, const Doc& d) {
    switch (o.basket) {
    case 0:
        if (o.old)
            fprint_a_s_rec(stdout, static_cast<const a_s_rec*>(d.rec), " ");
        else
            fprint_a_s_rec_new(stdout, A_TEXT_KEYWORDS, static_cast<const a_s_rec_new*>(d.rec), " ");
        break;
    case 1:
        if (o.old) {
            fprint_a_e_rec_v0(stdout, static_cast<const a_e_rec*>(d.rec), " ");
        } else {
            a_e_rec_new e{};
            e.vers = 1;
            e.a_e_rec_new_u.v1 = *static_cast<const a_e_rec_v1*>(d.rec);
            fprint_a_e_rec(stdout, &e, " ");
        }
        break;
    default: fprint_a_p_rec(stdout, static_cast<const a_p_rec*>(d.rec), " "); break;
    }
}

bool active_code(int c) {
    return c == 0 || c == 1 || c == 2 || (c >= 12 && c <= 17);
}

// true: the selection keeps the document.
bool selected(long selection, int c) {
    if (selection >= 0 && selection <= 11) return c == selection;
    switch (selection) {
    case 18: return true;
    case 19: return active_code(c);
    case 20: return !active_code(c);
    case 21: return c != 5;
    case 22: return !(c == 0 || c == 1 || c == 2 || c == 5);
    case 23: return c != 0;
    case 24: return c == 0;
    default: fputs(" errstat illegal !\n", stderr); return false;
    }
}

struct Run {
    Options o;
    CLIENT* clnt = nullptr;
    const char* effective = "";
    const char* login_user = "";
    bool new_filter = false;
};

void examine(Run& run, const Doc& d) {
    const Options& o = run.o;
    CLIENT* clnt = run.clnt;
    if (run.new_filter && !(d.status & 0x40000000UL)) return;
    if (o.lower >= 0 && d.time < o.lower) return;
    if (o.upper >= 0 && d.time > o.upper) return;
    if (!selected(o.selection, d.code)) return;
    if (o.exc) {
        int old = 0;
        int ec = a_exc_status_lib(clnt, run.effective, o.basket, d.faxid, 6, 0, &old);
        if (ec) fprintf(stderr, "a_exc_status (%ld) returns EC_%d\n", d.faxid, ec);
        if (ec || !old) {
            if (o.verbose) printf("%ld skipped (exc_status false)\n", d.faxid);
            return;
        }
    }
    bool once = false;
    ScanLog values;
    if (o.j) {
        char prepared[101];
        scan_and_replace(clnt, o.jformat, d.faxid, o.basket, o.old, prepared, &once, &values);
        if (o.verbose) print_record(o, d);
        printf("%s\n", format_record(o, d, prepared).c_str());
    }
    bool ok = true;
    if (ok && o.cancel) {
        a_cancel_s_i in{};
        my_strncpy(in.userid, run.effective, 10);
        in.faxid = static_cast<int>(d.faxid);
        ok = *a_ok(a_cancel_s_1(&in, clnt));
        if (o.verbose) printf("%s %ld\n", ok ? "canceled" : "not canceled", d.faxid);
    }
    if (ok && o.forward) {
        a_forward_i in{};
        my_strncpy(in.userid, run.effective, 10);
        in.topf = static_cast<short>(o.basket);
        in.faxid = static_cast<int>(d.faxid);
        my_strncpy(in.desthost, o.fwd_host, 35);
        my_strncpy(in.destuser, o.fwd_user, 10);
        in.desttopf = static_cast<short>(o.fwd_basket);
        ok = *a_ok(a_forward_1(&in, clnt));
        if (o.verbose)
            printf("%s %d %ld to %d %s@%s\n", ok ? "forwarded" : "not forwarded", o.basket,
                   d.faxid, o.fwd_basket, o.fwd_user, o.fwd_host);
    }
    if (ok && o.print) {
        a_print_dok_i in{};
        my_strncpy(in.userid, run.effective, 10);
        in.topf = static_cast<short>(o.basket);
        in.faxid = static_cast<int>(d.faxid);
        in.firstpage = 1;
        in.lastpage = static_cast<short>(d.pages);
        my_strncpy(in.printid, o.printer, 10);
        in.copies = 1;
        ok = *a_ok(a_print_dok_1(&in, clnt));
        if (o.verbose)
            printf("%s %d %ld on %s\n", ok ? "printed" : "not printed", o.basket, d.faxid,
                   o.printer);
    }
    if (ok && o.restart) {
        a_restart_s_i in{};
        my_strncpy(in.userid, run.login_user, 10);
        in.faxid = static_cast<int>(d.faxid);
        ok = *a_ok(a_restart_s_1(&in, clnt));
        if (o.verbose) printf("%s %ld\n", ok ? "restarted" : "not restarted", d.faxid);
    }
    if (ok && o.c) {
        // Every value becomes one shell word, so nothing a record holds is
        // read by the shell as syntax.
        std::string command = quote_format(
            clnt, o.cformat, d.faxid, o.basket, o.old, &once, &values,
            [&](const std::string& seq) { return format_record(o, d, seq.c_str()); });
        fflush(stdout);
        int rc = system(command.c_str());
        ok = rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
        if (o.verbose) printf("%s %s\n", command.c_str(), ok ? "ok" : "not ok");
    }
    if (ok && o.del) {
        if (o.verbose)
            printf("delete %d %ld %s journalentry\n", o.basket, d.faxid,
                   o.del == 1 ? "with" : "without");
        spec::del_dok(clnt, o.basket, d.faxid, run.effective, o.del == 1);
    }
    if (o.exc && !ok) {
        int old = 0;
        int ec = a_exc_status_lib(clnt, run.effective, o.basket, d.faxid, 6, 1, &old);
        if (ec) fprintf(stderr, "a_exc_status (%ld) returns EC_%d\n", d.faxid, ec);
    }
}

long send_time(long ist, long soll, long cre) {
    if (ist != 0) return ist;
    if (soll < 2147397247L) return soll;
    return cre;
}

// The walk over the basket; false when -F did not find the document.
bool walk(Run& run, long loginid) {
    Options& o = run.o;
    long pos = 1, count = 50;
    if (o.by_faxid) {
        pos = o.faxid;
        count = 1;
    } else {
        long blk = 50;
        if (a_get_journalblk(run.clnt, &blk) == 0 && blk > 0) count = blk;
    }
    for (;;) {
        std::vector<Doc> docs;
        int ec = 0;
        // The block's records stay alive until it is freed below.
        a_get_s_rec_new_ll_o sn{};
        a_get_s_o so{};
        a_get_e_rec_new_ll_o en{};
        a_get_e_o eo{};
        a_get_p_o po{};
        if (o.basket == 0 && !o.old) {
            ec = a_get_s_rec_new_ll_lib(run.clnt, loginid, 1, o.index, o.gw_type, o.mailaddr, pos,
                                        count, &sn);
            if (ec == 76) fputs("use option -O (server has old s_rec structure)\n", stderr);
            for (a_s_rec_new_ll* l = sn.list; !ec && l; l = l->next) {
                const a_s_rec_v1& r = l->rec.a_s_rec_new_u.v1;
                Doc d{r.faxid, static_cast<unsigned int>(r.status), r.errstat, r.seiten,
                      send_time(r.istzeit, r.sollzeit, r.crezeit), &l->rec};
                if (l->rec.vers == 0) {
                    const a_s_rec& r0 = l->rec.a_s_rec_new_u.v0;
                    d = Doc{r0.faxid, static_cast<unsigned int>(r0.status), r0.errstat, r0.seiten,
                            send_time(r0.istzeit, r0.sollzeit, r0.crezeit), &l->rec};
                }
                docs.push_back(d);
            }
        } else if (o.basket == 0) {
            ec = a_get_sb_lib(run.clnt, loginid, o.index, pos, count, &so);
            for (a_s_rec_ll* l = so.list; !ec && l; l = l->next) {
                const a_s_rec& r = l->rec;
                docs.push_back({r.faxid, static_cast<unsigned int>(r.status), r.errstat, r.seiten,
                                send_time(r.istzeit, r.sollzeit, r.crezeit), &l->rec});
            }
        } else if (o.basket == 1 && !o.old) {
            ec = a_get_e_rec_new_ll_lib(run.clnt, loginid, 1, o.index, pos, count, &en);
            if (ec == 76) fputs("use option -O (server has old e_rec structure)\n", stderr);
            for (a_e_rec_new_ll* l = en.list; !ec && l; l = l->next) {
                const a_e_rec_v1& r = l->rec.a_e_rec_new_u.v1;
                docs.push_back({r.faxid, static_cast<unsigned int>(r.status), r.errstat, r.seiten,
                                r.empfzeit, &r});
            }
        } else if (o.basket == 1) {
            ec = a_get_eb_lib(run.clnt, loginid, o.index, pos, count, &eo);
            for (a_e_rec_ll* l = eo.list; !ec && l; l = l->next) {
                const a_e_rec& r = l->rec;
                docs.push_back({r.faxid, static_cast<unsigned int>(r.status), r.errstat, r.seiten,
                                r.empfzeit, &l->rec});
            }
        } else {
            ec = a_get_pb_lib(run.clnt, loginid, o.index, pos, count, &po);
            for (a_p_rec_ll* l = po.list; !ec && l; l = l->next) {
                const a_p_rec& r = l->rec;
                docs.push_back({r.faxid, static_cast<unsigned int>(r.status), r.public_ ? 1 : 0,
                                r.seiten, r.crezeit, &l->rec});
            }
        }
        if (ec && debug) fprintf(stderr, "ec = EC_%d\n", ec);
        bool done = ec != 0 || docs.empty();
        bool found = false;
        for (const Doc& d : docs) {
            if (done) break;
            if (o.by_faxid) {
                if (d.faxid > o.faxid) {
                    done = true;
                    break;
                }
                if (d.faxid < o.faxid) {
                    fputs("exception in test_faxid. stop.\n", stderr);
                    exit(24);
                }
                examine(run, d);
                found = true;
                done = true;
                break;
            }
            examine(run, d);
            pos = d.faxid + 1;
        }
        a_get_s_rec_new_ll_free(&sn);
        a_get_sb_free(&so);
        a_get_e_rec_new_ll_free(&en);
        a_get_eb_free(&eo);
        a_get_pb_free(&po);
        if (o.by_faxid && (found || done)) return found;
        if (done) return !o.by_faxid;
    }
}

} // namespace

void a_find_do_p(int argc, char** argv) {
    g_program = argv[0];
    debug = getenv("ACTLDEBUG") != nullptr;
    spec::load_formatter_texts();
    Run run;
    Options& o = run.o;
    int failures = 0;
    // A time option after one it does not combine with counts as a failure.
    auto take_time = [&](bool clash, bool* given, char* text) {
        if (clash) {
            fprintf(stderr, "Timeoption %s illegal\n", optarg);
            ++failures;
        }
        *given = true;
        my_strncpy(text, optarg, 31);
    };
    int c;
    while ((c = utGetopt(argc, argv, "za:b:B:c:dDef:F:g:h:i:j:L:no:Op:P:rs:t:u:vx?")) != -1) {
        switch (c) {
        case 'z': debug = true; break;
        case 'B':
            o.basket = SetBasket(optarg);
            break;
        case 's': o.selection = lookup(selections, 19, optarg); break;
        case 't': take_time(o.has_t || o.has_a || o.has_b, &o.has_t, o.t); break;
        case 'a': take_time(o.has_t || o.has_a, &o.has_a, o.a); break;
        case 'b': take_time(o.has_t || o.has_b, &o.has_b, o.b); break;
        case 'i': {
            long v = lookup(indexes, 7, optarg);
            if (v < 0) {
                fprintf(stderr, "unknown index '%s'\n", optarg);
                ++failures;
            } else if (o.index == 1) {
                fputs("Option -n and -i are mutually exclusive!\n", stderr);
                ++failures;
            } else {
                o.index = static_cast<int>(v);
            }
            break;
        }
        case 'n':
            if (o.index > 0) {
                fputs("Option -n and -i are mutually exclusive!\n", stderr);
                ++failures;
            } else {
                o.index = 1;
            }
            break;
        case 'F': {
            char* end = nullptr;
            o.faxid = strtol(optarg, &end, 10);
            if (end == optarg || *end) {
                fprintf(stderr, "-F <faxid>: %s invalid\n", optarg);
                ++failures;
            } else {
                o.by_faxid = true;
            }
            break;
        }
        case 'g': {
            const char* blank = strchr(optarg, ' ');
            const char* addr = blank;
            while (addr && *addr == ' ')
                ++addr;
            if (!blank || !*addr) {
                fputs("Syntax is: -g '<gw> <mailaddress>'\n", stderr);
                ++failures;
                break;
            }
            size_t n = static_cast<size_t>(blank - optarg);
            if (n > 10) n = 10;
            memcpy(o.gw_type, optarg, n);
            o.gw_type[n] = '\0';
            my_strncpy(o.mailaddr, addr, 80);
            o.by_gw = true;
            if (!failures) fprintf(stderr, "gw_type=%s, mailaddr=%s\n", o.gw_type, o.mailaddr);
            break;
        }
        case 'e': o.exc = true; break;
        case 'L': {
            char* end = nullptr;
            o.loginid = strtol(optarg, &end, 10);
            if (end == optarg || *end || o.loginid == 0) {
                fprintf(stderr, "-L <loginid>: %s invalid\n", optarg);
                ++failures;
            }
            break;
        }
        case 'P': spec::take_password(optarg, o.password, 20); break;
        case 'u': my_strncpy(o.user, optarg, 10); break;
        case 'o': my_strncpy(o.outfile, optarg, 260); break;
        case 'O': o.old = true; break;
        case 'v': o.verbose = true; break;
        case 'h':
            if (!strcmp(optarg, "format"))
                help_format();
            else if (!strcmp(optarg, "time"))
                help_time();
            else if (!strcmp(optarg, "selection"))
                help_selection();
            else
                help_find_do(argv[0]);
            exit(35);
        case 'j': o.j = true; my_strncpy(o.jformat, optarg, 100); break;
        case 'c': o.c = true; my_strncpy(o.cformat, optarg, 100); break;
        case 'x': o.cancel = true; break;
        case 'r': o.restart = true; break;
        case 'f': {
            const char* rest = optarg;
            const char* colon = strchr(optarg, ':');
            if (colon) {
                if (colon == optarg || (o.fwd_basket = SetBasket(optarg)) < 0) {
                    fputs("Error in -f option.\n", stderr);
                    ++failures;
                    break;
                }
                rest = colon + 1;
            }
            if (!split_u_h(rest, o.fwd_user, o.fwd_host)) {
                fputs("Error in -f option.\n", stderr);
                ++failures;
                break;
            }
            o.forward = true;
            break;
        }
        case 'p': my_strncpy(o.printer, optarg, 10); o.print = true; break;
        case 'd': o.del = 1; break;
        case 'D': o.del = 2; break;
        default: help_find_do(argv[0]); exit(35);
        }
    }
    if (o.basket < 0) {
        fputs("-B option missing or faulty.\n", stderr);
        ++failures;
    }
    if (o.selection < 0) {
        fputs("-s option missing or faulty.\n", stderr);
        ++failures;
    }
    if (o.basket >= 0 && o.selection >= 0) {
        if ((o.index == 5 || o.index == 6) && o.basket != 0) {
            fputs("-i gwcompleted/gwnotcomp for send documents only\n", stderr);
            ++failures;
        }
        if ((o.index == 5 || o.index == 6) && !o.by_gw) {
            fputs("-i gwcompleted/gwnotcomp needs -g '<GW> <mailaddress>'\n", stderr);
            ++failures;
        }
        if (o.by_gw && o.index != 5 && o.index != 6) {
            fputs("-g '<GW> <mailaddress>' needs -i gwcompleted/gwnotcomp\n", stderr);
            ++failures;
        }
        if (o.basket == 2 && o.selection != 18 && o.selection != 23 && o.selection != 24) {
            fputs("Use -s all, public, nopublic for desktop.\n", stderr);
            ++failures;
        }
        if (o.basket != 2 && (o.selection == 23 || o.selection == 24)) {
            fputs("-s public, nopublic not for incoming or outgoing documents\n", stderr);
            ++failures;
        }
        if (o.basket != 2 && o.index == 3) {
            fputs("-i public for desktop documents only.\n", stderr);
            ++failures;
        }
        if (o.basket != 0 && o.index == 2) {
            fputs("-i error for outgoing documents only.\n", stderr);
            ++failures;
        }
    }
    if (o.has_t || o.has_a || o.has_b) {
        run.clnt = g_clnt = spec::start(0x51, 6);
        long s = 0, e = 0;
        // The interval of one option, or its message and a failure.
        auto convert = [&](const char* text, bool interval) {
            if (SetTime(text, interval, &s, &e) == 0) return true;
            fprintf(stderr, "Timeoption %s illegal\n", text);
            ++failures;
            return false;
        };
        if (o.has_t && strcmp(o.t, "all") != 0 && convert(o.t, true)) {
            o.lower = s;
            o.upper = e;
        }
        if (o.has_a && !o.has_t && convert(o.a, false)) o.lower = s;
        if (o.has_b && !o.has_t && convert(o.b, false)) o.upper = e;
    } else {
        fputs("-t,a,b option missing.\n", stderr);
        ++failures;
    }
    if (!(o.j || o.c || o.cancel || o.restart || o.forward || o.print || o.del)) {
        fputs("No action specified.\n", stderr);
        ++failures;
    }
    if (o.cancel && o.basket > 0) {
        fputs("cancel outgoing documents only.\n", stderr);
        ++failures;
    }
    if (o.restart && o.basket > 0) {
        fputs("restart outgoing documents only.\n", stderr);
        ++failures;
    }
    if (failures) {
        fprintf(stderr, "%s -? displays usage\n", argv[0]);
        exit(35);
    }
    CLIENT* clnt = run.clnt;
    run.login_user = iaUserName();
    char text[80];
    snprintf(text, sizeof text, "a_find_do (%.10s,%hd)", iaUserName(), static_cast<short>(o.basket));
    zeile line{};
    line.zeile_len = static_cast<u_int>(strlen(text) + 1);
    line.zeile_val = text;
    a_ok(a_a_log_1(&line, clnt));
    long loginid = o.loginid;
    bool own_login = loginid == 0;
    if (own_login) loginid = spec::login(clnt, iaUserName(), o.password);
    run.effective = iaUserName();
    if (*o.user) {
        int ec = a_cha_userid_lib(clnt, loginid, o.user);
        if (ec) {
            if (ec == 30)
                fprintf(stderr, "change user option for %s only\n", "FAXADM");
            else if (ec == 76)
                fputs("Change User needs alpha compat level 11 or higher\n", stderr);
            else if (ec == 6)
                fprintf(stderr, "%s user unknown\n", iaLogoString());
            else
                fprintf(stderr, "Change User returns EC_%d\n", ec);
            if (own_login) spec::logout(clnt, loginid);
            exit(ec);
        }
        run.effective = o.user;
    }
    if (*o.outfile) {
        char name[1024];
        time_t now = time(nullptr);
        struct tm tmv;
        localtime_r(&now, &tmv);
        FILE* f = strftime(name, sizeof name, o.outfile, &tmv) ? fopen(name, "a") : nullptr;
        if (f) {
            fflush(stdout);
            dup2(fileno(f), STDOUT_FILENO);
            fclose(f);
        } else {
            fprintf(stderr, "can't append to %s\n", o.outfile);
        }
    }
    if (o.index == 1 && !strcmp(run.effective, "FAXADM")) {
        o.index = 0;
        run.new_filter = true;
    }
    bool found = walk(run, loginid);
    fflush(stdout);
    if (own_login) {
        if (*o.user)
            spec::user_logout(clnt, run.effective, loginid);
        else
            spec::logout(clnt, loginid);
    }
    if (o.by_faxid && !found) exit(25);
}
