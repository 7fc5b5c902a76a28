// lambda against hostile callers: log records from an untrusted host and
// floods from a trusted one, the rate of the log hook, status reports that
// name someone else's process, links in the paths of the file procedures,
// and a central log that cannot be opened or rotated.
#include <gtest/gtest.h>

#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "lambda_root.h"
#include "sim/netns.h"
#include "sim/tmpfs.h"
#include "stdenv/srvreg.h"

namespace {

using namespace lambda_test;

// Sends n records as datagrams to lambda's fixed port, without waiting for
// answers.
// Sends n log records as datagrams; answers the sending socket, still open.
int flood(const std::string& host, int port, int n, const char* origin, int severity) {
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &to.sin_addr);
    for (int i = 0; i < n; ++i) {
        l_log_rec rec{};
        std::strncpy(rec.origin_id, origin, 10);
        rec.ogigin_class = 1;
        rec.time_stamp = 1234567890;
        rec.message_class = 4;
        rec.severity = severity;
        std::snprintf(rec.data, sizeof rec.data, "flood %d", i);
        rpc_msg call{};
        call.rm_xid = static_cast<u_int32_t>(i + 1);
        call.rm_direction = CALL;
        call.rm_call.cb_rpcvers = 2;
        call.rm_call.cb_prog = static_cast<rpcprog_t>(rpc_prog_nr(LAMBDA_PROG_BASE));
        call.rm_call.cb_vers = 1;
        call.rm_call.cb_proc = l_log;
        call.rm_call.cb_cred.oa_flavor = AUTH_NONE;
        call.rm_call.cb_verf.oa_flavor = AUTH_NONE;
        char buf[1024];
        XDR x;
        xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
        if (xdr_callmsg(&x, &call) && xdr_l_log_rec(&x, &rec))
            sendto(sock, buf, XDR_GETPOS(&x), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        xdr_destroy(&x);
    }
    return sock;
}

size_t lines_of(const std::string& path) {
    std::string text = sim::read_file(path);
    size_t n = 0;
    for (char ch : text)
        n += ch == '\n';
    return n;
}

size_t records_with(const std::string& path, const std::string& part) {
    size_t n = 0;
    for (const auto& r : read_logbuch(path))
        n += r.text.find(part) != std::string::npos;
    return n;
}

std::string install_hook(LambdaRoot& l) {
    std::string runs = l.path("hook.runs");
    std::string hook = l.path("bin/hook");
    std::ofstream(hook) << "#!/bin/sh\necho run >> " << runs << "\n";
    chmod(hook.c_str(), 0755);
    l.config("LOGCMD=" + hook);
    l.config("LOGLEV=0");
    return runs;
}

// Bytes waiting in the receive queue of the UDP socket on the port.
long udp_queued(int port) {
    std::ifstream in("/proc/net/udp");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        unsigned local_port = 0;
        unsigned long tx = 0, rx = 0;
        if (std::sscanf(line.c_str(), " %*d: %*x:%x %*x:%*x %*x %lx:%lx", &local_port, &tx, &rx) ==
                3 &&
            static_cast<int>(local_port) == port)
            return static_cast<long>(rx);
    }
    return -1;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST(LambdaTrust, LogRecordsFromAnUntrustedHostAreRefused) {
    LambdaRoot l;
    sim::NetNs far(l.port, 0);
    if (!far.ok) GTEST_SKIP() << "no network namespace (needs root and ip netns)";
    std::string runs = install_hook(l);
    // The hook runs for lambda's own records from its start on.
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(l.start()) << l.proc.err();
    ASSERT_TRUE(sim::wait_for([&] { return lines_of(runs) > 0; }, 10));
    size_t before = read_logbuch(l.logbuch()).size();
    auto begun = std::chrono::steady_clock::now();
    std::string host = far.host_ip;
    far.in([&] {
        close(flood(host, l.port + 3, 100000, "alpha", 4));
        return std::string("sent");
    });
    // Whatever got through the socket buffer has been read by now.
    sim::wait_for([] { return false; }, 1.5);
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    std::vector<LogRec> recs = read_logbuch(l.logbuch());
    EXPECT_EQ(access(l.path("lambda/logbuch.old").c_str(), F_OK), -1) << "the log was rotated";
    EXPECT_EQ(recs[0].text, "*** starting lambda ***");
    EXPECT_EQ(records_with(l.logbuch(), "flood "), 0u);
    // One refusal record a second at most, and the rest counted.
    size_t refusals = records_with(l.logbuch(), "l_log_1 refused: untrusted caller " + far.ns_ip);
    EXPECT_GE(refusals, 1u);
    EXPECT_LE(refusals, static_cast<size_t>(elapsed) + 2);
    EXPECT_LT(recs.size(), before + 50);
    EXPECT_TRUE(sim::wait_for(
        [&] { return records_with(l.logbuch(), "messages suppressed from untrusted") > 0; }, 5));
    // The hook ran only a few times a second.
    sim::wait_for([] { return false; }, 1.0);
    size_t hooks = lines_of(runs);
    double since_start = seconds_since(started);
    EXPECT_LE(hooks, static_cast<size_t>(4 * (since_start + 1) + 4)) << since_start;
    EXPECT_TRUE(l.proc.running());
}

TEST(LambdaTrust, FloodFromATrustedSourceIsLimitedAndNoted) {
    LambdaRoot l;
    std::string runs = install_hook(l);
    // The hook runs for lambda's own records from its start on.
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(l.start()) << l.proc.err();
    auto begun = std::chrono::steady_clock::now();
    // The sender's account decides: its socket stays open while lambda
    // reads what it sent (a sender that has gone is not trusted).  The
    // records go in batches the socket buffer holds, each once lambda has
    // read the one before, until lambda notes what it suppressed.
    const char* noted = "messages suppressed from 127.0.0.1 alpha";
    int sender = -1;
    for (int sent = 0; sent < 5000 && records_with(l.logbuch(), noted) == 0; sent += 100) {
        int sock = flood("127.0.0.1", l.port + 3, 100, "alpha", 4);
        if (sender >= 0) close(sender);
        sender = sock;
        ASSERT_TRUE(sim::wait_for([&] { return udp_queued(l.port + 3) == 0; }, 10))
            << "lambda does not read its port";
    }
    size_t taken = records_with(l.logbuch(), "flood ");
    EXPECT_GT(taken, 0u);
    // 200 for each second of the clock the flood touched.
    EXPECT_LE(taken, static_cast<size_t>(200 * (std::floor(seconds_since(begun)) + 2)));
    EXPECT_TRUE(sim::wait_for([&] { return records_with(l.logbuch(), noted) > 0; }, 5));
    // Another source still gets through at once.
    l.send("omega", 1, 4, 1, "omega is heard");
    EXPECT_TRUE(log_has(l.logbuch(), "omega is heard"));
    // Hundreds of records for the hook, started four a second at most.
    size_t hooks = lines_of(runs);
    double elapsed = seconds_since(started);
    EXPECT_LE(hooks, static_cast<size_t>(4 * (elapsed + 1) + 4)) << elapsed;
    EXPECT_TRUE(sim::wait_for([&] { return lines_of(runs) > hooks; }, 5)) << "queue drained";
    close(sender);
}

TEST(LambdaTrust, StatusReportNamingAnUnrelatedProcessDoesNotGetItSignalled) {
    LambdaRoot l;
    l.install_server("nue", "nue");
    ASSERT_TRUE(l.start()) << l.proc.err();
    LambdaCmdId nue = "nue";
    ASSERT_TRUE(*l_startserver_1(nue, l.clnt));
    l_procentry e = l.ps("nue");
    ASSERT_GT(e.pid, 0);
    sim::Proc bystander = sim::start({"/bin/sleep", "60"}, {}, l.root, "bystander");
    ASSERT_TRUE(sim::wait_for([&] { return alive(bystander.pid); }, 5));
    l_pstat forged{e.slot, bystander.pid, -1};
    ASSERT_NE(l_set_stat_1(&forged, l.clnt), nullptr);
    EXPECT_TRUE(log_has(l.logbuch(), "l_set_stat_1(0): pid " + std::to_string(bystander.pid) +
                                         " is not a process of lambda's."));
    // The table keeps the entry's own process.
    l_procentry after = l.ps("nue");
    EXPECT_EQ(after.pid, e.pid);
    EXPECT_EQ(after.status, e.status);
    // Stopping the entry now would signal the pid of the report.
    CLIENT* quick = qx_clnt_create("localhost", LAMBDA_PROG_BASE, 1);
    ASSERT_NE(quick, nullptr);
    timeval short_wait{1, 0};
    clnt_control(quick, CLSET_TIMEOUT, reinterpret_cast<char*>(&short_wait));
    l_stopserver_1(nue, quick);
    qx_clnt_destroy(quick);
    sim::wait_for([] { return false; }, 1.5);
    EXPECT_TRUE(bystander.running()) << "an unrelated process was signalled";
    bystander.stop();
    kill(e.pid, SIGKILL);
}

TEST(LambdaFiles, NoLinkInThePathLeadsOutside) {
    LambdaRoot l;
    std::string outside = sim::make_temp_dir();
    std::ofstream(outside + "/logbuch") << "someone else's file\n";
    mkdir(l.path("theta").c_str(), 0755);
    // A linked directory in the middle of the path, and a linked root of
    // the served names.
    symlink(outside.c_str(), l.path("theta/lines").c_str());
    symlink(outside.c_str(), l.path("sigma").c_str());
    std::ofstream(l.path("theta/logbuch")) << "theta's own\n";
    ASSERT_TRUE(l.start()) << l.proc.err();
    for (const char* name : {"theta/lines/logbuch", "sigma/logbuch"}) {
        l_statfile_i si{const_cast<char*>(name)};
        l_statfile_o* so = l_statfile_1(&si, l.clnt);
        ASSERT_NE(so, nullptr);
        EXPECT_FALSE(so->exists) << name;
        l_readfile_i ri{const_cast<char*>(name), 0, 100};
        l_readfile_o* ro = l_readfile_1(&ri, l.clnt);
        ASSERT_NE(ro, nullptr);
        EXPECT_FALSE(ro->ok) << name;
    }
    l_readfile_i own{const_cast<char*>("theta/logbuch"), 0, 100};
    l_readfile_o* ro = l_readfile_1(&own, l.clnt);
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(std::string(ro->data, static_cast<size_t>(ro->count)), "theta's own\n");
    sim::remove_tree(outside);
}

TEST(LambdaLog, LogThatCannotBeOpenedOrRotatedIsReported) {
    {
        LambdaRoot l;
        mkdir(l.path("lambda/logbuch").c_str(), 0755);
        sim::Proc p =
            sim::start({l.path("lambda/lambda"), "-debug"}, {"LAMBDANOSTART=1"}, l.root, "lambda");
        EXPECT_EQ(p.wait_exit(15), 1);
        std::string said = sim::read_file(l.path("lambda/nohup.out"));
        EXPECT_NE(said.find("cannot open the central log"), std::string::npos) << said;
        EXPECT_NE(said.find("Is a directory"), std::string::npos) << said;
    }
    LambdaRoot l;
    mkdir(l.path("lambda").c_str(), 0755);
    std::ofstream(l.logbuch()).close();
    ASSERT_EQ(truncate(l.logbuch().c_str(), 100001L * 168), 0);
    mkdir(l.path("lambda/logbuch.old").c_str(), 0755);
    std::ofstream(l.path("lambda/logbuch.old/keep")) << "x";
    ASSERT_TRUE(l.start()) << l.proc.err();
    // The failure is in the log, once, and the log goes on.
    EXPECT_EQ(records_with(l.logbuch(), "logbuch.old cannot be removed"), 1u);
    l.send("alpha", 1, 4, 1, "still written");
    l.send("alpha", 1, 4, 1, "and again");
    EXPECT_TRUE(log_has(l.logbuch(), "and again"));
    EXPECT_EQ(records_with(l.logbuch(), "logbuch.old cannot be removed"), 1u);
}

} // namespace

