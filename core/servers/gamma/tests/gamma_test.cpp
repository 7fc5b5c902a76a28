// gamma: the server's procedures in this process over a private FAXROOT
// (hostile names and descriptors, the hand-over by kind, the sets alpha did
// not take), the client's queue and blacklist with the clock in the test's
// hand, and a whole transfer from gamma/s through a running gamma_server.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <utime.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <set>
#include <string>

#include "alphadouble.h"
#include "base/rpcsettings.h"
#include "gamma.h"
#include "gamma_client.h"
#include "sim/badpeers.h"
#include "sim/netns.h"
#include "sim/simproc.h"
#include "stdenv/srvlife.h"

namespace gp = gamma_srv::procs;

namespace {

void write_bytes(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

int open_remote(const char* name) {
    char arg[15] = {};
    std::strncpy(arg, name, 14);
    return *gp::g_open_file_1_svc(arg, nullptr);
}

bool write_remote(int fd, const std::string& bytes) {
    g_write_block_i in{};
    in.fd = fd;
    in.data.data_len = static_cast<u_int>(bytes.size());
    in.data.data_val = const_cast<char*>(bytes.data());
    return *gp::g_write_block_1_svc(&in, nullptr);
}

short proc_mok(const char* id) {
    char arg[15] = {};
    std::strncpy(arg, id, 14);
    return *gp::g_proc_mok_1_svc(arg, nullptr);
}

void purge(const char* id) {
    char arg[15] = {};
    std::strncpy(arg, id, 14);
    gp::g_purge_scratch_files_1_svc(arg, nullptr);
}

AlphaDouble* alpha_double = nullptr;
int alpha_port_base = -1;

class GammaServer : public ::testing::Test {
  protected:
    std::string root, e;
    void SetUp() override {
        if (alpha_double == nullptr) {
            alpha_port_base = sim::free_port_base();
            ASSERT_GT(alpha_port_base, 0);
            alpha_double = new AlphaDouble;
            ASSERT_TRUE(alpha_double->start(alpha_port_base));
        }
        root = sim::make_temp_dir();
        for (const char* d : {"/gamma", "/gamma/e", "/gamma/s", "/pi", "/pi/e", "/theta",
                              "/theta/L1", "/logging", "/etc"})
            mkdir((root + d).c_str(), 0755);
        e = root + "/gamma/e/";
        write_bytes(root + "/etc/config", "");
        alpha_double->spool = e;
        alpha_double->answer = true;
        setenv("FAXROOT", root.c_str(), 1);
        setenv("LAMBDAHOST", "127.0.0.1", 1);
        setenv("QUORIXRPCPORT", std::to_string(alpha_port_base).c_str(), 1);
        ASSERT_EQ(chdir(e.c_str()), 0);
        gamma_srv::reset_state();
        gamma_srv::init_gamma(root.c_str());
    }
    void TearDown() override {
        gamma_srv::reset_state();
        sim::remove_tree(root);
    }
    // A set as a sender writes it through the procedures.
    void arrive(const std::string& id,
                const std::vector<std::pair<std::string, std::string>>& files) {
        gamma_srv::issue_id(id);
        for (auto& [ext, bytes] : files) {
            int fd = open_remote((id + ext).c_str());
            ASSERT_GT(fd, 0) << id + ext;
            ASSERT_TRUE(write_remote(fd, bytes));
            gp::g_close_file_1_svc(&fd, nullptr);
        }
    }
};

TEST_F(GammaServer, HostileNamesIdsAndDescriptorsTouchNothing) {
    write_bytes(e + "logging.on", "");
    write_bytes(e + "logbuch.old", "old log");
    write_bytes(root + "/etc/config", "QX=1\n");
    symlink((root + "/etc/config").c_str(), (e + "2b.inf").c_str());
    gamma_srv::issue_id("2b");
    const char* refused[] = {"logging.on", "logbuch", "../../etc/config", "2b/x", "3c.inf",
                             "2b.again",   "2b..x",   "2b.inf",           "2b.",  "2bx.kom"};
    for (const char* name : refused)
        EXPECT_EQ(open_remote(name), -1) << name;
    EXPECT_EQ(sim::read_file(root + "/etc/config"), "QX=1\n");
    EXPECT_FALSE(exists(e + "3c.inf"));

    // Descriptors the server did not open, or has closed: nothing written.
    int log_fd = gamma_srv::log.file != nullptr ? fileno(gamma_srv::log.file) : 2;
    for (int fd : {0, 1, 2, log_fd, 999})
        EXPECT_FALSE(write_remote(fd, "x")) << fd;
    int fd = open_remote("2b.kom");
    ASSERT_GT(fd, 0);
    EXPECT_TRUE(write_remote(fd, "h\n"));
    EXPECT_FALSE(write_remote(fd, std::string(4097, 'x')));
    gp::g_close_file_1_svc(&fd, nullptr);
    EXPECT_FALSE(write_remote(fd, "more"));
    EXPECT_EQ(sim::read_file(e + "2b.kom"), "h\n");

    // Purge and processing only for ids this server issued.
    purge("logbuch");
    purge("logging");
    EXPECT_TRUE(exists(e + "logbuch.old"));
    EXPECT_TRUE(exists(e + "logging.on"));
    EXPECT_EQ(proc_mok("logbuch"), 0);
    EXPECT_EQ(proc_mok("3c"), 0);
    purge("2b");
    EXPECT_FALSE(exists(e + "2b.kom"));
    EXPECT_EQ(open_remote("2b.log"), -1); // finished: no more files under it
}

// The ids in flight outlive the process: the next start removes what the
// senders of the last run left half written, and nothing else.
TEST_F(GammaServer, ARestartRemovesOnlyTheSetsLeftUnfinished) {
    arrive("d1", {{".1a", "half"}});
    arrive("d2", {{".kom", "h\nplus\n../x\n"}, {".1a", "stays"}});
    EXPECT_EQ(proc_mok("d2"), 0); // finished, and kept for the administrator
    write_bytes(e + "d3.1a", "never issued here");
    gamma_srv::reset_state(); // the process ends
    gamma_srv::init_gamma(root.c_str());
    EXPECT_EQ(gamma_srv::purge_unfinished(), 1);
    EXPECT_FALSE(exists(e + "d1.1a"));
    EXPECT_TRUE(exists(e + "d2.1a") && exists(e + "d2.kox"));
    EXPECT_TRUE(exists(e + "d3.1a"));
    EXPECT_EQ(gamma_srv::active_ids(), 0u);
    // A second start finds nothing more to remove.
    EXPECT_EQ(gamma_srv::purge_unfinished(), 0);
}

TEST_F(GammaServer, SetsMovedByKind) {
    // "pi": into pi/e, the control file as S.mok.
    arrive("a1", {{".kom", "pihost\npi\nLP1\n     1\n"}, {".inf", "i"}, {".1a", "p1"}});
    EXPECT_EQ(proc_mok("a1"), 1);
    EXPECT_EQ(sim::read_file(root + "/pi/e/a1.mok"), "pihost\npi\nLP1\n     1\n");
    EXPECT_EQ(sim::read_file(root + "/pi/e/a1.1a"), "p1");
    EXPECT_FALSE(exists(e + "a1.kom"));

    // "driver": into the line directory without the id.
    arrive("1f2", {{".kom", "h\ndriver\nL1\nP\n"}, {".inf", "i"}, {".1a", "page"}});
    EXPECT_EQ(proc_mok("1f2"), 1);
    EXPECT_EQ(sim::read_file(root + "/theta/L1/.mok"), "h\ndriver\nL1\nP\n");
    EXPECT_EQ(sim::read_file(root + "/theta/L1/.inf"), "i");
    EXPECT_EQ(sim::read_file(root + "/theta/L1/.1a"), "page");

    // "plus": names unchanged.
    arrive("b2", {{".kom", "h\nplus\nL1\n"}, {".1a", "q"}});
    EXPECT_EQ(proc_mok("b2"), 1);
    EXPECT_EQ(sim::read_file(root + "/theta/L1/b2.mok"), "h\nplus\nL1\n");

    // Refused for good: nothing moves; the set is parked for the
    // administrator (its control file renamed) and never offered again.
    struct {
        const char* id;
        const char* kom;
    } bad[] = {{"c1", "h\nplus\n../../etc\n"},
               {"c2", "h\ndriver\n..\n"},
               {"c3", "h\nfax\nL1\n"},
               {"c4", "h\nplus\n"}};
    for (auto& b : bad) {
        arrive(b.id, {{".kom", b.kom}, {".1a", "x"}});
        EXPECT_EQ(proc_mok(b.id), 0) << b.kom;
        EXPECT_FALSE(exists(e + b.id + ".kom")) << b.kom;
        EXPECT_EQ(sim::read_file(e + b.id + ".kox"), b.kom);
        EXPECT_TRUE(exists(e + b.id + ".1a")) << b.kom;
        EXPECT_FALSE(exists(e + b.id + ".again")) << b.kom;
    }
    EXPECT_FALSE(exists(root + "/etc/c1.mok"));
    EXPECT_EQ(proc_mok("d9"), 0); // never issued

    // A move that fails (the line's directory is not there yet) keeps the
    // set marked; once the directory exists it is moved at the next offer.
    arrive("a3b", {{".kom", "h\nplus\nL9\n"}, {".1a", "q9"}});
    EXPECT_EQ(proc_mok("a3b"), 0);
    EXPECT_TRUE(exists(e + "a3b.again"));
    EXPECT_EQ(gamma_srv::offer_again(), 0);
    EXPECT_TRUE(exists(e + "a3b.again"));
    ASSERT_EQ(mkdir((root + "/theta/L9").c_str(), 0755), 0);
    EXPECT_EQ(gamma_srv::offer_again(), 1)
        << ringlog_line(&gamma_srv::log, gamma_srv::log.counter - 1);
    EXPECT_EQ(sim::read_file(root + "/theta/L9/a3b.mok"), "h\nplus\nL9\n");
    EXPECT_EQ(sim::read_file(root + "/theta/L9/a3b.1a"), "q9");
    EXPECT_FALSE(exists(e + "a3b.again"));
    EXPECT_FALSE(exists(e + "a3b.kom"));
}

// A consumer of pi/e or a line directory takes a set the moment its control
// file appears there: by then every page must be there whole, and nothing of
// the set may change after.  The consumer here reads the directory's events
// in the order they happened.
TEST_F(GammaServer, ASetAppearsToItsConsumerOnlyWhole) {
    mkdir((root + "/theta/L2").c_str(), 0755);
    const struct {
        const char* id;
        const char* kom;
        std::string dir;
        std::string prefix; // of the names there
        std::string mok;
    } cases[] = {
        {"f1", "pihost\npi\nLP1\n", root + "/pi/e", "f1", "f1.mok"},
        {"f2", "h\ndriver\nL1\nP\n", root + "/theta/L1", "", ".mok"},
        {"f3", "h\nplus\nL2\n", root + "/theta/L2", "f3", "f3.mok"},
    };
    const std::vector<std::string> pages = {".inf", ".1a", ".2a", ".3a"};
    for (const auto& c : cases) {
        int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(in, 0);
        ASSERT_GE(inotify_add_watch(in, c.dir.c_str(),
                                    IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO),
                  0);
        std::vector<std::pair<std::string, std::string>> files;
        for (size_t i = 0; i < pages.size(); ++i)
            files.push_back({pages[i], std::string(4000 + i, char('a' + i))});
        files.push_back({".kom", c.kom});
        arrive(c.id, files);
        ASSERT_EQ(proc_mok(c.id), 1) << c.kom;

        std::set<std::string> whole; // pages complete so far
        bool committed = false;
        alignas(inotify_event) char buf[64 * 1024];
        ssize_t n = read(in, buf, sizeof buf);
        ASSERT_GT(n, 0) << c.kom;
        for (char* p = buf; p < buf + n;) {
            auto* ev = reinterpret_cast<inotify_event*>(p);
            p += sizeof(inotify_event) + ev->len;
            std::string name = ev->len ? ev->name : "";
            if (name == c.mok) {
                EXPECT_TRUE(ev->mask & IN_MOVED_TO) << c.mok << " appeared unfinished: " << c.kom;
                for (const std::string& page : pages)
                    EXPECT_TRUE(whole.count(c.prefix + page))
                        << c.prefix + page << " not whole when " << c.mok << " appeared";
                committed = true;
            } else if (committed) {
                ADD_FAILURE() << name << " changed after " << c.mok << " appeared";
            } else if (ev->mask & (IN_MOVED_TO | IN_CLOSE_WRITE)) {
                whole.insert(name);
            } else {
                whole.erase(name);
            }
        }
        EXPECT_TRUE(committed) << c.kom;
        for (size_t i = 0; i < pages.size(); ++i)
            EXPECT_EQ(sim::read_file(c.dir + "/" + c.prefix + pages[i]), files[i].second)
                << c.prefix + pages[i];
        close(in);
    }
}

TEST_F(GammaServer, AlphaGetsTheListAndRefusedSetsAreOfferedAgain) {
    arrive("e5", {{".inf", "INF"}, {".1a", "PAGE1"}, {".kom", "here\nalpha\n\nempfang\n"}});
    EXPECT_EQ(proc_mok("e5"), 1) << ringlog_line(&gamma_srv::log, gamma_srv::log.counter - 1);
    auto calls = alpha_double->taken();
    ASSERT_FALSE(calls.empty());
    auto last = calls.back();
    ASSERT_EQ(last.names.size(), 3u);
    EXPECT_EQ(last.names[0], "e5.kom"); // the control file first
    EXPECT_EQ(last.contents[0], "here\nalpha\n\nempfang\n");

    // alpha does not take the set: answered 0 as before, but the set stays
    // marked and is offered again until alpha takes it.
    alpha_double->answer = false;
    arrive("f6", {{".kom", "here\nalpha\n\nempfang\n"}, {".1a", "P"}});
    EXPECT_EQ(proc_mok("f6"), 0);
    EXPECT_TRUE(exists(e + "f6.again"));
    EXPECT_EQ(gamma_srv::offer_again(), 0);
    EXPECT_TRUE(exists(e + "f6.kom"));
    // A set still arriving has no mark and is not offered.
    gamma_srv::issue_id("f7");
    int fd = open_remote("f7.kom");
    ASSERT_GT(fd, 0);
    write_remote(fd, "here\nalpha\n\nempfang\n");
    gp::g_close_file_1_svc(&fd, nullptr);
    alpha_double->answer = true;
    size_t before = alpha_double->taken().size();
    EXPECT_EQ(gamma_srv::offer_again(), 1);
    auto after = alpha_double->taken();
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.back().names[0], "f6.kom");
    EXPECT_EQ(after.back().names.size(), 2u); // the mark is no file of the set
    EXPECT_FALSE(exists(e + "f6.again"));
    EXPECT_TRUE(exists(e + "f7.kom"));
}

TEST_F(GammaServer, NoAlphaAnswersTwoAndTheSenderPurges) {
    setenv("QUORIXRPCPORT", "1", 1); // nothing listens on alpha's port there
    gamma_srv::reset_state();
    arrive("a7", {{".kom", "here\nalpha\n\nempfang\n"}});
    EXPECT_EQ(proc_mok("a7"), 2);
    EXPECT_FALSE(exists(e + "a7.again"));
    purge("a7"); // still allowed after 2
    EXPECT_FALSE(exists(e + "a7.kom"));
}

TEST_F(GammaServer, LogTailAndLoggingSwitch) {
    int from = 0;
    g_log_tail_o* tail = gp::g_log_tail_1_svc(&from, nullptr);
    int next = tail->next;
    EXPECT_GT(next, 0);
    EXPECT_EQ(proc_mok("d9"), 0);
    from = next;
    tail = gp::g_log_tail_1_svc(&from, nullptr);
    ASSERT_NE(tail->lines, nullptr);
    EXPECT_NE(std::string(tail->lines->text).find("g_proc_mok (d9) : not ok"), std::string::npos);
    EXPECT_EQ(tail->lines->next, nullptr);
    from = tail->next;
    tail = gp::g_log_tail_1_svc(&from, nullptr);
    EXPECT_EQ(tail->lines, nullptr);
    EXPECT_EQ(tail->first, from - 1);

    bool_t on = TRUE;
    gp::g_log_put_1_svc(&on, nullptr);
    EXPECT_TRUE(exists(e + "logging.on"));
    EXPECT_NE(sim::read_file(e + "logbuch").find("LOGGING ON"), std::string::npos);
    on = FALSE;
    gp::g_log_put_1_svc(&on, nullptr);
    EXPECT_FALSE(exists(e + "logging.on"));
}

// --- The client ----------------------------------------------------------

TEST(GammaClientQueue, OldestFirstLaterListedFirstAmongEqual) {
    std::vector<gamma_cl::QueueEntry> listed = {{"a", 100}, {"b", 50}, {"c", 100}, {"d", 20}};
    auto q = gamma_cl::order_queue(listed);
    std::vector<std::string> ids;
    for (auto& e : q)
        ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"d", "b", "c", "a"}));
}

