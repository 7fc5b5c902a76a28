// A client session against the running alpha (with lambda, nue and omega):
// log in, make a document, store and read pages whole and in blocks, get
// events; the page list seen by od; writes that fail; callers from another
// address; login ids in the procedure log.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "alpha_env.h"
#include "base/qxutil.h"
#include "datlib/dat_file.h"
#include "proto/alpha.h"
#include "server.h"
#include "stdenv/mvk_crypt.h"
#include "stdenv/srvreg.h"

namespace {

using alphatest::count_of;
using alphatest::with_tables;

std::string bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// a_put_page_i up to its page data, then a length far beyond the data
// that follows (none).
bool_t xdr_huge_page(XDR* xdrs, void*) {
    str10 user = "hans";
    int faxid = 1;
    short page = 1, code = 0;
    u_int length = 0xF0000000u;
    return xdr_str10(xdrs, user) && xdr_int(xdrs, &faxid) && xdr_short(xdrs, &page) &&
           xdr_short(xdrs, &code) && xdr_u_int(xdrs, &length);
}

// The most virtual memory a process has held, in kB.
long vm_peak(pid_t pid) {
    std::string status = sim::read_file("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmPeak:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 7));
}

class Client : public ::testing::Test {
  protected:
    alphatest::Installation inst;
    sim::Proc alpha;
    CLIENT* clnt = nullptr;

    void TearDown() override {
        if (clnt) {
            a_exit_1(nullptr, clnt);
            alpha.wait_exit(20);
            qx_clnt_destroy(clnt);
        }
        alpha.stop();
        inst.teardown();
    }
    std::string dir() const { return inst.root + "/alpha"; }
    std::string logbuch() const { return sim::read_file(dir() + "/logbuch"); }

    // lambda, nue and omega; the users hans ("geheim"), FAXADM ("adm") and
    // .winpr (none);
    // a send job 7 of hans in transmission and a cancelled one 8; then
    // alpha, under the command prefix (a resource limit) when one is given.
    void start(const std::vector<std::string>& prefix = {}) {
        ASSERT_TRUE(inst.start_all(true));
        ASSERT_EQ(
            with_tables(
                dir(),
                [] {
                    for (auto [u, pw] : {std::pair{"hans", "geheim"}, std::pair{"FAXADM", "adm"}}) {
                        a_user_rec r{};
                        strcpy(r.userid, u);
                        mvk_cryptpw(u, "alphahost", pw, r.password);
                        if (db_put_a_user_rec(&r) != 0) return false;
                    }
                    a_user_rec cleanup{};
                    strcpy(cleanup.userid, ".winpr");
                    if (db_put_a_user_rec(&cleanup) != 0) return false;
                    for (auto [id, err] : {std::pair{7, 2}, std::pair{8, 4}}) {
                        a_s_rec s{};
                        s.faxid = id;
                        strcpy(s.userid, "hans");
                        s.errstat = static_cast<short>(err);
                        // The line's deadline lies ahead: the dispatch pass
                        // would finish a job in transmission after it.
                        if (err == 2) s.nextzeit = static_cast<int>(jetzt() + 86400);
                        if (db_put_a_s_rec_init(&s) != 0) return false;
                    }
                    return true;
                }),
            0);
        std::vector<std::string> argv = prefix;
        argv.push_back(dir() + "/alpha");
        alpha = sim::start(argv, inst.env, dir(), "alpha");
        ASSERT_TRUE(sim::wait_for(
            [&] { return logbuch().find("registered at lambda") != std::string::npos; },
            alphatest::kStartSeconds))
            << alpha.err() << logbuch();
        clnt = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
        ASSERT_NE(clnt, nullptr);
    }

    int mk_dok(CLIENT* c, const char* user) {
        str10 u = "";
        my_strncpy(u, user, 10);
        int* r = a_mk_dok_1(u, c);
        return r ? *r : -1;
    }
    bool put_page(int faxid, int page, int code, const std::string& data, const char* user = "hans",
                  CLIENT* c = nullptr) {
        a_put_page_i in{};
        my_strncpy(in.userid, user, 10);
        in.faxid = faxid;
        in.page = static_cast<short>(page);
        in.pagecode = static_cast<short>(code);
        in.data.page_dat_len = static_cast<u_int>(data.size());
        in.data.page_dat_val = const_cast<char*>(data.data());
        bool_t* r = a_put_page_1(&in, c ? c : clnt);
        return r && *r;
    }
    bool put_block(int faxid, int page, int code, int pos, const std::string& data, int lng) {
        a_put_pageb_i in{};
        strcpy(in.userid, "hans");
        in.faxid = faxid;
        in.page = static_cast<short>(page);
        in.pagecode = static_cast<short>(code);
        in.pos = pos;
        in.lng = lng;
        in.data.page_dat_len = static_cast<u_int>(data.size());
        in.data.page_dat_val = const_cast<char*>(data.data());
        bool_t* r = a_put_pageb_1(&in, clnt);
        return r && *r;
    }
    std::string get_page(int faxid, int page, int code, int topf = 2) {
        a_get_page_i in{};
        strcpy(in.userid, "hans");
        in.topf = static_cast<short>(topf);
        in.faxid = faxid;
        in.page = static_cast<short>(page);
        in.pagecode = static_cast<short>(code);
        page_dat* r = a_get_page_1(&in, clnt);
        if (!r) return "<no answer>";
        std::string s(r->page_dat_val ? r->page_dat_val : "", r->page_dat_len);
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_page_dat), reinterpret_cast<char*>(r));
        return s;
    }
    // ok, length and data of one block read.
    std::tuple<bool, int, std::string> get_block(int faxid, int page, int code, int pos, int lng) {
        a_get_pageb_i in{};
        strcpy(in.userid, "hans");
        in.topf = 2;
        in.faxid = faxid;
        in.page = static_cast<short>(page);
        in.pagecode = static_cast<short>(code);
        in.pos = pos;
        in.lng = lng;
        a_get_pageb_o* r = a_get_pageb_1(&in, clnt);
        if (!r) return {false, -1, ""};
        std::string s(r->data.page_dat_val ? r->data.page_dat_val : "", r->data.page_dat_len);
        std::tuple<bool, int, std::string> out{r->ok != 0, r->lng, s};
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_pageb_o), reinterpret_cast<char*>(r));
        return out;
    }
    std::vector<int> inf(int faxid) {
        a_get_inf_i in{};
        strcpy(in.userid, "hans");
        in.topf = 2;
        in.faxid = faxid;
        a_get_inf_o* r = a_get_inf_1(&in, clnt);
        std::vector<int> out;
        if (r)
            for (int i = 0; i < r->count; i++)
                out.push_back(r->pageflags[i]);
        return out;
    }
    // The page list as the words od reads from the file.
    std::string od_words(int faxid) {
        char name[32];
        snprintf(name, sizeof name, "/p/%x.inf", faxid);
        return sim::run({"od", "-An", "-v", "-tx1", dir() + name}).second;
    }
    bool page_op(bool insert, int faxid, int page) {
        bool_t* r;
        if (insert) {
            a_ins_page_i in{};
            strcpy(in.userid, "hans");
            in.faxid = faxid;
            in.page = static_cast<short>(page);
            r = a_ins_page_1(&in, clnt);
        } else {
            a_del_page_i in{};
            strcpy(in.userid, "hans");
            in.faxid = faxid;
            in.page = static_cast<short>(page);
            r = a_del_page_1(&in, clnt);
        }
        return r && *r;
    }
    bool put_usrconf_remote(const char* user, const char* name, const char* content, CLIENT* c) {
        a_put_usrconf_i in{};
        my_strncpy(in.userid, user, 10);
        my_strncpy(in.name, name, 10);
        my_strncpy(in.content, content, 80);
        bool_t* r = a_put_usrconf_1(&in, c);
        return r && *r;
    }
    // hans's PINCODE entry as the caller is shown it.
    std::string pin(CLIENT* c) {
        a_usrconf_i in{};
        strcpy(in.userid, "hans");
        strcpy(in.name, "PINCODE");
        auto* r = a_get_usrconf_1(&in, c);
        return r ? std::string(r) : "<no answer>";
    }
    int login(CLIENT* c, const char* user, const char* pw) {
        a_login_i in{};
        my_strncpy(in.userid, user, 10);
        my_strncpy(in.password, pw, 20);
        a_login_o* r = a_login_1(&in, c);
        return r && r->retcode == 0 ? r->loginid : 0;
    }
};

