// doclist_bench: a pool of many documents in textclient's list, timed from
// the outside on a terminal of its own (a pseudo-terminal of 80 by 24),
// against a running installation (FAXROOT, QUORIXRPCPORT and
// QUORIXRPCOFFSET of the environment) with the user demo, password "demo",
// an empty pool and the English texts installed.  It writes the documents
// ("c00001" ...) straight through a_mk_dok_1 and a_put_comment_1, then
// opens pool -> all and takes median and worst of:
//   first screen of the list           Enter on "all" until the screen is quiet
//   Page up (block load every 2nd)     each of 20 Page-up keys until quiet
//   F5: whole tray loaded and exported until the export file holds every line
//   search "c99999*" from 0            after F6, until the found entry shows
// beside what alpha itself takes (a bare a_get_pb_1 of one block, the same
// block by a_ctl get_pb, all of it by a_ctl get_pb), and the longest time
// in which the terminal got nothing while a list loaded.
//   doclist_bench [documents [runs]]
#include "base/rpcsettings.h"
#include "proto/alpha.h"

#include "pty_client.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tc_bench;

// While a list loads, the loading window's number is drawn anew after
// every block: the longest stretch in which nothing reached the terminal.
struct Progress {
    Clock::time_point since = Clock::now();
    double longest = 0;
    void see() {
        longest = std::max(longest, ms_since(since));
        since = Clock::now();
    }
};

const std::string F1 = "\033OP", F4 = "\033OS", F5 = "\033[15~", F6 = "\033[17~",
                  PgUp = "\033[5~", Down = "\033[B", Home = "\033[H";

double run_get_pb(const std::string& root, long login, long start, long count) {
    auto t = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        setenv("SETUSER", "demo", 1);
        std::string tool = root + "/cmdline/a_ctl";
        std::string l = std::to_string(login), s = std::to_string(start), c = std::to_string(count);
        execl(tool.c_str(), tool.c_str(), "get_pb", l.c_str(), "0", s.c_str(), c.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status;
    waitpid(pid, &status, 0);
    return ms_since(t);
}

long lines_of(const std::string& path) {
    std::ifstream f(path);
    long n = 0;
    for (std::string l; std::getline(f, l);)
        ++n;
    return n;
}

bool fill_pool(CLIENT* c, long count) {
    auto t = Clock::now();
    for (long i = 1; i <= count; ++i) {
        char user[11] = "demo";
        int* id = a_mk_dok_1(user, c);
        if (id == nullptr || *id <= 0) return false;
        a_put_comment_i q{};
        snprintf(q.userid, sizeof q.userid, "demo");
        q.topf = 2;
        q.faxid = *id;
        snprintf(q.comment, sizeof q.comment, "c%05ld", i);
        bool_t* ok = a_put_comment_1(&q, c);
        if (ok == nullptr || !*ok) return false;
    }
    printf("%ld pool documents written in %.1f s\n", count, ms_since(t) / 1000);
    return true;
}

// From the splash to the pool's selection menu.
bool to_pool_menu(Client& s, const std::string& root) {
    if (!s.start(root) || !s.wait_for("Version 5.6.0.0")) return false;
    s.settle();
    s.send("\r");
    s.wait_for("Password");
    s.settle();
    s.send("\r");
    s.settle();
    s.send("demo\r");
    if (!s.wait_for("Main menu")) return false;
    s.settle();
    s.send(Down + "\r");
    s.settle();
    s.send(Down + "\r");
    return s.wait_for("Which documents");
}

} // namespace