bool host_up = false;
CLIENT* fake_create(const std::string&) {
    // A handle that is never called: only its existence counts here.
    if (!host_up) return nullptr;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(9);
    int sock = RPC_ANYSOCK;
    return clntudp_create(&a, 1, 1, timeval{5, 0}, &sock);
}

TEST(GammaClientBlacklist, WaitsDoubleUpTo3840AndAnAnswerClearsTheHost) {
    gamma_cl::Blacklist bl(fake_create);
    host_up = false;
    std::string msg;
    int code = 0;
    EXPECT_EQ(bl.bl_create_client("hostb", 0, &msg, &code), nullptr);
    EXPECT_EQ(msg, "$not_responding: : hostb");
    EXPECT_EQ(code, 1);
    long now = 0;
    long waits[] = {120, 240, 480, 960, 1920, 3840, 3840};
    int failures = 1;
    for (long wait : waits) {
        msg.clear();
        EXPECT_EQ(bl.bl_create_client("hostb", now + wait - 1, &msg, &code), nullptr);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(msg, "") << "tried before its time";
        now += wait;
        EXPECT_EQ(bl.bl_create_client("hostb", now, &msg, &code), nullptr);
        EXPECT_EQ(msg, "$still_not_responding: : hostb");
        EXPECT_EQ(code, ++failures);
    }
    // Failing again at 130 s after a first failure at 0: not before 370.
    gamma_cl::Blacklist other(fake_create);
    other.bl_create_client("hostc", 0, &msg, &code);
    other.bl_create_client("hostc", 130, &msg, &code);
    EXPECT_EQ(other.entries().at(0).retry, 370);

    host_up = true;
    msg.clear();
    CLIENT* c = bl.bl_create_client("hostb", now + 3840, &msg, &code);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(msg, "$again_responding: : hostb");
    EXPECT_EQ(code, -failures);
    EXPECT_TRUE(bl.entries().empty());
    clnt_destroy(c);
}