namespace {

// The central log on a file system that fills up: lambda goes on serving,
// the reads answer, and once there is room again the log is whole records
// with the loss noted.
TEST(LambdaLog, FullDiskLosesRecordsNotTheLog) {
    LambdaRoot l;
    std::string dir = l.path("lambda");
    sim::Tmpfs small(dir, "256k");
    if (!small.ok) GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
    symlink(QX_LAMBDA, (dir + "/lambda").c_str());
    symlink(QX_PROCWATCH, (dir + "/procwatch").c_str());
    ASSERT_TRUE(l.start()) << l.proc.err();
    std::string filler = dir + "/filler";
    small.fill(filler, "2k");
    for (int i = 0; i < 40; i++)
        l.send("alpha", 1, 4, 1, "record " + std::to_string(i));
    EXPECT_TRUE(l.proc.running());
    int* n = l_get_nr_recs_1(nullptr, l.clnt);
    ASSERT_NE(n, nullptr);
    EXPECT_GT(*n, 0);
    unlink(filler.c_str());
    l.send("alpha", 1, 4, 1, "room again");
    struct stat st {};
    ASSERT_EQ(stat(l.logbuch().c_str(), &st), 0);
    EXPECT_EQ(st.st_size % 168, 0);
    EXPECT_TRUE(log_has(l.logbuch(), "room again"));
    EXPECT_TRUE(log_has(l.logbuch(), "record 0"));
    l.proc.stop();
}

} // namespace