int main(int argc, char** argv) {
    long count = argc > 1 ? atol(argv[1]) : 100000;
    int runs = argc > 2 ? atoi(argv[2]) : 5;
    const char* root = getenv("FAXROOT");
    if (root == nullptr || count < 100) {
        fprintf(stderr, "usage: doclist_bench [documents (>= 100) [runs]] in a running "
                        "installation (FAXROOT)\n");
        return 2;
    }
    CLIENT* c = qx_clnt_create("localhost", ALPHA_PROG_BASE, 1);
    if (c == nullptr) {
        fprintf(stderr, "doclist_bench: alpha does not answer\n");
        return 1;
    }
    if (!fill_pool(c, count)) {
        fprintf(stderr, "doclist_bench: alpha refused a document\n");
        return 1;
    }
    char newest[24], wanted[24];
    snprintf(newest, sizeof newest, "c%05ld", count);
    snprintf(wanted, sizeof wanted, "c%05ld", std::min(count, 99999L));
    Series first, pgup, f5, search, gaps;
    Client s;
    Progress progress;
    s.on_read = [&progress] { progress.see(); };
    if (!to_pool_menu(s, root)) {
        fprintf(stderr, "doclist_bench: no pool menu\n%s\n", s.seen.c_str());
        return 1;
    }
    std::string exported = std::string(root) + "/doclist_bench.txt";
    for (int run = 0; run < runs; ++run) {
        s.settle();
        auto t = Clock::now();
        s.send("\r"); // all
        double shown = s.drawn(t, newest, 20000);
        if (shown < 0) {
            fprintf(stderr, "run %d: the list did not show %s\n%s\n", run, newest,
                    s.seen.c_str());
            return 1;
        }
        first.v.push_back(shown);
        for (int i = 0; i < 20; ++i) {
            t = Clock::now();
            s.send(PgUp);
            pgup.v.push_back(s.until_quiet(t, 60));
        }
        if (run < 2) {
            // F5: every block, then the export dialog and the file.
            s.settle();
            progress = Progress{};
            t = Clock::now();
            s.send(F5);
            if (!s.wait_for("File", 600000)) {
                fprintf(stderr, "run %d: no export dialog\n", run);
                return 1;
            }
            gaps.v.push_back(progress.longest);
            s.settle();
            unlink(exported.c_str());
            s.send(exported + "\r");
            while (lines_of(exported) < count && ms_since(t) < 600000)
                s.read_some(50);
            f5.v.push_back(ms_since(t));
            // F6: the newest block again, then the search from 0.
            s.send(F6);
            s.settle();
            s.send(F4 + F1);
            s.wait_for("Search");
            s.settle();
            s.send(std::string(wanted) + "*\r");
            s.settle();
            progress = Progress{};
            t = Clock::now();
            s.send(Home + "0\r");
            double found = s.drawn(t, wanted, 600000);
            if (found < 0) {
                fprintf(stderr, "run %d: the search did not find %s\n", run, wanted);
                return 1;
            }
            search.v.push_back(found);
            gaps.v.push_back(progress.longest);
        }
        // Leaving the list closes the selection menu too.
        s.send(F1);
        s.settle();
        if (run + 1 < runs) {
            s.send("\r");
            s.wait_for("Which documents");
        }
    }
    s.send(F1);
    s.settle();
    s.send(F1);
    s.settle();
    s.send("y");
    s.finish();
    // The anchors, under a login of the bench's own.
    a_login_i in{};
    snprintf(in.userid, sizeof in.userid, "demo");
    snprintf(in.password, sizeof in.password, "demo");
    a_login_o* login = a_login_1(&in, c);
    if (login == nullptr || login->retcode != 0) {
        fprintf(stderr, "doclist_bench: no login for the anchors\n");
        return 1;
    }
    long lid = login->loginid;
    Series bare, tool, all;
    for (int i = 0; i < 20; ++i) {
        a_get_pb_i q{static_cast<int>(lid), 0, 2147483647, -30};
        auto t = Clock::now();
        a_get_p_o* r = a_get_pb_1(&q, c);
        bare.v.push_back(ms_since(t));
        if (r != nullptr) xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_p_o), r);
        tool.v.push_back(run_get_pb(root, lid, 2147483647, -30));
    }
    for (int i = 0; i < std::min(runs, 3); ++i)
        all.v.push_back(run_get_pb(root, lid, 0, 0));
    a_logout_i out{};
    snprintf(out.userid, sizeof out.userid, "demo");
    out.loginid = static_cast<int>(lid);
    a_logout_1(&out, c);
    printf("median / worst, %ld documents, %d runs\n", count, runs);
    printf("first screen of the list           %s | bare a_get_pb_1 of one block %s\n",
           first.show(1, "ms").c_str(), bare.show(1, "ms").c_str());
    printf("Page up (block load every 2nd)     %s | same block by a_ctl get_pb   %s\n",
           pgup.show(1, "ms").c_str(), tool.show(1, "ms").c_str());
    printf("F5: whole tray loaded and exported %s  | a_ctl get_pb of all         %s\n",
           f5.show(1000, "s").c_str(), all.show(1000, "s").c_str());
    printf("search \"%s*\" from 0            %s\n", wanted, search.show(1000, "s").c_str());
    printf("terminal still while loading       %s (longest stretch, F5 and search)\n",
           gaps.show(1, "ms").c_str());
    return 0;
}
