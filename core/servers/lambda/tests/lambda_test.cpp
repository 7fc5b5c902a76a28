// lambda in the foreground on a private FAXROOT: its transports, the
// central log, the log hook, the file procedures, the trust check, and
// processes started through procwatch.  *Portmapper* tests need rpcbind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <poll.h>
#include <netdb.h>
#include <rpc/pmap_clnt.h>

#include <cstring>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "base/rpcsettings.h"
#include "lambda.h"
#include "proto/lambda.h"
#include "sim/badpeers.h"
#include "sim/fullfields.h"
#include "sim/simproc.h"
#include "stdenv/srvreg.h"

#include "lambda_root.h"

namespace {
using namespace lambda_test;
} // namespace

TEST(LambdaRun, FixedPortServesAndStopsInOrderOnSigterm) {
    LambdaRoot l;
    ASSERT_TRUE(l.start()) << l.proc.err();
    // The null procedure straight on the fixed port (rpcinfo would ask a
    // port mapper for the program first, and none need run here).
    timeval wait{5, 0};
    EXPECT_EQ(clnt_call(l.clnt, NULLPROC, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr,
                        reinterpret_cast<xdrproc_t>(xdr_empty), nullptr, wait),
              RPC_SUCCESS);
    // A procedure the program lacks.
    EXPECT_EQ(clnt_call(l.clnt, 26, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr,
                        reinterpret_cast<xdrproc_t>(xdr_empty), nullptr, wait),
              RPC_PROCUNAVAIL);

    kill(l.proc.pid, SIGTERM);
    EXPECT_EQ(l.proc.wait_exit(20), 0);
    std::vector<LogRec> recs = read_logbuch(l.logbuch());
    ASSERT_GE(recs.size(), 4u);
    EXPECT_EQ(recs[0].text, "*** starting lambda ***");
    EXPECT_EQ(recs[recs.size() - 2].text, "*** stopping fax server(s). ***");
    EXPECT_EQ(recs.back().text, "*** stopping lambda ***");
    EXPECT_NE(sim::read_file(l.path("lambda/nohup.out")).find("localhostname: localhost"),
              std::string::npos);
    EXPECT_NE(sim::read_file(l.path("logging/l_errfile")).find("lambda server"), std::string::npos);
}

TEST(LambdaRun, PortmapperModeRegistersAndLeaves) {
    LambdaRoot l(false);
    ASSERT_TRUE(l.start()) << l.proc.err();
    std::string prog = std::to_string(rpc_prog_nr(LAMBDA_PROG_BASE));
    auto [rc, text] = sim::run({"rpcinfo", "-T", "tcp", "localhost", prog, "1"});
    EXPECT_EQ(rc, 0) << text;
    auto [urc, utext] = sim::run({"rpcinfo", "-T", "udp", "localhost", prog, "1"});
    EXPECT_EQ(urc, 0) << utext;
    kill(l.proc.pid, SIGTERM);
    EXPECT_EQ(l.proc.wait_exit(20), 0);
    auto [gone, gtext] = sim::run({"rpcinfo", "-T", "tcp", "localhost", prog, "1"});
    EXPECT_NE(gone, 0) << gtext;
}

TEST(LambdaLog, RecordsArriveInTheFileFormAndReadBack) {
    LambdaRoot l;
    ASSERT_TRUE(l.start()) << l.proc.err();
    l.send("alpha", 7, 5, 2, "hello central log");
    // A text that fills its field arrives cut to 120 characters.
    l.send("omega_serv", -3, 9, 4, std::string(130, 'x'));

    std::string raw = sim::read_file(l.logbuch());
    ASSERT_EQ(raw.size() % 168, 0u);
    std::vector<LogRec> recs = read_logbuch(l.logbuch());
    ASSERT_GE(recs.size(), 3u);
    const LogRec& a = recs[recs.size() - 2];
    EXPECT_EQ(a.origin, "alpha");
    EXPECT_EQ(a.oclass, 7);
    EXPECT_EQ(a.time, 1234567890);
    EXPECT_EQ(a.mclass, 5);
    EXPECT_EQ(a.severity, 2);
    EXPECT_EQ(a.text, "hello central log");
    const LogRec& b = recs.back();
    EXPECT_EQ(b.origin, "omega_serv");
    EXPECT_EQ(b.oclass, -3);
    EXPECT_EQ(b.text, std::string(120, 'x'));
    size_t at = raw.size() - 168;
    for (size_t i : {size_t(10), size_t(11), size_t(148), size_t(149), size_t(150), size_t(151)})
        EXPECT_EQ(raw[at + i], '\0') << i;

    int* n = l_get_nr_recs_1(nullptr, l.clnt);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(*n, static_cast<int>(recs.size()));
    int which = *n - 1;
    l_log_rec* back = l_get_rec_1(&which, l.clnt);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->origin_id, "alpha");
    EXPECT_EQ(back->ogigin_class, 7);
    EXPECT_EQ(back->severity, 2);
    EXPECT_STREQ(back->data, "hello central log");
    for (int outside : {0, *n + 1, -5}) {
        l_log_rec* z = l_get_rec_1(&outside, l.clnt);
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(z->origin_id[0], '\0');
        EXPECT_EQ(z->time_stamp, 0);
        EXPECT_EQ(z->data[0], '\0');
    }
}

