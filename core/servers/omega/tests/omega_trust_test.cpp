// omega called from an untrusted host (a network namespace of the test's
// own): the admin password and its hash, the slow-down of wrong passwords,
// and a name server that does not answer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "clients/omega_client.h"
#include "omega_fixture.h"
#include "proto/omega.h"
#include "sim/netns.h"
#include "sim/tmpfs.h"
#include "sim/simproc.h"
#include "stdenv/mvk_crypt.h"

namespace {

using namespace omega_test;

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Every configuration entry a caller can list, names and contents.
std::string all_listed(CLIENT* c) {
    std::string out;
    for (bool protect : {false, true}) {
        o_get_config_ll_i q{};
        q.vers = 1;
        q.o_get_config_ll_i_u.v1.anz = 1000;
        q.o_get_config_ll_i_u.v1.protect = protect;
        o_get_config_ll_o* r = o_get_config_ll_1(&q, c);
        if (r == nullptr) return "<no answer>";
        for (o_config_ll* l = r->list; l; l = l->next)
            out += std::string(l->rec.name) + "=" + l->rec.value + ";";
    }
    o_get_config_ll_i v0{};
    v0.vers = 0;
    strcpy(v0.o_get_config_ll_i_u.v0.basename, "_admp");
    v0.o_get_config_ll_i_u.v0.anz = 10;
    v0.o_get_config_ll_i_u.v0.skipempty = TRUE;
    o_get_config_ll_o* r = o_get_config_ll_1(&v0, c);
    for (o_config_ll* l = r ? r->list : nullptr; l; l = l->next)
        out += std::string(l->rec.name) + "=" + l->rec.value + ";";
    char name[11] = "_admpw";
    char* v = o_get_config_1(name, c);
    out += std::string("get=") + (v ? v : "<no answer>");
    return out;
}

TEST_F(Omega, AdminPasswordFromAnUntrustedHost) {
    sim::NetNs far(base, 0);
    if (!far.ok) GTEST_SKIP() << "no network namespace (needs root and ip netns)";
    ASSERT_NO_FATAL_FAILURE(start_omega());
    std::string host = far.host_ip;
    auto from_far = [&](auto call) {
        return far.in([&] {
            CLIENT* c = qx_clnt_create(host.c_str(), OMEGA_PROG_BASE, 1);
            if (c == nullptr) return std::string("<no client>");
            std::string out = call(c);
            qx_clnt_destroy(c);
            return out;
        });
    };
    auto change = [](CLIENT* c, const char* old_pw, const char* new_pw) {
        o_cha_admpw_i q{};
        strcpy(q.oldpw, old_pw);
        strcpy(q.newpw, new_pw);
        int* r = o_cha_admpw_1(&q, c);
        return r ? std::to_string(*r) : std::string("<no answer>");
    };
    auto check = [](CLIENT* c, const char* pw) {
        char text[21];
        strcpy(text, pw);
        int* r = o_check_admpw_1(text, c);
        return r ? std::to_string(*r) : std::string("<no answer>");
    };

    // A fresh installation: the first password is not set from outside,
    // also not after a first check with the empty password.
    EXPECT_EQ(from_far([&](CLIENT* c) { return check(c, ""); }), "0");
    EXPECT_EQ(from_far([&](CLIENT* c) { return change(c, "", "mine"); }), "8");
    EXPECT_EQ(check(clnt, ""), "0");
    EXPECT_EQ(from_far([&](CLIENT* c) { return change(c, "", "mine"); }), "8");
    EXPECT_EQ(from_far([&](CLIENT* c) { return check(c, "mine"); }), "8");
    EXPECT_NE(sim::read_file(dir + "/logbuch").find("o_cha_admpw : caller " + far.ns_ip +
                                                    " not allowed"),
              std::string::npos);
    // From this host it is.
    EXPECT_EQ(change(clnt, "", "secret"), "0");
    EXPECT_EQ(check(clnt, "secret"), "0");

    // No listing or read shows the hash, to anyone.
    char hash[12];
    setenv("LOCALHOSTNAME", "omegahost", 1);
    mvk_cryptpw(mvk_key_word(), "omegahost", "secret", hash);
    std::string seen_far = from_far(all_listed);
    std::string seen_here = all_listed(clnt);
    for (const std::string& seen : {seen_far, seen_here}) {
        EXPECT_EQ(seen.find(hash), std::string::npos) << seen;
        EXPECT_EQ(seen.find("_admpw"), std::string::npos) << seen;
    }

    // Wrong guesses from far away: after five in a minute even the right
    // password fails for that caller, and only for that caller.
    std::string guesses = from_far([&](CLIENT* c) {
        std::string out;
        for (const char* g : {"a", "b", "c", "d", "e"})
            out += check(c, g) + ",";
        out += check(c, "secret") + "," + change(c, "secret", "taken");
        return out;
    });
    EXPECT_EQ(guesses, "8,8,8,8,8,8,8");
    EXPECT_EQ(check(clnt, "secret"), "0");
    EXPECT_TRUE(sim::wait_for(
        [&] {
            return sim::read_file(root + "/records")
                       .find("|3|") != std::string::npos &&
                   sim::read_file(root + "/records")
                       .find("o_check_admpw : wrong password from " + far.ns_ip) !=
                       std::string::npos;
        },
        5))
        << sim::read_file(root + "/records");
}

// omega in a namespace of its own whose resolv.conf names a server that
// takes the questions and never answers: a refused call answers at once,
// and a loopback client is served meanwhile.
TEST_F(Omega, DeadNameServerHoldsNobody) {
    sim::NetNs ns(base, 1);
    if (!ns.ok) GTEST_SKIP() << "no network namespace (needs root and ip netns)";
    std::string etc = "/etc/netns/" + ns.name;
    mkdir("/etc/netns", 0755);
    mkdir(etc.c_str(), 0755);
    write_file(etc + "/resolv.conf",
               "nameserver " + ns.host_ip + "\noptions timeout:5 attempts:2\n");
    struct Remove {
        std::string etc;
        ~Remove() {
            unlink((etc + "/resolv.conf").c_str());
            rmdir(etc.c_str());
        }
    } remove_etc{etc};
    // The dead name server: it takes the datagrams and keeps silent.
    int dns = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    inet_pton(AF_INET, ns.host_ip.c_str(), &at.sin_addr);
    ASSERT_EQ(bind(dns, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);

    sim::Proc inner_lambda =
        sim::start({"/usr/sbin/ip", "netns", "exec", ns.name, QX_TESTLAMBDA, root + "/records.ns"}, env,
                   root, "testlambda.ns");
    std::string ns_ip = ns.ns_ip;
    int port = base + 5;
    ASSERT_TRUE(sim::wait_for([&] { return inner_lambda.running() &&
                                            ns.in([&] { return std::string(sim::tcp_answers(base + 3) ? "y" : "n"); }) == "y"; },
                              10));
    sim::Proc inner = sim::start({"/usr/sbin/ip", "netns", "exec", ns.name, dir + "/omega"}, env, dir,
                                 "omega.ns");
    ASSERT_TRUE(sim::wait_for(
        [&] { return ns.in([&] { return std::string(sim::tcp_answers(port) ? "y" : "n"); }) == "y"; },
        20))
        << inner.err();
    // A document server known only by name: its name goes to the dead server.
    std::string put = ns.in([] {
        CLIENT* c = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
        if (!c) return std::string("<no client>");
        o_alpha a{};
        strcpy(a.alphaid, "alphahost.qxtest");
        bool_t* r = o_put_alpha_1(&a, c);
        qx_clnt_destroy(c);
        return std::string(r && *r ? "ok" : "not ok");
    });
    ASSERT_EQ(put, "ok");

    // Callers from this host are untrusted there: refused, and at once.
    std::thread refusals([&] {
        CLIENT* c = qx_clnt_create(ns_ip.c_str(), OMEGA_PROG_BASE, 1);
        ASSERT_NE(c, nullptr);
        for (int i = 0; i < 3; i++) {
            auto t = std::chrono::steady_clock::now();
            o_config cfg{};
            strcpy(cfg.name, "KEY");
            bool_t* r = o_put_config_1(&cfg, c);
            ASSERT_NE(r, nullptr);
            EXPECT_FALSE(*r);
            EXPECT_LT(seconds_since(t), 4.0) << "refusal " << i;
        }
        qx_clnt_destroy(c);
    });
    std::string served = ns.in([] {
        CLIENT* c = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
        if (!c) return std::string("<no client>");
        std::string out;
        for (int i = 0; i < 3; i++) {
            auto t = std::chrono::steady_clock::now();
            char key[11] = "KEY";
            char* v = o_get_config_1(key, c);
            out += v != nullptr && seconds_since(t) < 4.0 ? "y" : "n";
        }
        qx_clnt_destroy(c);
        return out;
    });
    refusals.join();
    EXPECT_EQ(served, "yyy");
    inner.stop();
    inner_lambda.stop();
    close(dns);
}

} // namespace

namespace {

// Overwrites `length` bytes at `offset` of a file with 0xA5.
void scribble(const std::string& path, long offset, long length) {
    FILE* f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr) << path;
    fseek(f, offset, SEEK_SET);
    for (long i = 0; i < length; i++)
        fputc(0xA5, f);
    fclose(f);
}

} // namespace