// Blocks are not synced one by one, but every block answered is stored:
// a server killed after the last block of a document leaves its pages,
// their list and the row's page count in agreement for the next server.
TEST_F(Client, PagesInBlocksOutliveAKilledServer) {
    ASSERT_NO_FATAL_FAILURE(start());
    int doc = mk_dok(clnt, "hans");
    ASSERT_GT(doc, 0);
    std::string pages[] = {bytes(1488 * 2 + 7, 3), bytes(1488, 4), bytes(1488 * 3, 5)};
    for (int p = 0; p < 3; ++p)
        // The client library's blocks: a size that is a multiple of the
        // block ends with an empty block.
        for (size_t pos = 0; pos <= pages[p].size(); pos += 1488) {
            std::string block = pages[p].substr(pos, 1488);
            ASSERT_TRUE(put_block(doc, p + 1, 0, static_cast<int>(pos), block,
                                  static_cast<int>(block.size())))
                << p << " " << pos;
        }
    // page 2 again, in blocks from its start: replaced, the list unchanged
    pages[1] = bytes(100, 6);
    ASSERT_TRUE(put_block(doc, 2, 0, 0, pages[1], 100));
    kill(alpha.pid, SIGKILL);
    alpha.wait_exit(10);
    qx_clnt_destroy(clnt);
    clnt = nullptr;

    unlink((dir() + "/logbuch").c_str());
    alpha = sim::start({dir() + "/alpha"}, inst.env, dir(), "alpha2");
    ASSERT_TRUE(
        sim::wait_for([&] { return logbuch().find("registered at lambda") != std::string::npos; },
                      alphatest::kStartSeconds))
        << alpha.err() << logbuch();
    clnt = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
    ASSERT_NE(clnt, nullptr);
    EXPECT_EQ(inf(doc), (std::vector<int>{1, 1, 1}));
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(get_page(doc, p + 1, 0), pages[p]) << p;
    a_get_p_rec_i in{};
    strcpy(in.userid, "hans");
    in.faxid = doc;
    a_p_rec* rec = a_get_p_rec_1(&in, clnt);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->seiten, 3);
}