TEST(LambdaLog, TruncatedFileIsRepairedWithMessagesLost) {
    LambdaRoot l;
    ASSERT_TRUE(l.start()) << l.proc.err();
    size_t k = read_logbuch(l.logbuch()).size();
    {
        std::ofstream out(l.logbuch(), std::ios::app | std::ios::binary);
        out << std::string(40, 'Z');
    }
    l.send("alpha", 0, 2, 1, "after the crash");
    std::string raw = sim::read_file(l.logbuch());
    EXPECT_EQ(raw.size(), (k + 2) * 168);
    std::vector<LogRec> recs = read_logbuch(l.logbuch());
    ASSERT_EQ(recs.size(), k + 2);
    EXPECT_EQ(recs[k].origin, "lambda");
    EXPECT_EQ(recs[k].oclass, 10);
    EXPECT_EQ(recs[k].mclass, 8);
    EXPECT_EQ(recs[k].severity, 3);
    EXPECT_EQ(recs[k].text, "message(s) lost.");
    EXPECT_EQ(recs[k + 1].text, "after the crash");
}

TEST(LambdaLog, FullFileIsRotatedAtStart) {
    LambdaRoot l;
    { std::ofstream out(l.logbuch(), std::ios::binary); }
    ASSERT_EQ(truncate(l.logbuch().c_str(), 100001L * 168), 0);
    ASSERT_TRUE(l.start()) << l.proc.err();
    struct stat st {};
    ASSERT_EQ(stat(l.path("lambda/logbuch.old").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 100001L * 168);
    std::vector<LogRec> recs = read_logbuch(l.logbuch());
    ASSERT_GE(recs.size(), 1u);
    EXPECT_EQ(recs[0].text, "*** starting lambda ***");
}

TEST(LambdaLog, HookGetsTheRecordAsSeparateArgumentsOnly) {
    LambdaRoot l;
    std::string args = l.path("hook.args");
    std::string hook = l.path("bin/hook");
    // One write per run: hooks of records that arrive together run at once.
    std::ofstream(hook)
        << "#!/bin/sh\nline=$(printf '%s|' \"$#\" \"$@\")\nprintf '%s\\n' \"$line\" >> " << args
        << "\n";
    chmod(hook.c_str(), 0755);
    l.config("LOGCMD=" + hook);
    l.config("LOGLEV=2"); // the lowest severity passed on
    ASSERT_TRUE(l.start()) << l.proc.err();
    std::string pwned = l.path("pwned");
    std::string hostile =
        "x\" ; touch " + pwned + " ; echo \"$(touch " + pwned + ")`touch " + pwned + "`";
    l.send("alpha", 1, 4, 2, hostile);
    l.send("alpha", 1, 4, 1, "too low for the hook");
    l.send("LAMBDA", 1, 4, 0, "lambda reaches the hook");
    // The hooks run side by side and end in any order: wait for each that
    // must come, then a little more for the one that must not.
    ASSERT_TRUE(sim::wait_for(
        [&] {
            std::string got = sim::read_file(args);
            for (const char* part : {"|lambda reaches", "|alpha|1|1234567890|4|2|", "|lambda|10|"})
                if (got.find(part) == std::string::npos) return false;
            return true;
        },
        10))
        << sim::read_file(args);
    sim::wait_for([] { return false; }, 0.3);
    std::string got = sim::read_file(args);
    EXPECT_NE(got.find("6|alpha|1|1234567890|4|2|" + hostile + "|\n"), std::string::npos) << got;
    EXPECT_NE(got.find("6|LAMBDA|1|1234567890|4|0|lambda reaches the hook|\n"), std::string::npos)
        << got;
    EXPECT_EQ(got.find("too low"), std::string::npos) << got;
    // lambda's own start record went to the hook as well.
    EXPECT_NE(got.find("|lambda|10|"), std::string::npos) << got;
    EXPECT_NE(access(pwned.c_str(), F_OK), 0);
}

TEST(LambdaFiles, OnlyLogFilesAreServed) {
    LambdaRoot l;
    mkdir(l.path("alpha").c_str(), 0755);
    mkdir(l.path("alpha/db").c_str(), 0755);
    std::ofstream(l.path("alpha/nohup.out")) << "alpha output\n";
    std::ofstream(l.path("alpha/logbuch")) << "alpha call log\n";
    std::ofstream(l.path("alpha/db/USER.db")) << "secret hashes\n";
    EXPECT_EQ(symlink(l.path("etc/config").c_str(), l.path("alpha/nohup.old").c_str()), 0);
    ASSERT_TRUE(l.start()) << l.proc.err();

    struct Case {
        const char* name;
        bool served;
    } cases[] = {
        {"alpha/nohup.out", true},
        {"alpha/logbuch", true},
        {"lambda/logbuch", true},
        {"logging/l_errfile", true},
        {"etc/config", false},
        {"alpha/db/USER.db", false},
        {"alpha/nohup.old", false},
        {"../etc/passwd", false},
        {"/etc/passwd", false},
        {"alpha/../etc/config", false},
        {"logging/../etc/config", false},
        {"logbuch", false},
        {"alpha//logbuch", false},
        {"alpha\\logbuch", false},
        {"alpha/missing.log", false},
    };
    for (const auto& c : cases) {
        l_statfile_i si{const_cast<char*>(c.name)};
        l_statfile_o* so = l_statfile_1(&si, l.clnt);
        ASSERT_NE(so, nullptr) << c.name;
        EXPECT_EQ(so->exists != 0, c.served) << c.name;
        l_readfile_i ri{const_cast<char*>(c.name), 0, 100};
        l_readfile_o* ro = l_readfile_1(&ri, l.clnt);
        ASSERT_NE(ro, nullptr) << c.name;
        EXPECT_EQ(ro->ok != 0, c.served) << c.name;
        if (!c.served) {
            EXPECT_EQ(ro->count, 0) << c.name;
        }
    }

    l_statfile_i si{const_cast<char*>("alpha/nohup.out")};
    EXPECT_EQ(l_statfile_1(&si, l.clnt)->size, 13);
    l_readfile_i part{const_cast<char*>("alpha/nohup.out"), 6, 4096};
    l_readfile_o* ro = l_readfile_1(&part, l.clnt);
    EXPECT_EQ(ro->count, 7);
    EXPECT_EQ(std::string(ro->data, 7), "output\n");
    // At most 512 bytes, whatever the length asked for.
    std::string big(2000, 'b');
    std::ofstream(l.path("alpha/logbuch.old")) << big;
    l_readfile_i many{const_cast<char*>("alpha/logbuch.old"), 0, 4096};
    EXPECT_EQ(l_readfile_1(&many, l.clnt)->count, 512);
    l_readfile_i beyond{const_cast<char*>("alpha/logbuch.old"), 5000, 10};
    ro = l_readfile_1(&beyond, l.clnt);
    EXPECT_TRUE(ro->ok);
    EXPECT_EQ(ro->count, 0);
    l_readfile_i negative{const_cast<char*>("alpha/logbuch.old"), 0, -3};
    ro = l_readfile_1(&negative, l.clnt);
    EXPECT_TRUE(ro->ok);
    EXPECT_EQ(ro->count, 0);
}

namespace {

// A non-loopback address of this host, so that a call to it comes from an
// address lambda does not trust; empty when the host has none.
std::string outside_address() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "";
    std::string found;
    for (ifaddrs* a = list; a != nullptr && found.empty(); a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
        found = text;
    }
    freeifaddrs(list);
    return found;
}

} // namespace