// --- A whole transfer through running servers ----------------------------

class GammaTransfer : public GammaServer {
  protected:
    sim::Proc lambda, nue, server;
    std::string s;
    void SetUp() override {
        GammaServer::SetUp();
        s = root + "/gamma/s/";
        mkdir((root + "/nue").c_str(), 0755);
        write_bytes(root + "/nue/nue.dat", "1\n");
        std::vector<std::string> env = {"FAXROOT=" + root,
                                        "QUORIXRPCPORT=" + std::to_string(alpha_port_base),
                                        "LAMBDAHOST=127.0.0.1"};
        symlink(QX_NUE, (root + "/nue/nue").c_str());
        symlink(QX_GAMMA_SERVER, (root + "/gamma/gamma_server").c_str());
        lambda = sim::start({QX_TESTLAMBDA, root + "/records"}, env, root, "testlambda");
        ASSERT_TRUE(sim::wait_for_tcp(alpha_port_base + 3, 20)) << lambda.err();
        nue = sim::start({root + "/nue/nue"}, env, root + "/nue", "nue");
        server = sim::start({root + "/gamma/gamma_server"}, env, root + "/gamma/e", "gamma");
        ASSERT_TRUE(sim::wait_for_tcp(alpha_port_base + 4, 20)) << nue.err();
        ASSERT_TRUE(sim::wait_for_tcp(alpha_port_base + 1, 20)) << server.err();
    }
    void TearDown() override {
        server.stop();
        nue.stop();
        lambda.stop();
        GammaServer::TearDown();
    }
    // Starts the server again (after a change of its files), on a clock
    // sixty times as fast when `fast` (its time scale).
    void restart(const std::string& tag, bool fast = false) {
        server.stop();
        std::vector<std::string> env = {"FAXROOT=" + root,
                                        "QUORIXRPCPORT=" + std::to_string(alpha_port_base),
                                        "LAMBDAHOST=127.0.0.1"};
        if (fast) env.push_back("QX_GW_TIMESCALE=60");
        server = sim::start({root + "/gamma/gamma_server"}, env, root + "/gamma/e", tag);
        EXPECT_TRUE(sim::wait_for_tcp(alpha_port_base + 1, 20)) << server.err();
    }
};

