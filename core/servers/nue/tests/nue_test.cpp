// The number server: the counter and nue.dat, and the real server on a
// fixed port and through the port mapper.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/rpcsettings.h"
#include "clients/nueclient.h"
#include "nue.h"
#include "sim/simproc.h"
#include "sim/tmpfs.h"
#include "stdenv/srvreg.h"

namespace {

std::string dat_content(const std::string& dir) {
    return sim::read_file(dir + "/nue.dat");
}

void write_text(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

} // namespace

TEST(NueCounter, DatContentMustBeABlockNumber) {
    struct Case {
        const char* text;
        bool ok;
        unsigned long high;
    };
    for (Case c : {Case{"41\n", true, 41}, Case{"0\n", true, 0}, Case{"  7 \r\n", true, 7},
                   Case{"2147482\n", true, 2147482}, Case{"41", true, 41}, Case{"", false, 0},
                   Case{"\n", false, 0}, Case{"abc\n", false, 0}, Case{"-5\n", false, 0},
                   Case{"12x\n", false, 0}, Case{"4 2\n", false, 0}, Case{"2147483\n", false, 0},
                   Case{"99999999999999999999999\n", false, 0}, Case{"+3\n", false, 0}}) {
        unsigned long high = 99;
        EXPECT_EQ(nue_parse_dat(c.text, &high), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(high, c.high) << c.text;
        }
    }
}

TEST(NueCounter, BlocksAreWrittenBeforeTheirFirstNumber) {
    std::string dir = sim::make_temp_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // Without a lambda the log lines go to the error stream.
    setenv("LAMBDAHOST", "127.0.0.1", 1);
    setenv("QUORIXRPCPORT", "1", 1);

    NueCounter c;
    c.high = 41;
    EXPECT_EQ(nue_inc(&c), 42000);
    EXPECT_EQ(dat_content(dir), "42\n");
    EXPECT_EQ(nue_inc(&c), 42001);

    c.high = 42;
    c.low = 998;
    EXPECT_EQ(nue_inc(&c), 42999);
    EXPECT_EQ(dat_content(dir), "42\n");
    EXPECT_EQ(nue_inc(&c), 43000);
    EXPECT_EQ(dat_content(dir), "43\n");

    // The last block is issued whole, to its last number.
    c.high = 2147481;
    c.low = 999;
    EXPECT_EQ(nue_inc(&c), 2147482000L);
    EXPECT_EQ(dat_content(dir), "2147482\n");
    c.low = 998;
    EXPECT_EQ(nue_inc(&c), 2147482999L);
    // After the last block: 1, never 0, and block 0 on file.
    EXPECT_EQ(nue_inc(&c), 1);
    EXPECT_EQ(dat_content(dir), "0\n");
    c = NueCounter{};
    EXPECT_EQ(nue_inc(&c), 1);
    EXPECT_EQ(dat_content(dir), "0\n");
    EXPECT_EQ(nue_inc(&c), 2);

    // No temporary file is left beside nue.dat.
    EXPECT_EQ(sim::run({"ls", "-A", dir}).second, "nue.dat\n");

    // A block that cannot be written (here nue.dat is a directory) is not
    // issued: the draw fails, the counter stays, and once the file can be
    // written the same block is opened.
    ASSERT_EQ(unlink((dir + "/nue.dat").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/nue.dat").c_str(), 0755), 0);
    NueCounter d;
    d.high = 5;
    d.low = 999;
    EXPECT_EQ(nue_inc(&d), 0);
    EXPECT_EQ(nue_inc(&d), 0);
    EXPECT_EQ(d.high, 5u);
    EXPECT_EQ(d.low, 999u);
    rmdir((dir + "/nue.dat").c_str());
    EXPECT_EQ(nue_inc(&d), 6000);
    EXPECT_EQ(dat_content(dir), "6\n");
    ASSERT_EQ(chdir("/"), 0);
    sim::remove_tree(dir);
    unsetenv("QUORIXRPCPORT");
}

namespace {

ino_t inode_of(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool regular(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// After every block change nue.dat holds exactly the line of the new block,
// whatever the old line was; a line of the same length is written over the
// old one, another one replaces the file.  The file's mode stays.
TEST(NueCounter, EveryBlockChangeLeavesExactlyTheNewLine) {
    std::string dir = sim::make_temp_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    setenv("LAMBDAHOST", "127.0.0.1", 1);
    setenv("QUORIXRPCPORT", "1", 1);
    struct Case {
        const char* before;
        unsigned long high;
        const char* after;
        bool same_file;
    };
    for (Case c : {Case{"41\n", 41, "42\n", true}, Case{"2147481\n", 2147481, "2147482\n", true},
                   Case{"9\n", 9, "10\n", false}, Case{"999\n", 999, "1000\n", false},
                   Case{"41", 41, "42\n", false}, Case{"  41 \n", 41, "42\n", false},
                   Case{"0041\n", 41, "42\n", false}, Case{"40\r\n", 40, "41\n", false},
                   Case{"2147482\n", 2147482, "0\n", false}}) {
        std::string path = dir + "/nue.dat";
        unlink(path.c_str());
        write_text(path, c.before);
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        ino_t before = inode_of(path);
        NueCounter n;
        n.high = c.high;
        nue_inc(&n);
        EXPECT_EQ(dat_content(dir), c.after) << c.before;
        EXPECT_EQ(inode_of(path) == before, c.same_file) << c.before;
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << c.before;
    }
    // Block after block in place, and nothing left beside the file.
    NueCounter n;
    n.high = 42;
    for (int block = 43; block <= 45; ++block) {
        for (int i = 0; i < 1000; ++i)
            nue_inc(&n);
        EXPECT_EQ(dat_content(dir), std::to_string(block) + "\n");
    }
    EXPECT_EQ(sim::run({"ls", "-A", dir}).second, "nue.dat\n");
    ASSERT_EQ(chdir("/"), 0);
    sim::remove_tree(dir);
    unsetenv("QUORIXRPCPORT");
}

// A nue.dat that is not a regular file of its own is replaced at a block
// change, never written through: a link's target, the file's other name
// and a FIFO's reader get nothing of the new line.
TEST(NueCounter, ABlockChangeNeverWritesThroughALinkOrIntoAFifo) {
    std::string dir = sim::make_temp_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    setenv("LAMBDAHOST", "127.0.0.1", 1);
    setenv("QUORIXRPCPORT", "1", 1);
    std::string path = dir + "/nue.dat", other = dir + "/other";
    struct Odd {
        const char* what;
        std::function<void()> make;
    };
    int reader = -1;
    for (const Odd& o : {Odd{"symbolic link",
                             [&] {
                                 write_text(other, "5\n");
                                 symlink(other.c_str(), path.c_str());
                             }},
                         Odd{"second name",
                             [&] {
                                 write_text(other, "5\n");
                                 link(other.c_str(), path.c_str());
                             }},
                         Odd{"fifo with a reader", [&] {
                                 mkfifo(path.c_str(), 0644);
                                 reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
                             }}}) {
        unlink(path.c_str());
        unlink(other.c_str());
        o.make();
        NueCounter n;
        n.high = 5;
        EXPECT_EQ(nue_inc(&n), 6000) << o.what;
        EXPECT_TRUE(regular(path)) << o.what;
        EXPECT_EQ(dat_content(dir), "6\n") << o.what;
        if (reader >= 0) {
            char buf[8];
            EXPECT_LE(read(reader, buf, sizeof(buf)), 0) << o.what;
            close(reader);
            reader = -1;
        } else {
            EXPECT_EQ(sim::read_file(other), "5\n") << o.what;
        }
    }
    ASSERT_EQ(chdir("/"), 0);
    sim::remove_tree(dir);
    unsetenv("QUORIXRPCPORT");
}

namespace {

class NueServer : public ::testing::Test {
  protected:
    void SetUp() override {
        root = sim::make_temp_dir();
        ASSERT_FALSE(root.empty());
        dir = root + "/nue";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/etc").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/logging").c_str(), 0755), 0);
        // The server finds etc/config from where it is installed.
        ASSERT_EQ(symlink(QX_NUE, (dir + "/nue").c_str()), 0);
        offset = sim::private_offset();
        prognum = NUE_PROG_BASE + offset;
        env = {"QUORIXRPCOFFSET=" + std::to_string(offset), "LAMBDAHOST=127.0.0.1"};
        setenv("QUORIXRPCOFFSET", std::to_string(offset).c_str(), 1);
        unsetenv("RPCTRANSPORT");
        unsetenv("QUORIXRPCPORT");
        write_config("");
        // A port mapper that outlives test runs may still hold entries of an
        // earlier process with this number; they would point at dead ports.
        forget_programs();
    }
    void TearDown() override {
        n_clear(shared);
        for (auto* p : {&nue, &lambda})
            p->stop();
        forget_programs();
        sim::remove_tree(root);
    }
    void forget_programs() {
        sim::run({"rpcinfo", "-d", std::to_string(prognum), "1"});
        sim::run({"rpcinfo", "-d", std::to_string(LAMBDA_PROG_BASE + offset), "1"});
    }
    void write_config(const std::string& extra) {
        write_text(root + "/etc/config", "# test installation\nFAXROOT=" + root + "\n" + extra);
    }
    void use_fixed_port() {
        base = sim::free_port_base();
        ASSERT_GT(base, 0);
        env.push_back("QUORIXRPCPORT=" + std::to_string(base));
        setenv("QUORIXRPCPORT", std::to_string(base).c_str(), 1);
    }
    void start_lambda() {
        lambda = sim::start({QX_TESTLAMBDA, root + "/records"}, env, root, "testlambda");
        if (base > 0)
            ASSERT_TRUE(sim::wait_for_tcp(base + 3, 10)) << lambda.err();
        else
            ASSERT_TRUE(sim::wait_for([&] { return mapped(LAMBDA_PROG_BASE + offset); }, 10))
                << lambda.err();
    }
    // The program answers the null call through the port mapper on both
    // transports; a listed entry alone may be stale or the first of two.
    bool mapped(long prog) {
        for (const char* t : {"tcp", "udp"})
            if (sim::run({"rpcinfo", "-T", t, "127.0.0.1", std::to_string(prog), "1"}).first != 0)
                return false;
        return true;
    }
    std::string records() { return sim::read_file(root + "/records"); }
    // `wrap`: a program that runs the server (a tracer).
    void start_nue(std::vector<std::string> wrap = {}) {
        wrap.push_back(dir + "/nue");
        nue = sim::start(wrap, env, dir, "nue");
        ASSERT_TRUE(sim::wait_for(
            [&] {
                return records().find("regserver|nue|1\n") != std::string::npos || !nue.running();
            },
            10));
        ASSERT_TRUE(nue.running()) << nue.err();
        ++starts;
        // The announcement comes before the loop: wait until calls answer.
        ASSERT_TRUE(sim::wait_for([&] { return ping("tcp"); }, 10));
    }
    bool ping(const char* transport) {
        CLIENT* c = qx_clnt_create_on("127.0.0.1", NUE_PROG_BASE, NUE_VERSION, transport);
        if (c == nullptr) return false;
        timeval wait{2, 0};
        bool ok = clnt_call(c, NULLPROC, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr,
                            reinterpret_cast<xdrproc_t>(xdr_empty), nullptr, wait) == RPC_SUCCESS;
        qx_clnt_destroy(c);
        return ok;
    }
    long next() {
        long n = -1;
        EXPECT_EQ(n_get_nr_lib(nullptr, &n), 0) << nue.err();
        return n;
    }

    std::string root, dir;
    long offset = 0;
    long prognum = 0;
    int base = -1;
    int starts = 0;
    std::vector<std::string> env;
    sim::Proc lambda, nue;
    CLIENT* shared = nullptr;
};

} // namespace

TEST_F(NueServer, NumbersContinueWithTheNextBlockAfterARestart) {
    use_fixed_port();
    start_lambda();
    write_text(dir + "/nue.dat", "41\n");
    start_nue();
    EXPECT_EQ(next(), 42000);
    EXPECT_EQ(next(), 42001);
    EXPECT_EQ(dat_content(dir), "42\n");
    for (int i = 0; i < 4; ++i)
        next();
    EXPECT_NE(records().find("log|nue|4|8|1|"), std::string::npos) << records();
    EXPECT_NE(records().find("$n_nr_file_read_ok: nue.dat : 41"), std::string::npos);
    EXPECT_NE(records().find("$n_nr_file_write: 42"), std::string::npos);
    // Both transports on the same fixed port.
    EXPECT_TRUE(ping("udp"));

    // A stop through n_exit from the local host: the reply, then the end.
    EXPECT_EQ(n_exit_lib(nullptr), 0);
    EXPECT_EQ(nue.wait_exit(10), 0);
    n_close_client_lib(nullptr);

    start_nue();
    EXPECT_EQ(next(), 43000);
    EXPECT_EQ(dat_content(dir), "43\n");
}

// With the call log on every number has its line in nue's logbuch; with it
// off there is no log at all.
TEST_F(NueServer, CallLogHasALineForEveryNumberWhileOn) {
    use_fixed_port();
    start_lambda();
    write_text(dir + "/nue.dat", "7\n");
    write_text(dir + "/logging.on", "");
    start_nue();
    EXPECT_EQ(next(), 8000);
    EXPECT_EQ(next(), 8001);
    std::string log = sim::read_file(dir + "/logbuch");
    EXPECT_NE(log.find("n_get_nr_1() : 8000"), std::string::npos) << log;
    EXPECT_NE(log.find("n_get_nr_1() : 8001"), std::string::npos) << log;
    EXPECT_EQ(n_exit_lib(nullptr), 0);
    EXPECT_EQ(nue.wait_exit(10), 0);
    n_close_client_lib(nullptr);

    unlink((dir + "/logging.on").c_str());
    unlink((dir + "/logbuch").c_str());
    start_nue();
    EXPECT_EQ(next(), 9000);
    EXPECT_EQ(sim::read_file(dir + "/logbuch"), "");
}

TEST_F(NueServer, NoNumberRepeatsAfterKillNine) {
    use_fixed_port();
    start_lambda();
    write_text(dir + "/nue.dat", "7\n");
    start_nue();

    // A client draws numbers as fast as it can while the server is killed.
    std::vector<long> first;
    std::atomic<size_t> drawn{0};
    std::thread client([&] {
        CLIENT* own = nullptr;
        if (n_open_client_lib(&own, "127.0.0.1") != 0) return;
        long n = 0;
        while (n_get_nr_lib(own, &n) == 0) {
            first.push_back(n);
            ++drawn;
        }
        n_close_client_lib(own);
    });
    ASSERT_TRUE(sim::wait_for([&] { return drawn.load() > 2500; }, 60));
    kill(nue.pid, SIGKILL);
    client.join();
    nue.wait_exit(5);
    n_close_client_lib(nullptr);

    start_nue();
    std::vector<long> second;
    for (int i = 0; i < 1200; ++i)
        second.push_back(next());

    std::set<long> all(first.begin(), first.end());
    EXPECT_EQ(all.size(), first.size());
    long last_before = *std::max_element(first.begin(), first.end());
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
    EXPECT_TRUE(std::is_sorted(second.begin(), second.end()));
    EXPECT_GT(second.front(), last_before);
    EXPECT_EQ(second.front() % 1000, 0);
    for (long n : second)
        EXPECT_TRUE(all.insert(n).second) << n << " issued twice";
}

// Killed as it brings a new block's line to the disk, the server has
// answered no number of that block, and the next start goes on after the
// block; killed at once after a block's first number, the same.
TEST_F(NueServer, NoNumberOfABlockGoesOutBeforeItsLineIsOnTheDisk) {
    use_fixed_port();
    start_lambda();
    write_text(dir + "/nue.dat", "41\n");
    // The first sync is block 42's, the second block 43's: the tracer kills
    // the server as it enters that one.
    start_nue({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e", "trace=fsync,fdatasync", "-e",
               "inject=fsync,fdatasync:signal=SIGKILL:when=2"});
    // The server is the tracer's child: a tracer that is stopped lets it
    // run on, so a test that ends early ends it itself.
    struct Reap {
        pid_t pid = 0;
        ~Reap() {
            if (pid > 0) kill(pid, SIGKILL);
        }
    } traced;
    std::string tid = std::to_string(nue.pid);
    traced.pid = std::atoi(sim::read_file("/proc/" + tid + "/task/" + tid + "/children").c_str());
    ASSERT_GT(traced.pid, 0);
    for (long want = 42000; want <= 42999; ++want)
        ASSERT_EQ(next(), want);
    long n = -1;
    EXPECT_EQ(n_get_nr_lib(nullptr, &n), 20) << n;
    EXPECT_NE(nue.wait_exit(10), 0);
    if (nue.pid < 0) traced.pid = 0;
    EXPECT_EQ(dat_content(dir), "43\n");

    start_nue();
    EXPECT_EQ(next(), 44000);
    kill(nue.pid, SIGKILL);
    nue.wait_exit(10);
    n_close_client_lib(nullptr);
    EXPECT_EQ(dat_content(dir), "44\n");
    start_nue();
    EXPECT_EQ(next(), 45000);
}

TEST_F(NueServer, DamagedOrMissingNueDatRefusesToStart) {
    use_fixed_port();
    start_lambda();
    struct Case {
        const char* content; // null: no file
        const char* message;
    };
    for (Case c : {Case{nullptr, "nue cannot read nue.dat!"},
                   Case{"garbage\n", "nue.dat does not hold a block number; not started"},
                   Case{"", "nue.dat does not hold a block number; not started"},
                   Case{"-1\n", "nue.dat does not hold a block number; not started"}}) {
        unlink((dir + "/nue.dat").c_str());
        if (c.content != nullptr) write_text(dir + "/nue.dat", c.content);
        sim::Proc p = sim::start({dir + "/nue"}, env, dir, "damaged");
        EXPECT_EQ(p.wait_exit(10), 1) << (c.content ? c.content : "none");
        EXPECT_NE(p.err().find(c.message), std::string::npos) << p.err();
        // The file stays as it was, for the administrator to mend.
        if (c.content != nullptr) {
            EXPECT_EQ(dat_content(dir), c.content);
        }
        EXPECT_FALSE(sim::tcp_answers(base + 4));
    }
    // What is not a regular file is refused at once: a FIFO would hang the
    // start, /dev/zero would fill the memory.
    struct Odd {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    for (const Odd& o :
         {Odd{"fifo", [](const std::string& p) { mkfifo(p.c_str(), 0644); }},
          Odd{"link to /dev/zero", [](const std::string& p) { symlink("/dev/zero", p.c_str()); }},
          Odd{"directory", [](const std::string& p) { mkdir(p.c_str(), 0755); }}}) {
        std::string path = dir + "/nue.dat";
        unlink(path.c_str());
        rmdir(path.c_str());
        o.make(path);
        sim::Proc p = sim::start({dir + "/nue"}, env, dir, "odd");
        EXPECT_EQ(p.wait_exit(10), 1) << o.what;
        EXPECT_NE(p.err().find("nue cannot read nue.dat!"), std::string::npos) << o.what;
        rmdir(path.c_str());
    }
    EXPECT_NE(records().find("log|nue|4|8|4|"), std::string::npos) << records();
    EXPECT_NE(records().find("$n_nr_file_read_error: nue.dat"), std::string::npos);
}

TEST_F(NueServer, ExitOnlyFromTrustedCallers) {
    std::string outside = sim::outside_address();
    if (outside.empty()) GTEST_SKIP() << "no address besides loopback";
    use_fixed_port();
    start_lambda();
    write_text(dir + "/nue.dat", "3\n");
    start_nue();

    // Through the host's own outside address the caller is not loopback.
    CLIENT* far = nullptr;
    ASSERT_EQ(n_open_client_lib(&far, outside.c_str()), 0);
    long n = 0;
    EXPECT_EQ(n_get_nr_lib(far, &n), 0);
    EXPECT_EQ(n, 4000);
    EXPECT_EQ(n_exit_lib(far), 20);
    EXPECT_TRUE(
        sim::wait_for([&] { return records().find("n_exit_1 refused") != std::string::npos; }, 5));
    std::string refusal = "n_exit_1 refused: caller " + outside + " is not trusted";
    EXPECT_NE(records().find("log|nue|4|9|3|" + std::to_string(refusal.size()) + "|" + refusal),
              std::string::npos)
        << records();
    EXPECT_TRUE(nue.running());
    EXPECT_EQ(n_get_nr_lib(far, &n), 0);
    EXPECT_EQ(n, 4001);
    n_close_client_lib(far);

    // Listed in QX_TRUSTED_HOSTS of etc/config, the same caller may stop it.
    n_exit_lib(nullptr);
    nue.wait_exit(10);
    n_close_client_lib(nullptr);
    write_config("QX_TRUSTED_HOSTS=otherhost.invalid " + outside + "\n");
    start_nue();
    ASSERT_EQ(n_open_client_lib(&far, outside.c_str()), 0);
    EXPECT_EQ(n_exit_lib(far), 0);
    EXPECT_EQ(nue.wait_exit(10), 0);
    n_close_client_lib(far);
}

TEST_F(NueServer, PortmapperRegistration) {
    start_lambda();
    write_text(dir + "/nue.dat", "12\n");
    start_nue();
    for (const char* transport : {"tcp", "udp"}) {
        auto [rc, text] =
            sim::run({"rpcinfo", "-T", transport, "127.0.0.1", std::to_string(prognum), "1"});
        EXPECT_EQ(rc, 0) << text;
        EXPECT_EQ(text, "program " + std::to_string(prognum) + " version 1 ready and waiting\n");
    }
    EXPECT_EQ(next(), 13000);
    setenv("RPCTRANSPORT", "udp", 1);
    CLIENT* own = nullptr;
    ASSERT_EQ(n_open_client_lib(&own, nullptr), 0);
    long n = 0;
    EXPECT_EQ(n_get_nr_lib(own, &n), 0);
    EXPECT_EQ(n, 13001);
    n_close_client_lib(own);
    unsetenv("RPCTRANSPORT");

    // A second server on the same nue.dat would issue the same numbers.
    sim::Proc second = sim::start({dir + "/nue"}, env, dir, "second");
    EXPECT_EQ(second.wait_exit(10), 1);
    EXPECT_NE(second.err().find("nue server already running"), std::string::npos) << second.err();
    EXPECT_EQ(next(), 13002);
}

// A full disk at a block change: the draw fails, nue serves on, and once
// there is room again the numbers go on with that block, none twice.
TEST_F(NueServer, AFullDiskRefusesTheDrawAndNueServesOn) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    sim::Tmpfs fs(dir, "64k");
    ASSERT_TRUE(fs.ok) << "tmpfs over " << dir;
    ASSERT_EQ(symlink(QX_NUE, (dir + "/nue").c_str()), 0);
    use_fixed_port();
    start_lambda();
    // Block 10's line is longer than block 9's: it needs the full replace,
    // a new file, for which a full disk has no room.
    write_text(dir + "/nue.dat", "8\n");
    start_nue();
    std::set<long> issued;
    for (long want = 9000; want <= 9999; ++want) {
        long n = next();
        ASSERT_EQ(n, want);
        issued.insert(n);
    }
    fs.fill(dir + "/filler", "0");
    long n = -1;
    EXPECT_EQ(n_get_nr_lib(nullptr, &n), 20);
    EXPECT_EQ(n_get_nr_lib(nullptr, &n), 20);
    EXPECT_TRUE(nue.running()) << nue.err();
    EXPECT_TRUE(ping("udp"));
    EXPECT_EQ(dat_content(dir), "9\n");
    EXPECT_TRUE(sim::wait_for(
        [&] { return records().find("$n_nr_file_write_error: nue.dat") != std::string::npos; }, 5))
        << records();
    EXPECT_NE(records().find("log|nue|4|9|3|"), std::string::npos) << records();

    ASSERT_EQ(unlink((dir + "/filler").c_str()), 0);
    EXPECT_EQ(next(), 10000);
    EXPECT_EQ(dat_content(dir), "10\n");
    // A restart goes on after the block on file.
    nue.stop();
    n_close_client_lib(nullptr);
    start_nue();
    EXPECT_EQ(next(), 11000);
    EXPECT_EQ(issued.count(10000) + issued.count(11000), 0u);
}

// Settings a server cannot work by end its start with status 1 and the
// setting's name, instead of a server that serves where no client looks.
TEST_F(NueServer, UnusableRpcSettingsEndTheStart) {
    write_text(dir + "/nue.dat", "8\n");
    for (const char* bad : {"QUORIXRPCPORT=abc", "QUORIXRPCPORT=70000", "QUORIXRPCOFFSET=12x",
                            "RPCTRANSPORT=sctp"}) {
        std::vector<std::string> e = env;
        e.push_back(bad);
        sim::Proc p = sim::start({dir + "/nue"}, e, dir, "nue");
        EXPECT_EQ(p.wait_exit(10), 1) << bad << p.err();
        std::string name(bad, strchr(bad, '=') - bad);
        EXPECT_NE(p.err().find(std::string(bad) + ": "), std::string::npos) << p.err();
        EXPECT_NE(p.err().find(name), std::string::npos);
    }
}