TEST(LambdaTrust, UntrustedCallerIsRefused) {
    std::string outside = outside_address();
    if (outside.empty()) GTEST_SKIP() << "no address besides loopback";
    LambdaRoot l;
    l.install_server("nue", "nue");
    ASSERT_TRUE(l.start()) << l.proc.err();
    CLIENT* far = qx_clnt_create(outside.c_str(), LAMBDA_PROG_BASE, 1);
    ASSERT_NE(far, nullptr);
    // Open procedures still answer.
    int* v = l_version_1(nullptr, far);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, 2);
    LambdaCmdId nue = "nue";
    bool_t* started = l_startserver_1(nue, far);
    ASSERT_NE(started, nullptr);
    EXPECT_FALSE(*started);
    l_pstat forged{0, 1, -1};
    EXPECT_NE(l_set_stat_1(&forged, far), nullptr);
    EXPECT_NE(l_stopfax_1(nullptr, far), nullptr);
    EXPECT_NE(l_exit_1(nullptr, far), nullptr);
    qx_clnt_destroy(far);

    sim::wait_for([] { return false; }, 0.5);
    EXPECT_TRUE(l.proc.running());
    EXPECT_EQ(l.ps("nue").slot, -99) << "nothing was started";
    EXPECT_TRUE(log_has(l.logbuch(), "l_exit_1 refused: untrusted caller " + outside));
    EXPECT_TRUE(log_has(l.logbuch(), "l_startserver_1 refused: untrusted caller " + outside));
    EXPECT_FALSE(log_has(l.logbuch(), "*** stopping fax server(s). ***"));
    for (const auto& r : read_logbuch(l.logbuch()))
        if (r.text.find("refused") != std::string::npos) {
            EXPECT_EQ(r.severity, 3);
        }
}