TEST_F(Client, BlocksSeeTheDocumentChangedByAnotherProcess) {
    ASSERT_NO_FATAL_FAILURE(start());
    int doc = mk_dok(clnt, "hans");
    ASSERT_GT(doc, 0);
    std::string block = bytes(1488, 8);
    ASSERT_TRUE(put_block(doc, 1, 0, 0, block, 1488));
    ASSERT_TRUE(put_block(doc, 1, 0, 1488, block, 1488));
    // The document's row changed by another process between two blocks:
    // the next block meets the row as it is now.
    auto owner = [&](const char* user) {
        return with_tables(dir(), [&] {
            s_long(PoolFd, "FAXID", 1, doc);
            if (ReadKey(PoolFd, 1, 0) != DAT_OK) return false;
            a_p_rec r{};
            db_get_a_p_rec(&r);
            strcpy(r.userid, user);
            return db_put_a_p_rec(&r) == 0;
        });
    };
    ASSERT_EQ(owner("grete"), 0);
    EXPECT_FALSE(put_block(doc, 1, 0, 2 * 1488, block, 1488));
    EXPECT_NE(logbuch().find("illegal user (hans instead of grete)"), std::string::npos);
    ASSERT_EQ(owner("hans"), 0);
    EXPECT_TRUE(put_block(doc, 1, 0, 2 * 1488, block, 1488));
    ASSERT_EQ(with_tables(dir(),
                          [&] {
                              s_long(PoolFd, "FAXID", 1, doc);
                              return DeleteKey(PoolFd) == 0;
                          }),
              0);
    EXPECT_FALSE(put_block(doc, 1, 0, 3 * 1488, block, 1488));
    char name[64];
    snprintf(name, sizeof name, "/p/%x.1a", doc);
    EXPECT_EQ(sim::read_file(dir() + name), block + block + block);
}

