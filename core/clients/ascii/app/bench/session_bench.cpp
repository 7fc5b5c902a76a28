// session_bench: textclient on a terminal of its own (a pseudo-terminal of
// 80 by 24), timed from the outside, against a running installation
// (FAXROOT, QUORIXRPCPORT and QUORIXRPCOFFSET of the environment) with the
// user demo, password "demo", and the English texts installed.  Median and
// worst of 20 runs of each step:
//   start -> splash drawn           the launcher started until the version shows
//   password Enter -> main menu     the last Enter of the login until the menu is drawn
//   menu key -> redrawn             cursor down in the main menu until the screen is quiet
//   10,000-character paste absorbed the paste in the user field, then F1, until
//                                   the client has read it all and ended
// beside what alpha itself takes: a whole run of "a_ctl get_compat" and a
// bare a_login_1 with its a_logout_1.
//   session_bench [runs]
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
#include <string>
#include <vector>

namespace {

using namespace tc_bench;

double run_tool(const std::string& root) {
    auto t = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        std::string tool = root + "/cmdline/a_ctl";
        execl(tool.c_str(), tool.c_str(), "get_compat", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status;
    waitpid(pid, &status, 0);
    return ms_since(t);
}

double bare_login(CLIENT* c) {
    a_login_i in{};
    snprintf(in.userid, sizeof in.userid, "demo");
    snprintf(in.password, sizeof in.password, "demo");
    auto t = Clock::now();
    a_login_o* r = a_login_1(&in, c);
    if (r == nullptr || r->retcode != 0) return -1;
    a_logout_i out{};
    snprintf(out.userid, sizeof out.userid, "demo");
    out.loginid = r->loginid;
    a_logout_1(&out, c);
    return ms_since(t);
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? atoi(argv[1]) : 20;
    const char* root = getenv("FAXROOT");
    if (root == nullptr) {
        fprintf(stderr, "session_bench: FAXROOT of a running installation needed\n");
        return 2;
    }
    CLIENT* c = qx_clnt_create("localhost", ALPHA_PROG_BASE, 1);
    if (c == nullptr) {
        fprintf(stderr, "session_bench: alpha does not answer\n");
        return 1;
    }
    Series splash, menu, key, paste, tool, login;
    const std::string F1 = "\033OP", Down = "\033[B";
    for (int i = 0; i < runs; ++i) {
        Client s;
        auto t = Clock::now();
        if (!s.start(root) || !s.wait_for("Version 5.6.0.0")) {
            fprintf(stderr, "run %d: no splash\n%s\n", i, s.seen.c_str());
            return 1;
        }
        splash.v.push_back(ms_since(t));
        s.until_quiet(Clock::now());
        s.send("\r");
        s.wait_for("Password");
        s.until_quiet(Clock::now());
        s.send("\r");
        s.until_quiet(Clock::now());
        s.send("demo");
        s.until_quiet(Clock::now());
        s.seen.clear();
        t = Clock::now();
        s.send("\r");
        if (!s.wait_for("Main menu")) {
            fprintf(stderr, "run %d: no main menu\n%s\n", i, s.seen.c_str());
            return 1;
        }
        // Drawn when the burst that brought it has ended.
        menu.v.push_back(s.until_quiet(t, 40));
        t = Clock::now();
        s.send(Down);
        key.v.push_back(s.until_quiet(t, 40));
        s.send(F1);
        s.until_quiet(Clock::now());
        s.send("y");
        s.finish();

        Client p;
        p.start(root);
        p.wait_for("Version 5.6.0.0");
        p.until_quiet(Clock::now());
        p.send("\r");
        p.wait_for("Password");
        p.until_quiet(Clock::now());
        p.seen.clear();
        t = Clock::now();
        // The paste, then F1: the dialog ends (and the client with it) only
        // after every pasted character was read (the first F1 may only clear the
        // editor's "field length exceeded" note).
        p.send(std::string(10000, 'p') + F1 + F1);
        while (p.read_some(5000)) {
        }
        double absorbed = ms_since(t);
        if (p.seen.find("field length exceeded") == std::string::npos) {
            fprintf(stderr, "run %d: the paste did not show\n%s\n", i, p.seen.c_str());
            return 1;
        }
        paste.v.push_back(absorbed);
        p.finish();

        tool.v.push_back(run_tool(root));
        login.v.push_back(bare_login(c));
    }
    printf("median / worst of %d runs, ms\n", runs);
    printf("start -> splash drawn              %s | a_ctl get_compat, whole run   %s\n",
           splash.show().c_str(), tool.show().c_str());
    printf("password Enter -> main menu        %s | bare a_login_1 + a_logout_1   %s\n",
           menu.show().c_str(), login.show().c_str());
    printf("menu key -> redrawn                %s\n", key.show().c_str());
    printf("10,000-character paste absorbed    %s\n", paste.show().c_str());
    return 0;
}