TEST(LambdaProc, ServerStartedThroughProcwatchAndStoppedWithItsGroup) {
    LambdaRoot l;
    l.install_server("nue", "nue");
    ASSERT_TRUE(l.start()) << l.proc.err();
    LambdaCmdId nue = "nue";
    bool_t* ok = l_startserver_1(nue, l.clnt);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(*ok) << sim::read_file(l.path("lambda/nohup.out"));
    l_procentry e = l.ps("nue");
    ASSERT_EQ(e.slot, 0);
    EXPECT_STREQ(e.cmd, "nue");
    EXPECT_EQ(e.status, -1);
    ASSERT_GT(e.pid, 0);
    EXPECT_NE(sim::read_file("/proc/" + std::to_string(e.pid) + "/cmdline").find("nue/nue"),
              std::string::npos);
    EXPECT_NE(sim::read_file(l.path("nue/nohup.out")).find("testsrv nue started"),
              std::string::npos);
    EXPECT_TRUE(log_has(l.logbuch(), "starting nue/nue."));
    // The dump holds the pid with the identity of its process.
    std::string table = sim::read_file(l.path("lambda/proc.table"));
    EXPECT_EQ(table, std::to_string(e.pid) + " nue nue " + process_start_key(e.pid) + "\n");
    int child = read_pid(l.path("nue/child.pid"));
    ASSERT_TRUE(alive(child));
    // Starting it again does nothing.
    EXPECT_TRUE(*l_startserver_1(nue, l.clnt));
    EXPECT_EQ(l.ps("nue").pid, e.pid);

    ok = l_stopserver_1(nue, l.clnt);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(*ok);
    EXPECT_TRUE(sim::wait_for([&] { return l.ps("nue").status == 0; }, 15));
    EXPECT_TRUE(sim::wait_for([&] { return log_has(l.logbuch(), "nue/nue terminated."); }, 5));
    EXPECT_TRUE(sim::wait_for([&] { return !alive(child); }, 5))
        << "the group's leftover still runs";
    EXPECT_NE(sim::read_file(l.path("nue/nohup.out")).find("testsrv nue stopped"),
              std::string::npos);
    EXPECT_EQ(sim::read_file(l.path("lambda/proc.table")), "");

    LambdaCmdId bogus = "bogus";
    EXPECT_FALSE(*l_startserver_1(bogus, l.clnt));
    EXPECT_TRUE(log_has(l.logbuch(), "l_startserver: bogus unknown."));
}