CLIENT* create_real(const std::string& host) {
    return qx_clnt_create(host.c_str(), GAMMA_PROG_BASE, GAMMA_VERSION);
}

TEST_F(GammaTransfer, ASetTravelsToAlphaAndLeavesTheSpool) {
    std::string page(35000, '\0');
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<char>(i * 13);
    write_bytes(s + "1a.1a", page);
    write_bytes(s + "1a.inf", "INF");
    write_bytes(s + "1a.1a.bak", "B");
    write_bytes(s + "1ax.inf", "not of the set");
    write_bytes(s + "2c.1a", "no control file yet");
    write_bytes(s + "1a.kom", "127.0.0.1\nalpha\n\nempfang\nmeier\n0\n5\n1\n\nTSI\n10\nL1\n100\n");
    gamma_cl::Blacklist bl(create_real);
    EXPECT_EQ(gamma_cl::scan_spool(s, &bl, 0), 1);
    EXPECT_FALSE(exists(s + "1a.kom"));
    EXPECT_FALSE(exists(s + "1a.1a"));
    EXPECT_TRUE(exists(s + "1ax.inf"));
    EXPECT_TRUE(exists(s + "2c.1a"));
    auto calls = alpha_double->taken();
    ASSERT_FALSE(calls.empty());
    const AlphaCall& c = calls.back();
    ASSERT_EQ(c.names.size(), 4u);
    std::string scratch = c.names[0].substr(0, c.names[0].find('.'));
    EXPECT_EQ(c.names[0], scratch + ".kom");
    bool page_seen = false, bak_seen = false;
    for (size_t i = 0; i < c.names.size(); ++i) {
        if (c.names[i] == scratch + ".1a") page_seen = c.contents[i] == page;
        if (c.names[i] == scratch + ".1a.ba") bak_seen = true;
    }
    EXPECT_TRUE(page_seen);
    EXPECT_TRUE(bak_seen);
}

