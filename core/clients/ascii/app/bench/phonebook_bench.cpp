// phonebook_bench: textclient's entry list on a phone book of 100,000
// entries, on a terminal of its own (a pseudo-terminal of 80 by 24) and
// timed from the outside, against a running installation (FAXROOT,
// QUORIXRPCPORT and QUORIXRPCOFFSET of the environment) with the user demo,
// password "demo", the English texts, and a pool document whose number is
// the first argument.  It writes the entries of the book "big" (names aa000
// to zz147) and a phone group "g100" of 100 of them through omega, then
// shows median and worst of its runs beside what alpha itself takes:
//   first screen of the book         F5 in the key field until the list is drawn
//   Down across a block boundary     the Down that loads the second block
//   End from the first block         End until the last entry is drawn
//   range search "zz*" from zy to zz the search mask confirmed until the answer
//   send to a group of 100 members   the last field confirmed until the dialog is gone
//   phonebook_bench <pool document> [runs]
#include "base/rpcsettings.h"
#include "proto/alpha.h"
#include "proto/omega.h"
#include "pty_client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tc_bench::Clock;
using tc_bench::ms_since;
using tc_bench::Series;

const std::string F1 = "\033OP", F2 = "\033OQ", F5 = "\033[15~", Down = "\033[B",
                  Home = "\033[1~", End = "\033[4~", Enter = "\r";

struct Client : tc_bench::Client {
    // One key, then quiet; the time the answer took.
    double key(const std::string& k, int quiet = 150) {
        seen.clear();
        auto t = Clock::now();
        send(k);
        double ms = until_quiet(t, quiet);
        if (getenv("PB_DEBUG") != nullptr) {
            std::string plain;
            for (size_t i = 0; i < seen.size(); ++i) {
                if (seen[i] == '\033') {
                    while (i < seen.size() && !isalpha(static_cast<unsigned char>(seen[i])) && seen[i] != '~')
                        ++i;
                    continue;
                }
                if (static_cast<unsigned char>(seen[i]) >= 32 && static_cast<unsigned char>(seen[i]) < 127)
                    plain += seen[i];
            }
            fprintf(stderr, "[%s] %.1f ms: %.300s\n", k == "\r" ? "CR" : k[0] == '\033' ? k.c_str() + 1 : k.c_str(), ms, plain.c_str());
        }
        return ms;
    }
};

template <size_t N> void put(char (&f)[N], const char* s) {
    snprintf(f, N, "%.*s", static_cast<int>(N - 1), s);
}

std::string name_of(int i) {
    char n[11];
    snprintf(n, sizeof n, "%c%c%03d", 'a' + i / 148 / 26, 'a' + i / 148 % 26, i % 148);
    return n;
}

bool fill(CLIENT* omega) {
    o_put_tebu_i b{};
    put(b.userh, alphahost());
    put(b.useru, "FAXADM");
    put(b.rec.tbuchid, "big");
    put(b.rec.comment, "100,000 entries");
    put(b.rec.ownerh, alphahost());
    put(b.rec.owneru, "demo");
    b.rec.perms[0] = 63;
    b.rec.perms[1] = 31;
    b.rec.perms[2] = 3;
    bool_t* r = o_put_tebu_1(&b, omega);
    if (r == nullptr || !*r) return false;
    for (int i = 0; i < 100000; ++i) {
        o_put_tebul_i e{};
        put(e.userh, alphahost());
        put(e.useru, "FAXADM");
        put(e.rec.tbuchid, "big");
        put(e.rec.telid, name_of(i).c_str());
        put(e.rec.comment, ("entry " + name_of(i)).c_str());
        char phone[16];
        snprintf(phone, sizeof phone, "5%06d", i);
        put(e.rec.phone, phone);
        e.rec.nettype = 1;
        r = o_put_tebul_1(&e, omega);
        if (r == nullptr || !*r) return false;
    }
    o_put_tgroup_i g{};
    put(g.userh, alphahost());
    put(g.useru, "FAXADM");
    put(g.rec.groupid, "g100");
    put(g.rec.ownerh, alphahost());
    put(g.rec.owneru, "demo");
    g.rec.perms[0] = 63;
    g.rec.perms[1] = 31;
    g.rec.perms[2] = 3;
    r = o_put_tgroup_1(&g, omega);
    if (r == nullptr || !*r) return false;
    for (int i = 0; i < 100; ++i) {
        o_put_tgroupl_i m{};
        put(m.userh, alphahost());
        put(m.useru, "FAXADM");
        put(m.rec.groupid, "g100");
        put(m.rec.tbuchid, "big");
        put(m.rec.telid, name_of(i * 997).c_str());
        r = o_put_tgroupl_1(&m, omega);
        if (r == nullptr || !*r) return false;
    }
    return true;
}

// The bare block read alpha serves: count entries from start.
int bare_block(CLIENT* alpha, const char* start, int count, std::string* last) {
    o_get_tebul_ll_i q{};
    put(q.userh, alphahost());
    put(q.useru, "demo");
    put(q.tbuchid, "big");
    q.selection = 6;
    put(q.startpos, start);
    q.count = count;
    o_get_tebul_ll_o* r = a_get_tebul_ll_1(&q, alpha);
    if (r == nullptr) return -1;
    int n = 0;
    for (o_tebul_ll* e = r->list; e != nullptr; e = e->next, ++n)
        *last = e->rec.telid;
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_get_tebul_ll_o), reinterpret_cast<char*>(r));
    return n;
}