TEST(LambdaProc, ExitCodeIsReportedAndLogged) {
    LambdaRoot l;
    l.install_server("nue", "nue");
    ASSERT_TRUE(l.start({"LAMBDANOSTART=1", "TESTSRV_EXIT=3"})) << l.proc.err();
    LambdaCmdId nue = "nue";
    ASSERT_NE(l_startserver_1(nue, l.clnt), nullptr);
    EXPECT_TRUE(sim::wait_for([&] { return l.ps("nue").status == 3; }, 15));
    EXPECT_GT(l.ps("nue").pid, 0);
    EXPECT_TRUE(sim::wait_for([&] { return log_has(l.logbuch(), "nue/nue exit code 3."); }, 5));
    for (const auto& r : read_logbuch(l.logbuch()))
        if (r.text == "nue/nue exit code 3.") {
            EXPECT_EQ(r.severity, 3);
        }
}

// A server that cannot bind its port ends at once; the central log says
// why in the server's own words, beside its exit code.
TEST(LambdaProc, AServerThatCannotBindSaysWhyInTheCentralLog) {
    LambdaRoot l;
    l.install_server("nue", "nue");
    ASSERT_TRUE(l.start()) << l.proc.err();
    int port = l.port + rpc_port_offset(NUE_PROG_BASE);
    int held = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << port;
    LambdaCmdId nue = "nue";
    double begun = monotonic_seconds();
    bool_t* started = l_startserver_1(nue, l.clnt);
    ASSERT_NE(started, nullptr);
    EXPECT_FALSE(*started);
    // No wait for a handle to a server that has ended (that was 10 s).
    EXPECT_LT(monotonic_seconds() - begun, 8.0);
    std::string why = "nue/nue: bind: port " + std::to_string(port) + "/udp in use";
    EXPECT_TRUE(sim::wait_for([&] { return log_has(l.logbuch(), why); }, 15))
        << sim::read_file(l.path("nue/nohup.out"));
    EXPECT_TRUE(log_has(l.logbuch(), "nue/nue exit code 1."));
    close(held);
}

// A server that does not end on the stop: lambda waits a bounded time,
// answering other callers meanwhile, then says so and kills it.
TEST(LambdaProc, AStopThatIsIgnoredEndsInABoundedTime) {
    LambdaRoot l;
    l.install_server("nue", "nue");
    ASSERT_TRUE(l.start({"LAMBDANOSTART=1", "TESTSRV_STUBBORN=1"})) << l.proc.err();
    LambdaCmdId nue = "nue";
    ASSERT_TRUE(*l_startserver_1(nue, l.clnt));
    int pid = l.ps("nue").pid;
    ASSERT_TRUE(alive(pid));
    bool stopped = false, answered = false;
    std::thread stop([&] {
        CLIENT* c = qx_clnt_create("localhost", LAMBDA_PROG_BASE, 1);
        if (c == nullptr) return;
        timeval t{60, 0};
        clnt_control(c, CLSET_TIMEOUT, reinterpret_cast<char*>(&t));
        bool_t* r = l_stopserver_1(nue, c);
        answered = r != nullptr;
        stopped = r != nullptr && *r;
        qx_clnt_destroy(c);
    });
    // The stop has reached the server and is being waited out.
    EXPECT_TRUE(sim::wait_for(
        [&] { return sim::read_file(l.path("nue/nohup.out")).find("SIGTERM ignored") != std::string::npos; },
        15));
    EXPECT_EQ(l.ps("nue").pid, pid) << "lambda answered nobody while it waited";
    stop.join();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(log_has(l.logbuch(), "nue/nue does not want to go down.")) << sim::read_file(l.logbuch());
    EXPECT_TRUE(sim::wait_for([&] { return !alive(pid); }, 15));
}

TEST(LambdaProc, SigtermStopsStartedServersAndTheirGroups) {
    LambdaRoot l;
    l.install_server("nue", "nue");
    ASSERT_TRUE(l.start()) << l.proc.err();
    LambdaCmdId nue = "nue";
    ASSERT_TRUE(*l_startserver_1(nue, l.clnt));
    int pid = l.ps("nue").pid;
    int child = read_pid(l.path("nue/child.pid"));
    ASSERT_TRUE(alive(pid));
    ASSERT_TRUE(alive(child));
    kill(l.proc.pid, SIGTERM);
    EXPECT_EQ(l.proc.wait_exit(30), 0);
    EXPECT_FALSE(alive(pid));
    EXPECT_TRUE(sim::wait_for([&] { return !alive(child); }, 5));
    std::vector<LogRec> recs = read_logbuch(l.logbuch());
    ASSERT_GE(recs.size(), 3u);
    EXPECT_EQ(recs.back().text, "*** stopping lambda ***");
    EXPECT_TRUE(log_has(l.logbuch(), "nue/nue terminated."));
}