TEST_F(GammaTransfer, TheClientProgramKeepsASetForAHostThatDoesNotAnswer) {
    write_bytes(s + "6a.1a", "P");
    write_bytes(s + "6a.kom", "nohost.invalid\nalpha\n\nempfang\n");
    write_bytes(s + "7b.kom", "127.0.0.1\npi\nLP1\n1\n1\n1\n\nhere\n0\n");
    symlink(QX_GAMMA_CLIENT, (root + "/gamma/gamma_client").c_str());
    std::vector<std::string> env = {"FAXROOT=" + root,
                                    "QUORIXRPCPORT=" + std::to_string(alpha_port_base),
                                    "LAMBDAHOST=127.0.0.1"};
    sim::Proc client = sim::start({"../gamma_client"}, env, s, "client");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    while (std::chrono::steady_clock::now() < until &&
           (client.err().find("$not_responding: : nohost.invalid") == std::string::npos ||
            exists(s + "7b.kom")))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(client.err().find("$not_responding: : nohost.invalid"), std::string::npos)
        << client.err();
    EXPECT_FALSE(exists(s + "7b.kom")); // the other set went on
    EXPECT_TRUE(exists(s + "6a.kom"));
    EXPECT_TRUE(exists(s + "6a.1a"));
    EXPECT_TRUE(client.running());
    client.stop();
    EXPECT_EQ(sim::run({QX_GAMMA_CLIENT, "?"}).first, 1); // the usage line
}

