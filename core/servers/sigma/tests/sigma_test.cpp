// sigma's page sets in this process over a small store, with the clock in
// the test's hand; the client library against a running sigma.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "base/rpcsettings.h"
#include "clients/sigmaclient.h"
#include "sigma.h"
#include "sim/badpeers.h"
#include "sim/netns.h"
#include "sim/simproc.h"
#include "stdenv/srvlife.h"

namespace sp = sigma::procs;

namespace {

long fake_now = 50000;
long fake_clock() {
    return fake_now;
}

void write_bytes(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// A page list of big-endian flag words.
std::string inf(std::initializer_list<uint32_t> words) {
    std::string s;
    for (uint32_t w : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            s.push_back(static_cast<char>((w >> shift) & 0xff));
    return s;
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
}

class SigmaPages : public ::testing::Test {
  protected:
    std::string root, page;
    void SetUp() override {
        root = sim::make_temp_dir();
        for (const char* d : {"/alpha", "/alpha/s", "/alpha/e", "/alpha/p", "/sigma", "/logging"})
            mkdir((root + d).c_str(), 0755);
        // No buckets: the names are the hex numbers.
        write_bytes(root + "/alpha/DIRBUCKET.cfg", "0\n0\n0\n1\n");
        page = pattern(10000);
        write_bytes(root + "/alpha/s/1a.inf", inf({1, 1}));
        write_bytes(root + "/alpha/s/1a.1a", page);
        write_bytes(root + "/alpha/s/1a.2a", "second");
        setenv("FAXROOT", root.c_str(), 1);
        setenv("LAMBDAHOST", "127.0.0.1", 1);
        setenv("QUORIXRPCPORT", "1", 1); // no lambda there: records go to the error stream
        ASSERT_EQ(chdir((root + "/sigma").c_str()), 0);
        srv_set_clock(fake_clock);
        sigma::init_sigma(root.c_str());
    }
    void TearDown() override {
        sigma::close_all();
        sim::remove_tree(root);
    }
    s_open_page_o open(int faxid, int topf, int page_no, int code) {
        s_open_page_i in{faxid, static_cast<short>(topf), static_cast<short>(page_no),
                         static_cast<short>(code)};
        return *sp::s_open_page_1_svc(&in, nullptr);
    }
    s_get_block_o block(const s_handle& h, int length = 4096) {
        s_get_block_i in{h, length};
        return *sp::s_get_block_1_svc(&in, nullptr);
    }
    s_openpage_old_o open_old(int faxid, int topf, int page_no, int code, int exact) {
        s_openpage_old_i in{faxid, static_cast<short>(topf), static_cast<short>(page_no),
                            static_cast<short>(code), static_cast<short>(exact)};
        return *sp::s_openpage_old_1_svc(&in, nullptr);
    }
    s_getblock_old_o read_old(SIGMAH h, int pos, int length) {
        s_getblock_old_i in{h, pos, length, 0};
        return *sp::s_getblock_old_1_svc(&in, nullptr);
    }
};

TEST_F(SigmaPages, APageInBlocksOfAtMost4096) {
    s_get_inf_i which{0, 0x1a};
    s_get_inf_o* list = sp::s_get_inf_1_svc(&which, nullptr);
    EXPECT_EQ(list->status, 0);
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(list->flags[0], 1);
    EXPECT_EQ(list->flags[2], 0);

    s_open_page_o o = open(0x1a, 0, 1, 0);
    ASSERT_EQ(o.status, 0);
    std::string got;
    std::vector<u_int> sizes;
    for (int i = 0; i < 4; ++i) {
        s_get_block_o b = block(o.handle, 5000);
        ASSERT_EQ(b.status, 0);
        sizes.push_back(b.data.data_len);
        got.append(b.data.data_val, b.data.data_len);
    }
    EXPECT_EQ(sizes, (std::vector<u_int>{4096, 4096, 1808, 0}));
    write_bytes(root + "/got", got);
    EXPECT_EQ(sim::run({"cmp", root + "/got", root + "/alpha/s/1a.1a"}).first, 0);
}

// A handle of a slot that was closed and taken again by another open is
// refused; so is one whose check does not match.
TEST_F(SigmaPages, StaleHandles) {
    s_open_page_o a = open(0x1a, 0, 1, 0);
    ASSERT_EQ(a.status, 0);
    sp::s_close_page_1_svc(&a.handle, nullptr);
    s_open_page_o b = open(0x1a, 0, 2, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(b.handle.slot, a.handle.slot) << "the lowest free slot is reused";
    EXPECT_EQ(block(a.handle).status, 24);
    s_handle forged = b.handle;
    forged.check ^= 1;
    EXPECT_EQ(block(forged).status, 24);
    forged = b.handle;
    forged.slot = 5000;
    EXPECT_EQ(block(forged).status, 24);
    EXPECT_EQ(block(b.handle).status, 0);
}

TEST_F(SigmaPages, TheTableGrowsBy1024) {
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < 1300) GTEST_SKIP() << "too few files";
    lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? 4096 : std::min<rlim_t>(lim.rlim_max, 4096);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
    // Caps above the table's first step.
    setenv("QX_SIGMA_HANDLES", "2000", 1);
    setenv("QX_SIGMA_CALLER_HANDLES", "2000", 1);
    sigma::init_sigma(root.c_str());
    unsetenv("QX_SIGMA_HANDLES");
    unsetenv("QX_SIGMA_CALLER_HANDLES");
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(open(0x1a, 0, 1, 0).status, 0) << i;
    EXPECT_EQ(sigma::slot_count(), 1024u);
    s_open_page_o last = open(0x1a, 0, 2, 0);
    ASSERT_EQ(last.status, 0);
    EXPECT_EQ(last.handle.slot, 1024);
    EXPECT_EQ(sigma::slot_count(), 2048u);
}

// The older open answers the code type a reader can have: all pages code
// type 0, a wish for 1 gets 0 unless exact; the stored file is read.
TEST_F(SigmaPages, OlderOpenChoosesTheCodeType) {
    s_openpage_old_o o = open_old(0x1a, 0, 1, 1, 0);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.pages, 2);
    s_getblock_old_o b = read_old(o.handle, 9990, 100);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(std::string(b.data.data_val, b.data.data_len), page.substr(9990));
    EXPECT_EQ(read_old(o.handle, 10000, 100).data.data_len, 0u) << "the end is no error";
    s_openpage_old_o exact = open_old(0x1a, 0, 2, 1, 1);
    ASSERT_EQ(exact.status, 0);
    EXPECT_EQ(exact.code, 1);
    EXPECT_EQ(open_old(0x1a, 0, 2, 9, 0).code, 0);
    EXPECT_NE(exact.handle, o.handle);
}

TEST_F(SigmaPages, IdleHandlesClose) {
    s_open_page_o cur = open(0x1a, 0, 1, 0);
    s_openpage_old_o old = open_old(0x1a, 0, 1, 0, 0);
    ASSERT_EQ(cur.status, 0);
    ASSERT_EQ(old.status, 0);
    fake_now += 601;
    sigma::run_timeouts();
    EXPECT_EQ(block(cur.handle).status, 24);
    EXPECT_EQ(sigma::old_open_count(), 1u);
    fake_now += 599;
    sigma::run_timeouts();
    EXPECT_EQ(sigma::old_open_count(), 1u) << "idle for 1200 s";
    fake_now += 1;
    sigma::run_timeouts();
    EXPECT_EQ(sigma::old_open_count(), 0u);
    EXPECT_EQ(read_old(old.handle, 0, 10).status, 24);
}

// Requests outside the store areas, the page and code ranges or the block
// sizes are refused; an error of an older read frees its handle.
TEST_F(SigmaPages, BadRequests) {
    struct Open {
        int faxid, topf, page, code;
    };
    for (Open c : {Open{0, 0, 1, 0}, Open{-3, 0, 1, 0}, Open{0x1a, 3, 1, 0}, Open{0x1a, 4, 1, 0},
                   Open{0x1a, -1, 1, 0}, Open{0x1a, 0, 0, 0}, Open{0x1a, 0, 1001, 0},
                   Open{0x1a, 0, 1, 17}, Open{0x1a, 0, 1, -1}})
        EXPECT_EQ(open(c.faxid, c.topf, c.page, c.code).status, 29)
            << c.faxid << "," << c.topf << "," << c.page << "," << c.code;
    for (Open c : {Open{0, 0, 1, 0}, Open{0x1a, 4, 1, 0}, Open{0x1a, 0, 3, 0}, Open{0x1a, 0, 1, 2}})
        EXPECT_EQ(open_old(c.faxid, c.topf, c.page, c.code, 0).status, 29);
    EXPECT_EQ(open_old(0x2b, 0, 1, 0, 0).status, 12) << "no page list";
    s_get_inf_i spool{3, 0x1a};
    EXPECT_EQ(sp::s_get_inf_1_svc(&spool, nullptr)->status, 29);
    s_get_inf_i missing{0, 0x2b};
    EXPECT_EQ(sp::s_get_inf_1_svc(&missing, nullptr)->status, 12);
    EXPECT_EQ(open(0x2b, 0, 1, 0).status, 12);

    s_open_page_o cur = open(0x1a, 0, 1, 0);
    EXPECT_EQ(block(cur.handle, 0).status, 13);
    EXPECT_EQ(block(cur.handle, -5).status, 13);

    for (auto [pos, length] : {std::pair{0, 1000000}, std::pair{0, 0}, std::pair{-1, 10}}) {
        s_openpage_old_o o = open_old(0x1a, 0, 1, 0, 0);
        ASSERT_EQ(o.status, 0);
        EXPECT_EQ(read_old(o.handle, pos, length).status, 13) << pos << "," << length;
        EXPECT_EQ(read_old(o.handle, 0, 10).status, 24) << "the failed read freed the handle";
    }
}

// One caller at its cap loses its least recently used handle, of either
// set; the overall cap refuses; a closed handle makes room again.
TEST_F(SigmaPages, HandlesWithinTheirCaps) {
    setenv("QX_SIGMA_HANDLES", "6", 1);
    setenv("QX_SIGMA_CALLER_HANDLES", "4", 1);
    sigma::init_sigma(root.c_str());
    unsetenv("QX_SIGMA_HANDLES");
    unsetenv("QX_SIGMA_CALLER_HANDLES");
    EXPECT_EQ(sigma::handle_cap(), 6u);
    s_openpage_old_o old = open_old(0x1a, 0, 1, 0, 0);
    ASSERT_EQ(old.status, 0);
    std::vector<s_handle> h;
    for (int i = 0; i < 3; ++i) {
        ++fake_now;
        h.push_back(open(0x1a, 0, 1, 0).handle);
    }
    EXPECT_EQ(sigma::open_count(), 4u);
    ++fake_now;
    EXPECT_EQ(block(h[0]).status, 0) << "h[0] used: h[1] is now the least recently used";
    ++fake_now;
    ASSERT_EQ(open(0x1a, 0, 2, 0).status, 0);
    EXPECT_EQ(read_old(old.handle, 0, 10).status, 24) << "the oldest handle went first";
    ++fake_now;
    ASSERT_EQ(open(0x1a, 0, 2, 0).status, 0);
    EXPECT_EQ(block(h[1]).status, 24);
    EXPECT_EQ(block(h[0]).status, 0);
    EXPECT_EQ(block(h[2]).status, 0);
    EXPECT_EQ(sigma::open_count(), 4u);

    // The overall cap, as when other callers hold the rest.
    setenv("QX_SIGMA_HANDLES", "3", 1);
    sigma::init_sigma(root.c_str());
    unsetenv("QX_SIGMA_HANDLES");
    EXPECT_EQ(open(0x1a, 0, 1, 0).status, 12);
    EXPECT_EQ(open_old(0x1a, 0, 1, 0, 0).status, 12);
    EXPECT_EQ(sigma::open_count(), 4u) << "the refusal closed none";
    sp::s_close_page_1_svc(&h[2], nullptr);
    EXPECT_EQ(open(0x1a, 0, 1, 0).status, 12);
    sp::s_close_page_1_svc(&h[0], nullptr);
    EXPECT_EQ(sigma::open_count(), 2u);
    EXPECT_EQ(open(0x1a, 0, 1, 0).status, 0);
}

TEST_F(SigmaPages, RecentLogLines) {
    open(0x1a, 0, 1, 0);
    int from = 0;
    s_log_tail_o* t = sp::s_log_tail_1_svc(&from, nullptr);
    ASSERT_EQ(t->status, 0);
    std::string last;
    for (s_log_line* l = t->lines; l; l = l->next)
        last = l->text;
    EXPECT_NE(last.find("open(0:26,0,0,1)"), std::string::npos) << last;
    int past = t->next;
    t = sp::s_log_tail_1_svc(&past, nullptr);
    EXPECT_EQ(t->status, 25);
    EXPECT_EQ(t->first, past - 1);
    EXPECT_EQ(t->lines, nullptr);
}

// The library against a running sigma: after a restart the first call
// answers 21 and forgets the shared handle, the second connects anew.
// A store of one page and a test lambda on ports of their own, for a
// running sigma.
struct SigmaRoot {
    std::string root = sim::make_temp_dir();
    int base = sim::free_port_base();
    std::vector<std::string> env;
    sim::Proc lambda;
    SigmaRoot() {
        for (const char* d : {"/alpha", "/alpha/s", "/sigma", "/logging", "/etc"})
            mkdir((root + d).c_str(), 0755);
        write_bytes(root + "/etc/config", "FAXROOT=" + root + "\n");
        write_bytes(root + "/alpha/DIRBUCKET.cfg", "0\n0\n0\n1\n");
        write_bytes(root + "/alpha/s/1a.inf", inf({1}));
        write_bytes(root + "/alpha/s/1a.1a", "page bytes");
        env = {"FAXROOT=" + root, "QUORIXRPCOFFSET=" + std::to_string(sim::private_offset()),
               "QUORIXRPCPORT=" + std::to_string(base), "LAMBDAHOST=127.0.0.1",
               "ALPHAHOST=127.0.0.1"};
        for (auto& e : env)
            putenv(strdup(e.c_str()));
        lambda = sim::start({QX_TESTLAMBDA, root + "/records"}, env, root, "testlambda");
    }
    // Whether the ports were free and the test lambda answers.
    bool up() const { return base > 0 && sim::wait_for_tcp(base + 3, 10); }
    ~SigmaRoot() {
        lambda.stop();
        sim::remove_tree(root);
    }
};

TEST(SigmaClient, ReconnectsAfterARestart) {
    SigmaRoot r;
    ASSERT_TRUE(r.up());
    const std::string& root = r.root;
    const std::vector<std::string>& env = r.env;
    symlink(QX_SIGMA, (root + "/sigma/sigma").c_str());
    auto start = [&] {
        sim::Proc p = sim::start({root + "/sigma/sigma"}, env, root + "/sigma", "sigma");
        EXPECT_TRUE(sim::wait_for(
            [&] {
                return sim::read_file(root + "/records").find("regserver|sigma") !=
                       std::string::npos;
            },
            10))
            << p.err();
        return p;
    };
    sim::Proc server = start();
    s_openpage_rec rec{};
    ASSERT_EQ(s_openpage_lib(nullptr, 0x1a, 0, 1, 0, 0, &rec), 0);
    s_getblock_rec data{};
    ASSERT_EQ(s_getblock_lib(nullptr, rec.handle, 0, 100, 0, &data), 0);
    EXPECT_EQ(std::string(data.data, static_cast<size_t>(data.count)), "page bytes");
    s_getblock_free(&data);
    server.stop();
    write_bytes(root + "/records", "");
    server = start();
    EXPECT_EQ(s_closepage_lib(nullptr, rec.handle), 21);
    EXPECT_EQ(s_openpage_lib(nullptr, 0x1a, 0, 1, 0, 0, &rec), 0);
    EXPECT_EQ(s_stop_lib(nullptr), 0);
    EXPECT_EQ(server.wait_exit(10), 0) << server.err();
    EXPECT_EQ(s_stop_lib(nullptr), 21) << "nothing answers";
    EXPECT_EQ(s_close_client_lib(nullptr), 42) << "the failed call forgot the shared handle";
}

// sigma with the store of SigmaRoot, started as lambda starts it.
sim::Proc start_sigma(const SigmaRoot& r, std::vector<std::string> env = {}) {
    env.insert(env.begin(), r.env.begin(), r.env.end());
    symlink(QX_SIGMA, (r.root + "/sigma/sigma").c_str());
    sim::Proc p = sim::start({r.root + "/sigma/sigma"}, env, r.root + "/sigma", "sigma");
    EXPECT_TRUE(sim::wait_for_tcp(r.base + 6, 10)) << p.err();
    return p;
}

// The page procedures of both sets called on c; what each answered.
std::string page_calls(CLIENT* c) {
    std::string out;
    s_get_inf_i which{0, 0x1a};
    s_get_inf_o* inf = s_get_inf_1(&which, c);
    out += "inf=" + (inf ? std::to_string(inf->status) + "/" + std::to_string(inf->count) : "-");
    s_open_page_i page{0x1a, 0, 1, 0};
    s_open_page_o* o = s_open_page_1(&page, c);
    out += " open=" + (o ? std::to_string(o->status) : "-");
    // A handle as the one this process opened first would be.
    s_get_block_i rq{s_handle{0, 1, o ? o->handle.check : 0}, 100};
    if (o && o->status == 0) rq.handle = o->handle;
    s_get_block_o* b = s_get_block_1(&rq, c);
    out +=
        " block=" + (b ? std::to_string(b->status) + "/" + std::to_string(b->data.data_len) : "-");
    s_openpage_old_i old_in{0x1a, 0, 1, 0, 0};
    s_openpage_old_o* old = s_openpage_old_1(&old_in, c);
    out += " old=" + (old ? std::to_string(old->status) : "-");
    s_getblock_old_i read{0, 0, 100, 0};
    s_getblock_old_o* ob = s_getblock_old_1(&read, c);
    out += " oldblock=" +
           (ob ? std::to_string(ob->status) + "/" + std::to_string(ob->data.data_len) : "-");
    return out;
}

// A client of sigma from a loopback address of the test's choice, over UDP
// (the transport that needs no connection per caller).
CLIENT* udp_client_from(const char* source, int port) {
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    inet_pton(AF_INET, source, &me.sin_addr);
    if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) return nullptr;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    CLIENT* c = clntudp_create(&to, static_cast<u_long>(rpc_prog_nr(SIGMA_PROG_BASE)), 1,
                               timeval{1, 0}, &sock);
    if (c == nullptr) return nullptr;
    timeval total{10, 0};
    clnt_control(c, CLSET_TIMEOUT, reinterpret_cast<char*>(&total));
    return c;
}

size_t descriptors_of(int pid) {
    size_t n = 0;
    if (DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (readdir(d) != nullptr)
            ++n;
        closedir(d);
    }
    return n > 2 ? n - 2 : 0;
}

// From an address of no trusted host no page nor page list is served, and
// sigma is neither stopped nor steered; the lines' own host is served.
TEST(SigmaServe, PagesOnlyForTrustedCallers) {
    SigmaRoot r;
    ASSERT_TRUE(r.up());
    sim::NetNs far(r.base, 0);
    if (!far.ok) GTEST_SKIP() << "no network namespace (needs root and ip netns)";
    sim::Proc server = start_sigma(r);
    std::string host = far.host_ip;
    std::string seen = far.in([&] {
        CLIENT* c = qx_clnt_create(host.c_str(), SIGMA_PROG_BASE, 1);
        if (c == nullptr) return std::string("<no client>");
        std::string out = page_calls(c);
        short* stop = s_stop_1(nullptr, c);
        bool_t on = TRUE;
        s_log_put_1(&on, c);
        out += stop ? "" : " <no stop answer>";
        qx_clnt_destroy(c);
        // And over UDP, the transport of the flood that held the lines.
        CLIENT* u = qx_clnt_create_on(host.c_str(), SIGMA_PROG_BASE, 1, "udp");
        out += " udp: " + (u ? page_calls(u) : std::string("<no client>"));
        if (u) qx_clnt_destroy(u);
        return out;
    });
    EXPECT_EQ(seen, "inf=25/0 open=25 block=25/0 old=25 oldblock=25/0 udp: inf=25/0 open=25 "
                    "block=25/0 old=25 oldblock=25/0");
    EXPECT_TRUE(server.running());
    EXPECT_TRUE(sim::wait_for(
        [&] {
            std::string rec = sim::read_file(r.root + "/records");
            return rec.find("s_open_page refused: caller " + far.ns_ip + " is not trusted") !=
                       std::string::npos &&
                   rec.find("s_get_inf refused") != std::string::npos &&
                   rec.find("s_getblock_old refused") != std::string::npos &&
                   rec.find("s_stop refused") != std::string::npos;
        },
        5))
        << sim::read_file(r.root + "/records");
    CLIENT* here = qx_clnt_create("127.0.0.1", SIGMA_PROG_BASE, 1);
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(page_calls(here), "inf=0/1 open=0 block=0/10 old=0 oldblock=0/10");
    qx_clnt_destroy(here);
    EXPECT_EQ(s_stop_lib(nullptr), 0);
    EXPECT_EQ(server.wait_exit(10), 0) << server.err();
    s_close_client_lib(nullptr);
}

// 20,000 opens over UDP from one caller that never closes: it keeps its
// cap of handles, the descriptors stay within the caps, and another caller
// opens and reads pages throughout; at the overall cap opens are refused
// until a handle closes.
TEST(SigmaServe, OneCallersFloodOfOpensLeavesTheOthersTheirPages) {
    SigmaRoot r;
    ASSERT_TRUE(r.up());
    sim::Proc server = start_sigma(r, {"QX_SIGMA_HANDLES=300", "QX_SIGMA_CALLER_HANDLES=200"});
    size_t at_start = descriptors_of(server.pid);
    CLIENT* flood = udp_client_from("127.0.0.2", r.base + 6);
    ASSERT_NE(flood, nullptr);
    CLIENT* line = qx_clnt_create("127.0.0.1", SIGMA_PROG_BASE, 1);
    ASSERT_NE(line, nullptr);
    size_t most = 0;
    int refused = 0;
    for (int i = 0; i < 20000; ++i) {
        s_open_page_i page{0x1a, 0, 1, 0};
        s_open_page_o* o = s_open_page_1(&page, flood);
        ASSERT_NE(o, nullptr) << i;
        refused += o->status != 0;
        if (i % 2000 == 1999) {
            most = std::max(most, descriptors_of(server.pid));
            EXPECT_EQ(page_calls(line).substr(0, 17), "inf=0/1 open=0 bl") << i;
        }
    }
    EXPECT_EQ(refused, 0) << "a caller at its own cap trades its oldest handle";
    EXPECT_LE(most, at_start + 200 + 2 * 10 + 8) << "the flood's 200, the line's two per check";
    // The overall cap: the line fills the rest, then is refused.
    std::vector<s_handle> mine;
    for (int i = 0; i < 100; ++i) {
        s_open_page_i page{0x1a, 0, 1, 0};
        s_open_page_o* o = s_open_page_1(&page, line);
        ASSERT_NE(o, nullptr);
        if (o->status == 0) mine.push_back(o->handle);
    }
    s_open_page_i page{0x1a, 0, 1, 0};
    s_open_page_o* o = s_open_page_1(&page, line);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->status, 12);
    EXPECT_LE(descriptors_of(server.pid), at_start + 300 + 2);
    ASSERT_FALSE(mine.empty());
    s_close_page_1(&mine.back(), line);
    o = s_open_page_1(&page, line);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->status, 0);
    EXPECT_TRUE(sim::wait_for(
        [&] {
            return sim::read_file(r.root + "/records").find("$s_get_handle_failed: 300 handles") !=
                   std::string::npos;
        },
        5));
    clnt_destroy(flood);
    qx_clnt_destroy(line);
    EXPECT_EQ(s_stop_lib(nullptr), 0);
    EXPECT_EQ(server.wait_exit(10), 0) << server.err();
    s_close_client_lib(nullptr);
}