TEST(LambdaProc, NestedRequestsAreServedWhileAStartWaits) {
    LambdaRoot l;
    l.install_server("nue", "nue");
    ASSERT_TRUE(l.start({"LAMBDANOSTART=1", "TESTSRV_NOREG=1"})) << l.proc.err();
    bool_t answer = TRUE;
    bool answered = false;
    std::thread waiter([&] {
        CLIENT* c = qx_clnt_create("localhost", LAMBDA_PROG_BASE, 1);
        LambdaCmdId nue = "nue";
        bool_t* r = l_startserver_1(nue, c);
        if (r != nullptr) {
            answer = *r;
            answered = true;
        }
        qx_clnt_destroy(c);
    });
    // While lambda waits for the announcement, other callers are served.
    ASSERT_TRUE(sim::wait_for([&] { return l.ps("nue").status == -2; }, 10));
    l.send("alpha", 0, 2, 1, "served inside the wait");
    EXPECT_TRUE(log_has(l.logbuch(), "served inside the wait"));
    int* v = l_version_1(nullptr, l.clnt);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, 2);
    // The stop request ends the wait; the start goes on without the
    // announcement and the system's stop follows at the loop's next turn.
    ASSERT_NE(l_stopfax_1(nullptr, l.clnt), nullptr);
    waiter.join();
    EXPECT_TRUE(answered);
    (void)answer;
    EXPECT_TRUE(sim::wait_for([&] { return l.ps("nue").status >= 0; }, 20));
    EXPECT_TRUE(log_has(l.logbuch(), "*** stopping fax server(s). ***"));
}

TEST(LambdaStart, NorunKeepsTheStartUntilStartfax) {
    LambdaRoot l;
    std::ofstream(l.path("lambda/NORUN"));
    ASSERT_TRUE(l.start()) << l.proc.err();
    EXPECT_FALSE(log_has(l.logbuch(), "*** starting fax server(s). ***"));
    ASSERT_NE(l_startfax_1(nullptr, l.clnt), nullptr);
    EXPECT_TRUE(
        sim::wait_for([&] { return log_has(l.logbuch(), "*** starting fax server(s). ***"); }, 15));
    // LAMBDANOSTART: the start is logged, and nothing is started.
    l_ptable* t = l_ps_1(nullptr, l.clnt);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->l_ptable_len, 0u);
}

namespace {

// The lambda process whose working directory is the given one.
int find_lambda_in(const std::string& dir) {
    DIR* d = opendir("/proc");
    int found = -1;
    while (dirent* ent = d != nullptr ? readdir(d) : nullptr) {
        int pid = std::atoi(ent->d_name);
        if (pid <= 1) continue;
        std::string base = std::string("/proc/") + ent->d_name;
        char link[4096];
        ssize_t n = readlink((base + "/cwd").c_str(), link, sizeof(link) - 1);
        if (n <= 0) continue;
        link[n] = '\0';
        if (dir == link &&
            sim::read_file(base + "/cmdline").find("lambda/lambda") != std::string::npos)
            found = pid;
    }
    if (d != nullptr) closedir(d);
    return found;
}

} // namespace

TEST(LambdaRun, DaemonDetachesAndEndsOnSigterm) {
    LambdaRoot l;
    auto [rc, text] = sim::run({"env", "LAMBDANOSTART=1", l.path("lambda/lambda")});
    EXPECT_EQ(rc, 0) << text;
    ASSERT_TRUE(sim::wait_for_tcp(l.port + 3, 10));
    int pid = -1;
    ASSERT_TRUE(sim::wait_for([&] { return (pid = find_lambda_in(l.path("lambda"))) > 0; }, 5));
    EXPECT_EQ(getsid(pid), pid) << "a session of its own";
    kill(pid, SIGTERM);
    EXPECT_TRUE(sim::wait_for([&] { return kill(pid, 0) != 0; }, 20));
    std::vector<LogRec> recs = read_logbuch(l.logbuch());
    ASSERT_FALSE(recs.empty());
    EXPECT_EQ(recs.back().text, "*** stopping lambda ***");
}