TEST_F(GammaTransfer, AMarkedSetIsOfferedAgainAtTheStart) {
    server.stop();
    write_bytes(e + "8c.kom", "here\nalpha\n\nempfang\n");
    write_bytes(e + "8c.1a", "PAGE");
    write_bytes(e + "8c.again", "");
    size_t before = alpha_double->taken().size();
    restart("gamma2");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until && exists(e + "8c.again"))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(exists(e + "8c.again")) << server.err();
    auto calls = alpha_double->taken();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().names, (std::vector<std::string>{"8c.kom", "8c.1a"}));
}

// A gamma client on another host (a network namespace of the test) is
// served once this host names it in QX_TRUSTED_HOSTS: its set reaches pi/e.
TEST_F(GammaTransfer, ASetFromATrustedHostArrives) {
    sim::NetNs other(alpha_port_base, 0);
    if (!other.ok) GTEST_SKIP() << "no network namespace (needs root)";
    write_bytes(root + "/etc/config", "QX_TRUSTED_HOSTS=" + other.ns_ip + "\n");
    restart("gamma3");
    std::string spool = root + "/hostA/";
    mkdir(spool.c_str(), 0755);
    write_bytes(spool + "9d.kom", other.host_ip + "\npi\nLP1\n1\n1\n1\n\nhostA\n0\n");
    write_bytes(spool + "9d.1a", "REMOTE PAGE");
    std::string out = other.in([&] {
        gamma_cl::Blacklist bl(create_real);
        // The server learns the trusted address in the background.
        for (int pass = 0; pass < 100; ++pass) {
            if (gamma_cl::scan_spool(spool, &bl, pass) == 1) return std::string("sent");
            usleep(100000);
        }
        return std::string("kept");
    });
    EXPECT_EQ(out, "sent");
    EXPECT_FALSE(exists(spool + "9d.kom"));
    std::string arrived = sim::run({"sh", "-c", "cat " + root + "/pi/e/*.1a"}).second;
    EXPECT_EQ(arrived, "REMOTE PAGE");
}