TEST_F(Client, PagesWholeAndInBlocksReadBackByteForByte) {
    ASSERT_NO_FATAL_FAILURE(start());
    int doc = mk_dok(clnt, "hans");
    ASSERT_GT(doc, 0);
    std::string page1 = bytes(5000, 1), page2 = bytes(1488 * 3 + 100, 2);
    EXPECT_TRUE(put_page(doc, 1, 0, page1));
    // The client library's block size; the last block is shorter.
    for (size_t pos = 0; pos < page2.size(); pos += 1488) {
        std::string block = page2.substr(pos, 1488);
        ASSERT_TRUE(
            put_block(doc, 2, 1, static_cast<int>(pos), block, static_cast<int>(block.size())));
    }
    EXPECT_EQ(get_page(doc, 1, 0), page1);
    auto [ok0, len0, data0] = get_block(doc, 2, 1, 0, 0);
    EXPECT_TRUE(ok0);
    EXPECT_EQ(len0, static_cast<int>(page2.size()));
    EXPECT_EQ(data0, "");
    auto [okall, lenall, all] = get_block(doc, 2, 1, 0, 2147483647);
    EXPECT_TRUE(okall);
    EXPECT_EQ(all, page2);
    std::string joined;
    for (int pos = 0; pos < len0; pos += 1488)
        joined += std::get<2>(get_block(doc, 2, 1, pos, 1488));
    EXPECT_EQ(joined, page2);
    EXPECT_EQ(inf(doc), (std::vector<int>{1, 2}));
    EXPECT_EQ(od_words(doc), " 00 00 00 01 00 00 00 02\n");

    // The user's scratch document (fax id 0) has a page list and no row.
    EXPECT_TRUE(put_page(0, 2, 4, "voice"));
    EXPECT_EQ(get_page(0, 2, 4, 1), "voice");
    EXPECT_EQ(sim::read_file(dir() + "/p/scratch/hans.2e"), "voice");
    EXPECT_EQ(inf(0), (std::vector<int>{0, 1 << 4}));

    // Page 5 of a 2-page document: pages 3 and 4 come empty.
    EXPECT_TRUE(put_page(doc, 5, 0, "five"));
    EXPECT_EQ(inf(doc), (std::vector<int>{1, 2, 0, 0, 1}));
    // Fax over telex text: the telex file goes.
    EXPECT_TRUE(put_page(doc, 3, 6, "telex text"));
    EXPECT_EQ(inf(doc)[2], 1 << 6);
    EXPECT_TRUE(put_page(doc, 3, 0, "fax"));
    EXPECT_EQ(inf(doc)[2], 1);
    char telex[64];
    snprintf(telex, sizeof telex, "/p/%x.3g", doc);
    EXPECT_NE(access((dir() + telex).c_str(), F_OK), 0);

    // Insert at 3 moves pages 3..5 up; deleting page 1 moves all down.
    EXPECT_TRUE(page_op(true, doc, 3));
    EXPECT_EQ(inf(doc), (std::vector<int>{1, 2, 0, 1, 0, 1}));
    EXPECT_EQ(get_page(doc, 4, 0), "fax");
    EXPECT_EQ(get_page(doc, 6, 0), "five");
    EXPECT_TRUE(page_op(false, doc, 1));
    EXPECT_EQ(inf(doc), (std::vector<int>{2, 0, 1, 0, 1}));
    EXPECT_EQ(std::get<2>(get_block(doc, 1, 1, 0, 2147483647)), page2);
    EXPECT_FALSE(page_op(false, doc, 6));

    // Bad input: nothing is written.
    std::string before = od_words(doc);
    struct Bad {
        const char* what;
        std::function<bool()> call;
    } bad[] = {
        {"page 0", [&] { return put_page(doc, 0, 0, "x"); }},
        {"page 1001", [&] { return put_page(doc, 1001, 0, "x"); }},
        {"content type 17", [&] { return put_page(doc, 1, 17, "x"); }},
        {"negative offset", [&] { return put_block(doc, 1, 0, -1, "x", 1); }},
        {"length beyond the data", [&] { return put_block(doc, 1, 0, 0, "x", 5); }},
        {"block beyond the end", [&] { return put_block(doc, 1, 1, 100000, "x", 1); }},
        {"user with a path", [&] { return put_page(0, 1, 0, "x", "../x"); }},
        {"another user's document", [&] { return put_page(doc, 1, 0, "x", "FAXADMX"); }},
    };
    for (const Bad& b : bad)
        EXPECT_FALSE(b.call()) << b.what;
    EXPECT_EQ(od_words(doc), before);
    EXPECT_EQ(std::get<2>(get_block(doc, 1, 1, 0, 2147483647)), page2);

    // A job in transmission is not deleted; a cancelled one is.
    a_del_dok_i del{};
    strcpy(del.userid, "hans");
    del.topf = 0;
    del.faxid = 7;
    del.delentry = true;
    EXPECT_FALSE(*a_del_dok_1(&del, clnt));
    EXPECT_NE(logbuch().find("transmission, delete rejected"), std::string::npos);
    del.faxid = 8;
    EXPECT_TRUE(*a_del_dok_1(&del, clnt));
    // Copy into a new document, then delete the original with its row.
    int copy = mk_dok(clnt, "hans");
    a_cp_dok_i cp{};
    strcpy(cp.userid, "hans");
    cp.topf = 2;
    cp.faxid = doc;
    cp.destfaxid = copy;
    EXPECT_TRUE(*a_cp_dok_1(&cp, clnt));
    EXPECT_EQ(inf(copy), inf(doc));
    // A copy whose page list cannot be written, a deletion whose page file
    // cannot be removed: both answer false.
    int blocked = mk_dok(clnt, "hans");
    char name[64];
    snprintf(name, sizeof name, "/p/%x.inf", blocked);
    ASSERT_EQ(mkdir((dir() + name).c_str(), 0755), 0);
    cp.destfaxid = blocked;
    EXPECT_FALSE(*a_cp_dok_1(&cp, clnt));
    snprintf(name, sizeof name, "/p/%x.1b", copy);
    std::string stuck = dir() + name;
    ASSERT_EQ(unlink(stuck.c_str()), 0);
    ASSERT_EQ(mkdir(stuck.c_str(), 0755), 0);
    alphatest::write_file(stuck + "/keep", "x");
    del.topf = 2;
    del.faxid = copy;
    del.delentry = false;
    EXPECT_FALSE(*a_del_dok_1(&del, clnt));
    sim::remove_tree(stuck);
    EXPECT_TRUE(*a_del_dok_1(&del, clnt));
    EXPECT_TRUE(inf(copy).empty());
    cp.destfaxid = copy;
    EXPECT_TRUE(*a_cp_dok_1(&cp, clnt));
    // One page copied beyond the destination's end extends it.
    a_cp_page_i one{};
    strcpy(one.userid, "hans");
    one.topf = 2;
    one.faxid = doc;
    one.page = 5;
    one.destfaxid = copy;
    one.destpage = 7;
    EXPECT_TRUE(*a_cp_page_1(&one, clnt));
    EXPECT_EQ(inf(copy), (std::vector<int>{2, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(get_page(copy, 7, 0), "five");
    del.delentry = true;
    del.topf = 2;
    del.faxid = doc;
    EXPECT_TRUE(*a_del_dok_1(&del, clnt));
    EXPECT_TRUE(inf(doc).empty());
    EXPECT_EQ(get_page(copy, 5, 0), "five");
}

TEST_F(Client, AFailedWriteLeavesTheOldPageAndList) {
    // Files of alpha may not grow beyond 256 KiB.
    ASSERT_NO_FATAL_FAILURE(start({"/usr/bin/prlimit", "--fsize=262144"}));
    int doc = mk_dok(clnt, "hans");
    ASSERT_GT(doc, 0);
    std::string small = bytes(1000, 3);
    ASSERT_TRUE(put_page(doc, 1, 0, small));
    std::string list = od_words(doc);
    EXPECT_FALSE(put_page(doc, 1, 0, bytes(400000, 4)));
    EXPECT_FALSE(put_page(doc, 2, 0, bytes(400000, 5)));
    EXPECT_EQ(get_page(doc, 1, 0), small);
    EXPECT_EQ(od_words(doc), list);
    EXPECT_EQ(inf(doc), (std::vector<int>{1}));
    EXPECT_TRUE(alpha.running());
}

TEST_F(Client, AHugeClaimedPageIsRefusedBeforeAnythingIsAllocated) {
    ASSERT_NO_FATAL_FAILURE(start());
    long before = vm_peak(alpha.pid);
    ASSERT_GT(before, 0);
    timeval wait{20, 0};
    EXPECT_EQ(clnt_call(clnt, 4, reinterpret_cast<xdrproc_t>(xdr_huge_page), nullptr,
                        reinterpret_cast<xdrproc_t>(xdr_empty), nullptr, wait),
              RPC_CANTDECODEARGS);
    // Far less than the 3.75 GB claimed.
    EXPECT_LT(vm_peak(alpha.pid) - before, 256 * 1024);
    EXPECT_GT(mk_dok(clnt, "hans"), 0);
}

TEST_F(Client, LoginIdsAreLoggedAsTheirChecksumAndNewUsersNeedTheAdministrator) {
    ASSERT_NO_FATAL_FAILURE(start());
    int id = login(clnt, "hans", "geheim");
    ASSERT_NE(id, 0);
    // The checksum as zlib computes it, of the id's bytes in little-endian
    // order, as a signed number.
    std::string crc = sim::run({"python3", "-c",
                                "import sys,zlib,struct;"
                                "v=zlib.crc32(struct.pack('<I',int(sys.argv[1])&0xffffffff));"
                                "print(v-(1<<32) if v>=1<<31 else v)",
                                std::to_string(id)})
                          .second;
    crc.erase(crc.find_last_not_of("\n") + 1);
    ASSERT_FALSE(crc.empty());
    std::string log = logbuch();
    EXPECT_NE(log.find("a_login (hans) : " + crc + ", ok"), std::string::npos) << log;
    EXPECT_EQ(log.find(std::to_string(id)), std::string::npos);
    EXPECT_EQ(log.find(std::to_string(static_cast<unsigned>(id))), std::string::npos);

    // A user omega knows for this host gets a row without a password.
    CLIENT* o = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
    ASSERT_NE(o, nullptr);
    o_user ou{};
    strcpy(ou.alphaid, "alphahost");
    strcpy(ou.userid, "neu");
    ASSERT_TRUE(*o_put_user_1(&ou, o));
    o_cha_admpw_i adm{};
    strcpy(adm.newpw, "admin");
    ASSERT_EQ(*o_cha_admpw_1(&adm, o), 0);
    qx_clnt_destroy(o);
    a_user_rec nu{};
    strcpy(nu.userid, "neu");
    strcpy(nu.password, "chosen");
    nu.allow = -1;
    EXPECT_TRUE(*a_put_user_1(&nu, clnt));
    strcpy(nu.userid, "stranger");
    EXPECT_FALSE(*a_put_user_1(&nu, clnt));
    EXPECT_EQ(login(clnt, "neu", ""), 0);
    EXPECT_EQ(login(clnt, "neu", "chosen"), 0);
    a_cha_pw_i pw{};
    strcpy(pw.userid, "neu");
    pw.adminpw = true;
    strcpy(pw.oldpw, "wrong");
    strcpy(pw.newpw, "first");
    EXPECT_EQ(*a_cha_pw_1(&pw, clnt), 8);
    strcpy(pw.oldpw, "admin");
    EXPECT_EQ(*a_cha_pw_1(&pw, clnt), 0);
    EXPECT_NE(login(clnt, "neu", "first"), 0);
    // The user changes it with the old one.
    pw.adminpw = false;
    strcpy(pw.oldpw, "first");
    strcpy(pw.newpw, "second");
    EXPECT_EQ(*a_cha_pw_1(&pw, clnt), 0);
    a_mult_login_i m{};
    strcpy(m.userid, "neu");
    strcpy(m.password, "second");
    EXPECT_EQ(a_mult_login_1(&m, clnt)->retcode, 0);
    EXPECT_EQ(log.find("first"), std::string::npos);
}

// Events through the real server: a subscriber on the loopback hears of its
// new document within the dispatch cycle's wait.
TEST_F(Client, EventsArriveAsDatagramsAndOnlyForTheCallersOwnAddress) {
    ASSERT_NO_FATAL_FAILURE(start());
    int id = login(clnt, "hans", "geheim");
    ASSERT_NE(id, 0);
    int fd = -1;
    a_subscribe_i s = alphatest::loopback_subscription(id, &fd);
    ASSERT_GE(fd, 0);
    s.trigger.kind = 1;
    s.trigger.a_trigger_u.topf_change.topf = 2;
    EXPECT_EQ(*a_subscribe_1(&s, clnt), 0);
    // Another host's address is not the caller's.
    a_subscribe_i far = s;
    far.ipaddr = static_cast<int>(0x0A090807);
    EXPECT_EQ(*a_subscribe_1(&far, clnt), 24);
    int doc = mk_dok(clnt, "hans");
    ASSERT_GT(doc, 0);
    unsigned char buf[1024];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    ASSERT_EQ(n, 16);
    auto unit = [&](int i) {
        return static_cast<int32_t>(uint32_t{buf[4 * i]} << 24 | uint32_t{buf[4 * i + 1]} << 16 |
                                    uint32_t{buf[4 * i + 2]} << 8 | buf[4 * i + 3]);
    };
    EXPECT_EQ(unit(0), 1);   // tray change
    EXPECT_EQ(unit(1), 2);   // pool
    EXPECT_EQ(unit(2), doc); // the document
    EXPECT_EQ(unit(3), 1);   // added
    close(fd);
}

TEST_F(Client, CallersFromAnotherAddressActOnlyForTheirOwnLogin) {
    std::string outside = sim::outside_address();
    if (outside.empty()) GTEST_SKIP() << "no address besides the loopback";
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(put_usrconf_remote("hans", "PINCODE", "4711", clnt), true);
    CLIENT* far = qx_clnt_create(outside.c_str(), ALPHA_PROG_BASE, 1);
    ASSERT_NE(far, nullptr);
    // Without a login nobody is served; the start's clean-up logs in without
    // a password only from this host.
    EXPECT_EQ(mk_dok(far, "hans"), 0);
    EXPECT_EQ(login(far, ".winpr", ""), 0);
    EXPECT_NE(login(clnt, ".winpr", ""), 0);
    EXPECT_EQ(pin(far), "");
    EXPECT_NE(login(far, "hans", "geheim"), 0);
    int doc = mk_dok(far, "hans");
    EXPECT_GT(doc, 0);
    EXPECT_TRUE(put_page(doc, 1, 0, "page", "hans", far));
    EXPECT_EQ(pin(far), "4711");
    // Not for another user, nor as the administrator.
    EXPECT_EQ(mk_dok(far, "FAXADM"), 0);
    EXPECT_FALSE(put_usrconf_remote("FAXADM", "DEBUGLEVEL", "20", far));
    a_put_sig_i sig{};
    strcpy(sig.userid, "FAXADM");
    EXPECT_FALSE(*a_put_sig_1(&sig, far));
    // A subscription from there may not name the loopback.
    a_subscribe_i s{};
    s.loginid = login(clnt, "FAXADM", "adm");
    s.ipaddr = static_cast<int>(INADDR_LOOPBACK);
    s.port = 9;
    s.notify = 1;
    s.trigger.kind = 4;
    EXPECT_EQ(*a_subscribe_1(&s, far), 24);
    qx_clnt_destroy(far);
    std::string log = logbuch();
    EXPECT_NE(log.find("a_mk_dok (FAXADM) : caller " + outside + " not allowed"), std::string::npos)
        << log;
    EXPECT_NE(sim::read_file(inst.root + "/records").find("alpha: a_put_sig for FAXADM refused"),
              std::string::npos);
}

} // namespace