TEST(LambdaStart, LeftoversOfTheLastRunAreEndedOnlyWhenStillTheSame) {
    LambdaRoot l;
    sim::Proc same = sim::start({"/bin/sleep", "300"}, {}, l.root, "same");
    sim::Proc other = sim::start({"/bin/sleep", "300"}, {}, l.root, "other");
    ASSERT_TRUE(sim::wait_for(
        [&] {
            return !process_start_key(same.pid).empty() && !process_start_key(other.pid).empty();
        },
        5));
    std::ofstream(l.path("lambda/proc.table"))
        << same.pid << " sigma sigma " << process_start_key(same.pid) << "\n"
        << other.pid << " theta theta 00000000-0000-0000-0000-000000000000:1\n"
        << other.pid << " pi pi\n";
    ASSERT_TRUE(l.start()) << l.proc.err();
    EXPECT_TRUE(sim::wait_for([&] { return !same.running(); }, 5));
    EXPECT_TRUE(other.running());
    EXPECT_TRUE(log_has(l.logbuch(), "process sigma was left of last run. terminated."));
    EXPECT_FALSE(log_has(l.logbuch(), "process theta was left of last run. terminated."));
    EXPECT_FALSE(log_has(l.logbuch(), "process pi was left of last run. terminated."));
    EXPECT_NE(access(l.path("lambda/proc.table").c_str(), F_OK), 0);
    other.stop();
}

TEST(LambdaStart, MissingEnvironmentFileAndBadArguments) {
    LambdaRoot l;
    unlink(l.path("etc/config").c_str());
    sim::Proc p = sim::start({l.path("lambda/lambda"), "-debug"}, {}, l.root, "noconf");
    EXPECT_EQ(p.wait_exit(10), 1);
    EXPECT_NE(p.err().find("config not found!!"), std::string::npos);
    auto [rc, text] = sim::run({l.path("lambda/lambda"), "-bogus"});
    EXPECT_EQ(rc, 1);
    EXPECT_NE(text.find("-debug"), std::string::npos) << text;
}

namespace {

// One call message of the lambda program with its record mark, as a
// client writes it on a TCP connection.
std::string call_record(uint32_t xid, uint32_t proc, xdrproc_t xargs, void* args) {
    char buf[1024];
    XDR x;
    xdrmem_create(&x, buf + 4, sizeof(buf) - 4, XDR_ENCODE);
    rpc_msg msg{};
    msg.rm_xid = xid;
    msg.rm_direction = CALL;
    msg.rm_call.cb_rpcvers = 2;
    msg.rm_call.cb_prog = static_cast<rpcprog_t>(rpc_prog_nr(LAMBDA_PROG_BASE));
    msg.rm_call.cb_vers = 1;
    msg.rm_call.cb_proc = proc;
    msg.rm_call.cb_cred = _null_auth;
    msg.rm_call.cb_verf = _null_auth;
    EXPECT_TRUE(xdr_callmsg(&x, &msg));
    EXPECT_TRUE(xargs(&x, args));
    uint32_t len = xdr_getpos(&x);
    uint32_t mark = htonl(0x80000000u | len);
    std::memcpy(buf, &mark, 4);
    xdr_destroy(&x);
    return std::string(buf, len + 4);
}

// The xid of the next reply on the connection, 0 when none came.
uint32_t next_reply_xid(int fd) {
    uint32_t mark = 0;
    if (recv(fd, &mark, 4, MSG_WAITALL) != 4) return 0;
    std::string body(ntohl(mark) & 0x7FFFFFFFu, '\0');
    if (recv(fd, body.data(), body.size(), MSG_WAITALL) != static_cast<ssize_t>(body.size()))
        return 0;
    uint32_t xid = 0;
    std::memcpy(&xid, body.data(), 4);
    return ntohl(xid);
}

} // namespace