// The marked sets are offered again every ten minutes: the server runs on
// a clock sixty times as fast, so the ten minutes pass in ten seconds.
TEST_F(GammaTransfer, MarkedSetsAreOfferedAgainEveryTenMinutes) {
    restart("gamma4", true);
    // An answer means the server is in its loop, past the offer at its start.
    CLIENT* c = create_real("127.0.0.1");
    ASSERT_NE(c, nullptr);
    int position = 0;
    ASSERT_NE(g_log_tail_1(&position, c), nullptr);
    qx_clnt_destroy(c);
    // Marked after the start: only the repeat can offer it.
    write_bytes(e + "8d.kom", "here\nalpha\n\nempfang\n");
    write_bytes(e + "8d.again", "");
    auto start = std::chrono::steady_clock::now();
    auto until = start + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until && exists(e + "8d.again"))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(exists(e + "8d.again")) << server.err();
    EXPECT_FALSE(exists(e + "8d.kom"));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(waited, 2.0) << "offered before its time";
}

// An alpha that does not answer within 180 s: result 2, the sender keeps
// its set.  The server's clock runs sixty times as fast, so 180 s pass in 3.
TEST_F(GammaTransfer, AnAlphaThatDoesNotAnswerGivesTwo) {
    restart("gamma5", true);
    alpha_double->delay = 15;
    write_bytes(s + "ab.kom", "127.0.0.1\nalpha\n\nempfang\n");
    write_bytes(s + "ab.1a", "P");
    gamma_cl::Blacklist bl(create_real);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(gamma_cl::scan_spool(s, &bl, 0), 0);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(waited, 14.0) << "the server waited for alpha's answer";
    EXPECT_GT(waited, 2.0) << "the server gave alpha less than 180 s";
    EXPECT_TRUE(exists(s + "ab.kom"));
    EXPECT_TRUE(exists(s + "ab.1a"));
    // The sender purged the scratch set at the server: only the log is left.
    EXPECT_EQ(sim::run({"sh", "-c", "ls " + e + " | grep -c '\\.kom$'"}).second, "0\n");
}

TEST_F(GammaTransfer, TheOldestControlFileGoesFirst) {
    for (auto [id, when] : {std::pair<const char*, long>{"c1", 100}, {"c2", 50}, {"c3", 75}}) {
        std::string kom = s + id + ".kom";
        write_bytes(kom, std::string("127.0.0.1\nalpha\n\nempfang\n") + id + "\n");
        utimbuf times{when, when};
        utime(kom.c_str(), &times);
    }
    size_t before = alpha_double->taken().size();
    gamma_cl::Blacklist bl(create_real);
    EXPECT_EQ(gamma_cl::scan_spool(s, &bl, 0), 3);
    auto calls = alpha_double->taken();
    ASSERT_EQ(calls.size(), before + 3);
    std::vector<std::string> order;
    for (size_t i = before; i < calls.size(); ++i)
        order.push_back(calls[i].contents[0].substr(
            calls[i].contents[0].rfind('\n', calls[i].contents[0].size() - 2) + 1, 2));
    EXPECT_EQ(order, (std::vector<std::string>{"c2", "c3", "c1"}));
}