// A table copied over another, and a table whose storage is damaged: omega
// does not start, names the table and the check to run.
TEST_F(Omega, DamagedOrForeignTableStopsTheStart) {
    ASSERT_NO_FATAL_FAILURE(start_omega());
    for (int i = 0; i < 400; i++) {
        o_config c{};
        snprintf(c.name, sizeof c.name, "K%d", i);
        memset(c.value, 'v', 70);
        ASSERT_TRUE(*o_put_config_1(&c, clnt));
    }
    stop_omega();
    std::string db = dir + "/db/";
    std::string saved = root + "/saved";
    ASSERT_EQ(sim::run({"cp", "-a", db, saved}).first, 0);

    struct Case {
        const char* table;
        std::function<void()> harm;
    };
    for (const Case& c :
         {Case{"ALPHA", [&] { copy_file(db + "PRINTER.dat", db + "ALPHA.dat"); }},
          Case{"CONFIG", [&] { scribble(db + "CONFIG.dat", 2 * 4096, 40000); }},
          // Sound storage, but the key index lost most of its entries: a
          // listing would show 4 of the 400 entries without a word.
          Case{"CONFIG", [&] {
                   std::string py = "import sqlite3,sys\n"
                                    "c=sqlite3.connect(sys.argv[1])\n"
                                    "c.execute('DELETE FROM ix1 WHERE r IN "
                                    "(SELECT r FROM ix1 LIMIT 396)')\n"
                                    "c.commit()\n";
                   auto [rc, out] = sim::run({"python3", "-c", py, db + "CONFIG.dat"});
                   ASSERT_EQ(rc, 0) << out;
               }}}) {
        sim::run({"rm", "-rf", db});
        ASSERT_EQ(sim::run({"cp", "-a", saved, db}).first, 0);
        c.harm();
        sim::Proc p = sim::start({dir + "/omega"}, env, dir, "harmed");
        EXPECT_EQ(p.wait_exit(20), 1) << c.table << p.err();
        std::string named = std::string("table ") + c.table + " is damaged or not omega's";
        EXPECT_NE(p.err().find(named), std::string::npos) << p.err();
        EXPECT_NE(p.err().find(std::string("etc/dcheck -b omega/db/") + c.table),
                  std::string::npos)
            << p.err();
        EXPECT_FALSE(sim::tcp_answers(base + 5));
    }
    // Whole again, omega starts.
    sim::run({"rm", "-rf", db});
    ASSERT_EQ(sim::run({"cp", "-a", saved, db}).first, 0);
    qx_clnt_destroy(clnt);
    clnt = nullptr;
    ASSERT_NO_FATAL_FAILURE(start_omega());
    char key[11] = "K7";
    char* v = o_get_config_1(key, clnt);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v), std::string(70, 'v'));
}