TEST(LambdaProc, SameConnectionWaitsForItsFirstAnswer) {
    LambdaRoot l;
    l.install_server("nue", "nue");
    ASSERT_TRUE(l.start({"LAMBDANOSTART=1", "TESTSRV_NOREG=1"})) << l.proc.err();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(l.port + 3));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    char nue[11] = "nue";
    std::string start =
        call_record(1, l_startserver, reinterpret_cast<xdrproc_t>(xdr_LambdaCmdId), nue);
    std::string version =
        call_record(2, l_version, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr);
    ASSERT_EQ(send(fd, start.data(), start.size(), 0), static_cast<ssize_t>(start.size()));
    // The start waits for nue's announcement; another connection is served
    // meanwhile, this one's next request is not.
    ASSERT_TRUE(sim::wait_for([&] { return l.ps("nue").status == -2; }, 10));
    ASSERT_EQ(send(fd, version.data(), version.size(), 0), static_cast<ssize_t>(version.size()));
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 500), 0) << "answered inside the wait";
    ASSERT_NE(l_stopfax_1(nullptr, l.clnt), nullptr);
    EXPECT_EQ(next_reply_xid(fd), 1u);
    EXPECT_EQ(next_reply_xid(fd), 2u);
    close(fd);
}

TEST(LambdaRun, ExitFromThisHostEndsLambda) {
    LambdaRoot l;
    l.install_server("nue", "nue");
    ASSERT_TRUE(l.start()) << l.proc.err();
    LambdaCmdId nue = "nue";
    ASSERT_TRUE(*l_startserver_1(nue, l.clnt));
    int pid = l.ps("nue").pid;
    EXPECT_NE(l_exit_1(nullptr, l.clnt), nullptr);
    EXPECT_EQ(l.proc.wait_exit(30), 0);
    // The orderly end ends every process that is still alive.
    EXPECT_FALSE(alive(pid));
    std::vector<LogRec> recs = read_logbuch(l.logbuch());
    EXPECT_TRUE(log_has(l.logbuch(), "*** stopping lambda ***"));
    EXPECT_TRUE(log_has(l.logbuch(), "nue/nue terminated."));
}

// A server that is not installed costs nothing: no process, no wait for an
// announcement or a client.
TEST(LambdaProc, ServerNotInstalledIsPassedOverAtOnce) {
    LambdaRoot l;
    mkdir(l.path("nue").c_str(), 0755); // no program in it
    ASSERT_TRUE(l.start()) << l.proc.err();
    LambdaCmdId nue = "nue";
    double begun = monotonic_seconds();
    bool_t* ok = l_startserver_1(nue, l.clnt);
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(*ok);
    EXPECT_LT(monotonic_seconds() - begun, 2.0);
    EXPECT_EQ(l.ps("nue").slot, -99) << "no entry in the process table";
    EXPECT_FALSE(log_has(l.logbuch(), "starting nue/nue."));
    EXPECT_FALSE(log_has(l.logbuch(), "nue not reachable."));
    EXPECT_NE(sim::read_file(l.path("lambda/nohup.out")).find("nue/nue not installed"),
              std::string::npos);
}

// Every procedure with every fixed text field full to its last unit:
// lambda answers each and stays up.  The procedures that stop or start the
// whole system are left out.
TEST(LambdaTrust, EveryProcedureTakesFullTextFields) {
    LambdaRoot l;
    ASSERT_TRUE(l.start()) << l.proc.err();
    std::vector<unsigned long> numbers = sim::procedure_numbers(2, 30, {7, 8, 11, 15, 16, 22, 23});
    EXPECT_TRUE(sim::call_with_full_fields(l.clnt, numbers).empty()) << l.proc.err();
}

// Half requests and 1,100 silent connections do not hold lambda, whose
// waits serve requests in the middle of others: a normal client is served
// at once beside them, and once they close none is left in CLOSE-WAIT.
TEST(LambdaTrust, HalfRequestsAndManyIdleConnectionsDoNotHoldIt) {
    LambdaRoot l;
    ASSERT_TRUE(l.start()) << l.proc.err();
    sim::BadPeers half, idle;
    ASSERT_TRUE(half.open(l.port + 3, 50, 16));
    ASSERT_TRUE(idle.open(l.port + 3, 1100, 0));
    for (int i = 0; i < 200; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        int* v = l_version_1(nullptr, l.clnt);
        ASSERT_NE(v, nullptr) << i;
        // A server held by one of the others would keep this call for its 30-second
        // request limit; a loaded machine alone stays well below 3 s.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                  3.0);
    }
    half.close_all();
    idle.close_all();
    EXPECT_TRUE(sim::wait_for([&] { return sim::close_wait_on(l.port + 3) == 0; }, 10))
        << sim::close_wait_on(l.port + 3) << " sockets in CLOSE-WAIT";
}