TEST_F(GammaTransfer, HostileCallsFromAProbeChangeNothing) {
    write_bytes(e + "logging.on", "");
    write_bytes(e + "logbuch.old", "old");
    write_bytes(root + "/etc/config", "QX_TRUSTED_HOSTS=\n");
    // logbuch takes the server's log lines and gamma.out/gamma.err are the
    // test's capture of its output streams; everything else must stay as it was.
    std::string sums = "cd " + e +
                       " && sha1sum $(ls | grep -Ev '^(logbuch|gamma[0-9]*\\.(out|err))$') " +
                       root + "/etc/config";
    std::string before = sim::run({"sh", "-c", sums}).second;
    std::string outside = sim::outside_address();
    auto [status, out] =
        sim::run({"python3", std::string(QX_SOURCE_DIR) + "/tests/gamma_probe.py",
                  std::to_string(alpha_port_base + 1), std::to_string(rpc_prog_nr(GAMMA_PROG_BASE)),
                  outside.empty() ? "-" : outside});
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(sim::run({"sh", "-c", sums}).second, before);
    EXPECT_TRUE(server.running());
}

TEST_F(GammaTransfer, AnUnknownHostKeepsTheSetAndAnUnreadableControlFileIsParked) {
    write_bytes(s + "3d.kom", "nohost.invalid\nalpha\n\nempfang\n");
    write_bytes(s + "3d.1a", "P");
    write_bytes(s + "4e.kom", "");
    gamma_cl::Blacklist bl(create_real);
    EXPECT_EQ(gamma_cl::scan_spool(s, &bl, 1000), 0);
    EXPECT_TRUE(exists(s + "3d.kom"));
    EXPECT_TRUE(exists(s + "3d.1a"));
    ASSERT_EQ(bl.entries().size(), 1u);
    EXPECT_EQ(bl.entries()[0].host, "nohost.invalid");
    EXPECT_EQ(bl.entries()[0].retry, 1120);
    EXPECT_TRUE(exists(s + "4e.kox"));
    EXPECT_FALSE(exists(s + "4e.kom"));
    // alpha refuses: the sender deletes its copy, the server keeps it marked.
    alpha_double->answer = false;
    write_bytes(s + "5f.kom", "127.0.0.1\nalpha\n\nempfang\n");
    EXPECT_EQ(gamma_cl::scan_spool(s, &bl, 1001), 1);
    EXPECT_FALSE(exists(s + "5f.kom"));
    EXPECT_EQ(sim::run({"sh", "-c", "ls " + e + " | grep -c '\\.again$'"}).second, "1\n");
}

// Half requests and 1,100 silent connections do not hold gamma: a normal
// client is answered at once beside them, none is left in CLOSE-WAIT once
// they close, and the terminate signal still ends the server from its loop.
TEST_F(GammaTransfer, HalfRequestsAndManyIdleConnectionsDoNotHoldIt) {
    int port = alpha_port_base + 1;
    sim::BadPeers half, idle;
    ASSERT_TRUE(half.open(port, 50, 16));
    ASSERT_TRUE(idle.open(port, 1100, 0));
    for (int i = 0; i < 100; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        CLIENT* c = create_real("127.0.0.1");
        ASSERT_NE(c, nullptr) << i;
        int position = 0;
        ASSERT_NE(g_log_tail_1(&position, c), nullptr) << i;
        qx_clnt_destroy(c);
        // A server held by one of the others would keep this call for its 30-second
        // request limit; a loaded machine alone stays well below 3 s.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                  3.0);
    }
    half.close_all();
    idle.close_all();
    EXPECT_TRUE(sim::wait_for([&] { return sim::close_wait_on(port) == 0; }, 10))
        << sim::close_wait_on(port) << " sockets in CLOSE-WAIT";
    ASSERT_TRUE(half.open(port, 5, 16));
    kill(server.pid, SIGTERM);
    EXPECT_EQ(server.wait_exit(10), 0) << server.err();
}

} // namespace