// omega's tables on a small file system that fills up during writes: the
// write that finds it full answers false and omega goes on serving; what
// was answered true is there after a restart, and the check finds the
// tables clean.
TEST_F(Omega, FullDiskIsAnsweredAsFailure) {
    std::string db = dir + "/db";
    mkdir(db.c_str(), 0755);
    sim::Tmpfs small(db, "8m");
    if (!small.ok) GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
    ASSERT_NO_FATAL_FAILURE(start_omega());
    if (HasFatalFailure()) return;
    // Leave a little room only.
    std::string filler = db + "/filler";
    small.fill(filler, "160k");
    std::vector<std::string> stored;
    bool refused = false;
    for (int i = 0; i < 20000 && !refused; i++) {
        o_config c{};
        snprintf(c.name, sizeof c.name, "F%d", i);
        memset(c.value, 'a' + i % 26, 70);
        bool_t* r = o_put_config_1(&c, clnt);
        ASSERT_NE(r, nullptr) << "omega ended at write " << i << omega.err();
        if (*r)
            stored.push_back(c.name);
        else
            refused = true;
    }
    ASSERT_TRUE(refused) << "the file system never filled";
    ASSERT_FALSE(stored.empty());
    // Reads are still served, and a delete that finds no room answers too.
    char first[11];
    strcpy(first, stored.front().c_str());
    char* v = o_get_config_1(first, clnt);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(strlen(v), 70u);
    o_get_config_ll_i all{};
    all.vers = 1;
    all.o_get_config_ll_i_u.v1.anz = 5;
    o_get_config_ll_o* listed = o_get_config_ll_1(&all, clnt);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->count, 5);
    EXPECT_TRUE(omega.running());
    EXPECT_NE(logbuch().find("write of CONFIG : no space left"), std::string::npos);
    EXPECT_TRUE(sim::wait_for(
        [&] {
            return sim::read_file(root + "/records").find("omega: write of CONFIG : no space left") !=
                   std::string::npos;
        },
        5));

    unlink(filler.c_str());
    stop_omega();
    qx_clnt_destroy(clnt);
    clnt = nullptr;
    ASSERT_NO_FATAL_FAILURE(start_omega());
    for (const std::string& name : stored) {
        char key[11];
        strcpy(key, name.c_str());
        char* got = o_get_config_1(key, clnt);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(strlen(got), 70u) << name << " was answered true and is gone";
    }
    stop_omega();
    auto check = sim::run({QX_DCHECK, db + "/CONFIG"});
    EXPECT_EQ(check.first, 0) << check.second;
}