// Half requests and 1,100 silent connections do not hold sigma: a normal
// client opens and closes pages at once beside them, and once they close
// none is left in CLOSE-WAIT.
TEST(SigmaServe, HalfRequestsAndManyIdleConnectionsDoNotHoldIt) {
    SigmaRoot r;
    ASSERT_TRUE(r.up());
    ASSERT_EQ(symlink(QX_SIGMA, (r.root + "/sigma/sigma").c_str()), 0);
    sim::Proc server = sim::start({r.root + "/sigma/sigma"}, r.env, r.root + "/sigma", "sigma");
    ASSERT_TRUE(sim::wait_for_tcp(r.base + 6, 10)) << server.err();
    sim::BadPeers half, idle;
    ASSERT_TRUE(half.open(r.base + 6, 50, 16));
    ASSERT_TRUE(idle.open(r.base + 6, 1100, 0));
    for (int i = 0; i < 200; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        s_openpage_rec rec{};
        ASSERT_EQ(s_openpage_lib(nullptr, 0x1a, 0, 1, 0, 0, &rec), 0) << i;
        ASSERT_EQ(s_closepage_lib(nullptr, rec.handle), 0) << i;
        // A server held by one of the others would keep this call for its 30-second
        // request limit; a loaded machine alone stays well below 3 s.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                  3.0);
    }
    half.close_all();
    idle.close_all();
    EXPECT_TRUE(sim::wait_for([&] { return sim::close_wait_on(r.base + 6) == 0; }, 10))
        << sim::close_wait_on(r.base + 6) << " sockets in CLOSE-WAIT";
    EXPECT_EQ(s_stop_lib(nullptr), 0);
    EXPECT_EQ(server.wait_exit(10), 0) << server.err();
    s_close_client_lib(nullptr);
}

} // namespace