bool login(Client& c, const std::string& root) {
    if (!c.start(root) || !c.wait_for("Version 5.6.0.0")) return false;
    c.until_quiet(Clock::now());
    c.key(Enter);
    c.key(Enter);
    c.key("demo");
    c.key(Enter, 300);
    return c.seen.find("Main menu") != std::string::npos || c.wait_for("Main menu", 5000);
}

// From the main menu: general data, entries, the book "big", its list.
void open_list(Client& c) {
    c.key(Enter);        // general data
    c.key(Enter);        // phone-book entries
    c.key(Home);         // the field emptied
    c.key("big");
    c.key(Enter, 300);   // on to the key field
}

// Back to general data.
void leave_list(Client& c) {
    c.key(F1, 300);      // the list
    c.key(F2, 300);      // the entry dialog
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: phonebook_bench <pool document> [runs]\n");
        return 2;
    }
    std::string document = argv[1];
    int runs = argc > 2 ? atoi(argv[2]) : 5;
    const char* root = getenv("FAXROOT");
    if (root == nullptr) {
        fprintf(stderr, "phonebook_bench: FAXROOT of a running installation needed\n");
        return 2;
    }
    CLIENT* alpha = qx_clnt_create("localhost", ALPHA_PROG_BASE, 1);
    CLIENT* omega = qx_clnt_create("localhost", OMEGA_PROG_BASE, 1);
    if (alpha == nullptr || omega == nullptr) {
        fprintf(stderr, "phonebook_bench: alpha or omega does not answer\n");
        return 1;
    }
    auto t = Clock::now();
    if (!fill(omega)) {
        fprintf(stderr, "phonebook_bench: omega refused the book\n");
        return 1;
    }
    fprintf(stderr, "100,000 entries written in %.1f s\n", ms_since(t) / 1000);
    Series first, bare, boundary, end, whole, search, group, sends;
    for (int i = 0; i < runs; ++i) {
        std::string last;
        t = Clock::now();
        bare_block(alpha, "", 30, &last);
        bare.v.push_back(ms_since(t));
        t = Clock::now();
        std::string from = "";
        int total = 0;
        for (;;) {
            int n = bare_block(alpha, from.c_str(), 30, &last);
            if (n <= 1) break;
            total += from.empty() ? n : n - 1; // later blocks repeat their start
            from = last;
        }
        whole.v.push_back(ms_since(t));

        Client c;
        if (!login(c, root)) {
            fprintf(stderr, "run %d: no main menu\n%s\n", i, c.seen.c_str());
            return 1;
        }
        open_list(c);
        first.v.push_back(c.key(F5, 300));
        for (int k = 0; k < 29; ++k)
            c.key(Down, 40);
        boundary.v.push_back(c.key(Down, 150));
        leave_list(c);
        c.key(Enter);        // the entries again, the field holds "big"
        c.key(Enter, 300);
        c.key(F5, 500);
        end.v.push_back(c.key(End, 1000));
        // The search mask: expression, start and end name; the last Enter
        // runs the search.
        c.key(F2, 300);
        c.key("zz*");
        c.key(Enter);
        c.key(Home);
        c.key("zy");
        c.key(Enter);
        c.key(Home);
        c.key("zz");
        search.v.push_back(c.key(Enter, 500));
        c.key(Enter, 300);   // the message, when nothing matched
        leave_list(c);
        c.key(F1, 300);      // the main menu
        // The pool, all documents, the document, send, a group, g100.
        c.key(Down);
        c.key(Enter);        // documents
        c.key(Down);
        c.key(Enter);        // pool
        c.key(Enter, 500);   // all
        c.key(Enter, 300);   // the document's functions
        for (int k = 0; k < 4; ++k)
            c.key(Down);     // print -> comment, route, log, send
        c.key(Enter);
        c.key(Down);
        c.key(Enter, 300);   // to a phone group
        c.key(Enter, 300);   // g100, the first group
        for (int k = 0; k < 4; ++k)
            c.key(Enter);    // comment, priority, delay, resolution
        group.v.push_back(c.key(Enter, 1000));
        c.finish();
        // 100 bare submissions of the same document.
        t = Clock::now();
        for (int k = 0; k < 100; ++k) {
            a_sende_i s{};
            put(s.userid, "demo");
            s.poolfaxid = atoi(document.c_str());
            put(s.s.empfnr, ("big:" + name_of(k * 997)).c_str());
            s.s.nettype = 1;
            s.s.sollrepc = 9;
            s.s.prio = 16383;
            a_sende_1(&s, alpha);
        }
        sends.v.push_back(ms_since(t));
        if (total != 100000) fprintf(stderr, "run %d: the book read whole holds %d\n", i, total);
    }
    printf("%d runs, median / worst\n", runs);
    printf("first screen of the book         %s | bare a_get_tebul_ll_1 of a block  %s\n",
           first.show(1, "ms").c_str(), bare.show(1, "ms").c_str());
    printf("Down across a block boundary     %s\n", boundary.show(1, "ms").c_str());
    printf("End from the first block         %s | the book by a_get_tebul_ll_1      %s\n",
           end.show(1000, "s").c_str(), whole.show(1000, "s").c_str());
    printf("range search \"zz*\" from zy to zz %s\n", search.show(1, "ms").c_str());
    printf("send to a group of 100 members   %s | 100 bare a_sende_1                %s\n",
           group.show(1000, "s").c_str(), sends.show(1000, "s").c_str());
    return 0;
}
