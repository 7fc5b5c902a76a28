// pagebuild against the running alpha (with lambda's test double, nue and
// omega): pool documents, their pages and overlays, attachments, the user
// rule, and the send jobs for destinations and receiver groups.
#include <cstdlib>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "alpha_env.h"
#include "base/qxutil.h"
#include "bitmap/bitmap.h"
#include "bitmap/bm_barcode.h"
#include "proto/alpha.h"
#include "pb_stream.h"
#include "server.h"
#include "stdenv/mvk_crypt.h"
#include "textdb_maker.h"

namespace {

using pbtest::bitmap_block;
using pbtest::doc_end;
const std::string page_end = "RESOLUTION=1\n" + pbtest::page_end;

// The program under test: PAGEBUILD_PROGRAM names another build of it (the
// one under ThreadSanitizer).
std::string pagebuild_program() {
    const char* p = getenv("PAGEBUILD_PROGRAM");
    return p && *p ? p : PAGEBUILD;
}

class PageBuildAlpha : public ::testing::Test {
  protected:
    alphatest::Installation inst;
    sim::Proc alpha;
    CLIENT* clnt = nullptr;
    std::string work;

    void SetUp() override {
        ASSERT_TRUE(inst.start_all(true));
        ASSERT_EQ(alphatest::with_tables(inst.root + "/alpha",
                                         [] {
                                             a_user_rec r{};
                                             strcpy(r.userid, "hans");
                                             r.prio = 50;
                                             mvk_cryptpw("hans", "alphahost", "geheim", r.password);
                                             return db_put_a_user_rec(&r) == 0;
                                         }),
                  0);
        // omega's row of hans on this host: alpha takes his maximum priority
        // from it when a job is submitted; the full scale keeps the job's own.
        ASSERT_TRUE(inst.put_o_user("alphahost", "hans", 32767));
        ASSERT_TRUE(inst.start_alpha(alpha, &clnt)) << alpha.err();
        work = inst.root + "/work";
        mkdir(work.c_str(), 0755);
    }
    void TearDown() override {
        alphatest::Installation::end_alpha(alpha, clnt);
        inst.teardown();
    }

    int pagebuild(const std::string& stream, const std::string& env = "") {
        std::ofstream(work + "/stream", std::ios::binary) << stream;
        unlink((work + "/status").c_str());
        std::string cmd = "cd " + work + " && env " + env + " SETUSER=hans FAXSTATUSFILE=" + work +
                          "/status LOGFILENAME=" + work + "/conv.log " + pagebuild_program() +
                          " < stream > out.txt 2> err.txt";
        int rc = system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    std::string err() { return sim::read_file(work + "/err.txt"); }
    std::string convlog() { return sim::read_file(work + "/conv.log"); }
    long poolid() {
        std::string l = convlog();
        size_t at = l.find("POOLID ");
        return at == std::string::npos ? 0 : std::stol(l.substr(at + 7));
    }
    int pages(long doc) {
        a_get_inf_i in{};
        strcpy(in.userid, "hans");
        in.topf = 2;
        in.faxid = static_cast<int>(doc);
        a_get_inf_o* o = a_get_inf_1(&in, clnt);
        return o ? o->count : -1;
    }
    Bitmap* page(long doc, int n) {
        a_get_page_i g{};
        strcpy(g.userid, "hans");
        g.topf = 2;
        g.faxid = static_cast<int>(doc);
        g.page = static_cast<short>(n);
        g.pagecode = 0;
        page_dat* d = a_get_page_1(&g, clnt);
        return d ? pbtest::stored_bitmap(d->page_dat_val, d->page_dat_len) : nullptr;
    }
    std::vector<long> sendids() {
        std::vector<long> ids;
        std::string l = convlog();
        for (size_t at = l.find("SENDID "); at != std::string::npos; at = l.find("SENDID ", at + 1))
            ids.push_back(std::stol(l.substr(at + 7)));
        return ids;
    }
    // The pool document's journal.
    std::string journal_of(long doc) {
        a_get_log_i lg{};
        strcpy(lg.userid, "hans");
        lg.topf = 2;
        lg.faxid = static_cast<int>(doc);
        page_dat* log = a_get_log_1(&lg, clnt);
        return log ? std::string(log->page_dat_val, log->page_dat_len) : "";
    }
    a_s_rec job(long id) {
        a_get_s_rec_i in{};
        strcpy(in.userid, "hans");
        in.faxid = static_cast<int>(id);
        a_s_rec* r = a_get_s_rec_1(&in, clnt);
        return r ? *r : a_s_rec{};
    }
};

TEST_F(PageBuildAlpha, PagesCentredCutAndSpecialBarcodeWithoutDestination) {
    std::string s = "USERNAME=mallory\nCOMMENT=Two pages\n" + bitmap_block(1700, 300, {{0, 0}}) +
                    "SPECIAL_BARCODE=123\nSPECIAL_BARCODE_AT=100 200\n" + page_end +
                    bitmap_block(2000, 30, {{1727, 0}, {1999, 1}}) + page_end + doc_end +
                    "TERMINATE=1\n";
    ASSERT_EQ(pagebuild(s), 0) << err();
    EXPECT_EQ(access((work + "/status").c_str(), F_OK), 0);
    long doc = poolid();
    ASSERT_GT(doc, 0) << convlog() << err();
    EXPECT_EQ(pages(doc), 2); // no destination: the document stays in the pool
    Bitmap* p1 = page(doc, 1);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->width, 1728);
    EXPECT_TRUE(bm_GetPixel(p1, 14, 0));
    EXPECT_FALSE(bm_GetPixel(p1, 13, 0));
    // the barcode of "123" in place: its first bar at (100, 200), 304 pixels of bars
    Bitmap* code = bm_CreateBarcodeBitmapFromString("123", "");
    ASSERT_NE(code, nullptr);
    for (int x = 0; x < 304; ++x)
        ASSERT_EQ(bm_GetPixel(p1, 100 + x, 200) != 0, bm_GetPixel(code, x, 0) != 0) << x;
    bm_DeleteBitmap(code);
    Bitmap* p2 = page(doc, 2);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(p2->width, 1728);
    EXPECT_TRUE(bm_GetPixel(p2, 1727, 0));
    bm_DeleteBitmap(p1);
    bm_DeleteBitmap(p2);
    // the stream's user was not believed: the document is hans's
    a_get_p_rec_i in{};
    strcpy(in.userid, "hans");
    in.faxid = static_cast<int>(doc);
    a_p_rec* rec = a_get_p_rec_1(&in, clnt);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->faxid, doc);
    EXPECT_STREQ(rec->userid, "hans");
    EXPECT_STREQ(rec->comment, "Two pages");
    // the journal of the document
    std::string journal = journal_of(doc);
    EXPECT_NE(journal.find("$ps.document_created: $f:=" + std::to_string(doc) + " $u:=hans"),
              std::string::npos)
        << journal;
    EXPECT_NE(journal.find("$ps.document_completed:"), std::string::npos) << journal;
    // the log line of severity 2 reached lambda
    EXPECT_TRUE(sim::wait_for(
        [&] {
            return sim::read_file(inst.root + "/records").find("$ps.user_ignored: mallory") !=
                   std::string::npos;
        },
        10))
        << sim::read_file(inst.root + "/records");
}

TEST_F(PageBuildAlpha, AttachedDocumentFollowsItsPage) {
    std::string three;
    for (int i = 0; i < 3; ++i)
        three += bitmap_block(1728, 10, {{i, 0}}) + page_end;
    ASSERT_EQ(pagebuild(three + doc_end + "TERMINATE=1\n"), 0) << err();
    long attached = poolid();
    ASSERT_GT(attached, 0);
    std::string four;
    for (int i = 0; i < 4; ++i)
        four += bitmap_block(1728, 10, {{100 + i, 0}}) +
                (i == 1 ? "ATTACH_DOC=" + std::to_string(attached) + "\n" : "") + page_end;
    ASSERT_EQ(pagebuild(four + doc_end + "TERMINATE=1\n"), 0) << err();
    long doc = poolid();
    ASSERT_NE(doc, attached);
    ASSERT_EQ(pages(doc), 7);
    // pages 3 to 5 are the attached ones; the job's third page is page 6
    int want_x[] = {100, 101, 0, 1, 2, 102, 103};
    for (int n = 1; n <= 7; ++n) {
        Bitmap* p = page(doc, n);
        ASSERT_NE(p, nullptr) << n;
        EXPECT_TRUE(bm_GetPixel(p, want_x[n - 1], 0)) << n;
        bm_DeleteBitmap(p);
    }
}

TEST_F(PageBuildAlpha, SendJobsForDestinations) {
    std::string s = "PRIORITY=1\nDIAL_RETRY=3\nERROR_RETRY=5\nPHONE=0815\n" +
                    bitmap_block(1728, 10, {{1, 1}}) + page_end + bitmap_block(1728, 10, {{2, 2}}) +
                    page_end + doc_end + "TERMINATE=1\n";
    int rc = pagebuild(s);
    long doc = poolid();
    ASSERT_GT(doc, 0) << err();
    ASSERT_EQ(rc, 0) << err();
    EXPECT_EQ(access((work + "/status").c_str(), F_OK), 0);
    std::vector<long> ids = sendids();
    ASSERT_EQ(ids.size(), 1u) << convlog();
    a_s_rec j = job(ids[0]);
    EXPECT_EQ(j.faxid, ids[0]);
    // The older record shows a job released to the queue with its priority
    // negated; the dispatch cycle may have released it already.
    EXPECT_EQ(std::abs(j.prio), 327);
    EXPECT_EQ(j.sollrepc, 5);
    EXPECT_EQ(j.seiten, 2);
    EXPECT_STREQ(j.empfnr, "0815");
    EXPECT_EQ(pages(doc), 0); // every job submitted: the pool document is gone
}

// PRIORITY 0 takes the user's default (50 % of the scale) for every job;
// a receiver group becomes one job per entry, "book:entry", in omega's order.
TEST_F(PageBuildAlpha, ReceiverGroupEntriesWithTheUsersDefaultPriority) {
    CLIENT* o = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
    ASSERT_NE(o, nullptr);
    o_put_tgroup_i g{};
    strcpy(g.userh, "alphahost");
    strcpy(g.useru, "hans");
    strcpy(g.rec.groupid, "KUNDEN");
    strcpy(g.rec.ownerh, "alphahost");
    strcpy(g.rec.owneru, "hans");
    g.rec.perms[0] = static_cast<char>(0xff); // the owner may do everything
    bool_t* ok = o_put_tgroup_1(&g, o);
    ASSERT_TRUE(ok && *ok);
    for (auto [book, entry] : {std::pair{"vertrieb", "meier"}, {"common", "lager"}}) {
        o_put_tgroupl_i m{};
        strcpy(m.userh, "alphahost");
        strcpy(m.useru, "hans");
        strcpy(m.rec.groupid, "KUNDEN");
        strcpy(m.rec.tbuchid, book);
        strcpy(m.rec.telid, entry);
        ok = o_put_tgroupl_1(&m, o);
        ASSERT_TRUE(ok && *ok) << book;
    }
    qx_clnt_destroy(o);

    std::string s = "PRIORITY=0\nPHONE=0815\nRECEIVERGROUP=KUNDEN\n" +
                    bitmap_block(1728, 10, {{1, 1}}) + page_end + doc_end + "TERMINATE=1\n";
    ASSERT_EQ(pagebuild(s), 0) << err();
    long doc = poolid();
    ASSERT_GT(doc, 0) << err();
    std::vector<long> ids = sendids();
    ASSERT_EQ(ids.size(), 3u) << convlog();
    const char* want[] = {"0815", "common:lager", "vertrieb:meier"};
    for (size_t i = 0; i < 3; ++i) {
        a_s_rec j = job(ids[i]);
        EXPECT_EQ(j.faxid, ids[i]) << i;
        EXPECT_STREQ(j.empfnr, want[i]) << i;
        EXPECT_EQ(std::abs(j.prio), 16383) << i; // 50 x 32767 / 100, negated once released
        EXPECT_EQ(j.seiten, 1) << i;
    }
    EXPECT_EQ(pages(doc), 0);
}

// Text pages carry the page type of their network: alpha takes a telex, SMS
// or voice job only when every page has the content its network sends.
TEST_F(PageBuildAlpha, TextJobsOfEachNetwork) {
    struct {
        const char* mode;
        int nettype;
    } cases[] = {{"TELEXMODE=1\n", 2}, {"SMS=1\n", 6}, {"VOICE=1\n", 4}};
    for (auto& c : cases) {
        std::string s = std::string(c.mode) + "PHONE=0815\n" + pbtest::text_block("Hallo\n") +
                        page_end + doc_end + "TERMINATE=1\n";
        ASSERT_EQ(pagebuild(s), 0) << c.mode << err();
        std::vector<long> ids = sendids();
        ASSERT_EQ(ids.size(), 1u) << c.mode << convlog();
        a_s_rec j = job(ids[0]);
        EXPECT_EQ(j.nettype, c.nettype) << c.mode;
        EXPECT_EQ(j.seiten, 1) << c.mode;
        EXPECT_EQ(pages(poolid()), 0) << c.mode;
    }
}

// A job alpha refuses (omega no longer knows hans) is no success: exit 1, no
// status file, no SENDID, and the pool document stays with its journal line.
TEST_F(PageBuildAlpha, RefusedJobKeepsThePoolDocument) {
    CLIENT* o = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
    ASSERT_NE(o, nullptr);
    o_del_user_i del{};
    strcpy(del.alphaid, "alphahost");
    strcpy(del.userid, "hans");
    bool_t* ok = o_del_user_1(&del, o);
    qx_clnt_destroy(o);
    ASSERT_TRUE(ok && *ok);
    std::string s = "PHONE=0815\n" + bitmap_block(1728, 10, {{1, 1}}) + page_end + doc_end +
                    "TERMINATE=1\n";
    EXPECT_EQ(pagebuild(s), 1) << err();
    EXPECT_NE(access((work + "/status").c_str(), F_OK), 0);
    long doc = poolid();
    ASSERT_GT(doc, 0) << err();
    EXPECT_TRUE(sendids().empty()) << convlog();
    EXPECT_EQ(pages(doc), 1);
    std::string journal = journal_of(doc);
    EXPECT_NE(journal.find("$ps.bad_send: 0815"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("$ps.document_deleted:"), std::string::npos) << journal;
}

// Of two destinations alpha takes one and refuses the other (a stand-in
// in front of alpha answers the call for the second number as alpha does
// for a job it does not take): the accepted job is kept and logged, the
// document stays for the refused one, exit 1 without status file.
TEST_F(PageBuildAlpha, OneRefusedDestinationBesideAnAcceptedOne) {
    int base = sim::free_port_base();
    ASSERT_GT(base, 0);
    sim::Proc refusing = sim::start({"/usr/bin/python3",
                                     QX_SOURCE_DIR "/core/interfaces/filter/pagebuild/tests/"
                                                   "refusing_alpha.py",
                                     std::to_string(base), std::to_string(inst.base), "7",
                                     "0999000111"},
                                    {}, work, "refusing");
    ASSERT_TRUE(sim::wait_for([&] { return refusing.out().find("ready") != std::string::npos; },
                              20))
        << refusing.err();
    std::string s = "PHONE=0815\nPHONE=0999000111\n" + bitmap_block(1728, 10, {{1, 1}}) +
                    page_end + doc_end + "TERMINATE=1\n";
    int rc = pagebuild(s, "QUORIXRPCPORT=" + std::to_string(base));
    refusing.stop();
    EXPECT_EQ(rc, 1) << err() << refusing.err();
    EXPECT_NE(access((work + "/status").c_str(), F_OK), 0);
    long doc = poolid();
    ASSERT_GT(doc, 0) << err();
    std::vector<long> ids = sendids();
    ASSERT_EQ(ids.size(), 1u) << convlog();
    a_s_rec j = job(ids[0]);
    EXPECT_EQ(j.faxid, ids[0]);
    EXPECT_STREQ(j.empfnr, "0815");
    EXPECT_EQ(pages(doc), 1); // kept for the refused number
    std::string journal = journal_of(doc);
    EXPECT_NE(journal.find("$ps.transmission_scheduled: $f:=" + std::to_string(ids[0]) + " 0815"),
              std::string::npos)
        << journal;
    EXPECT_NE(journal.find("$ps.bad_send: 0999000111"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("$ps.document_deleted:"), std::string::npos) << journal;
}

// Three pages of a document for one destination, each page with black
// pixels of its own, sent in blocks of 8 bytes: many blocks a page, so that
// the reader is pages ahead of the blocks.
std::string three_pages(const std::string& tail) {
    std::string s = "PHONE=0815\n";
    for (int p = 1; p <= 3; ++p)
        s += bitmap_block(1728, 40, {{p * 10, p}, {1700 - p * 20, 30}, {p * 100, 39}}) + page_end;
    return s + tail;
}
bool page_is(Bitmap* bm, int p) {
    bool ok = bm && bm_GetPixel(bm, p * 10, p) && bm_GetPixel(bm, 1700 - p * 20, 30) &&
              bm_GetPixel(bm, p * 100, 39) && !bm_GetPixel(bm, p * 10 + 1, p);
    bm_DeleteBitmap(bm);
    return ok;
}

// A block alpha refuses ends the run at its page: no page after it is
// stored, no job is submitted for the document, and there is no status
// file, wherever the block is (the last page's block refused in time for
// the document end as well).
TEST_F(PageBuildAlpha, RefusedBlockEndsTheRunAtItsPage) {
    struct {
        int page, pos;
        int stored; // pages in the document afterwards
    } cases[] = {{1, 8, 1}, {2, 0, 1}, {3, 16, 3}, {3, 0, 2}};
    for (auto& c : cases) {
        int base = sim::free_port_base();
        ASSERT_GT(base, 0);
        sim::Proc refusing = sim::start(
            {"/usr/bin/python3",
             QX_SOURCE_DIR "/core/interfaces/filter/pagebuild/tests/refusing_alpha.py",
             std::to_string(base), std::to_string(inst.base), "7",
             "block:" + std::to_string(c.page) + ":" + std::to_string(c.pos)},
            {}, work, "refusing" + std::to_string(&c - cases)); // no "ready" of the one before
        ASSERT_TRUE(
            sim::wait_for([&] { return refusing.out().find("ready") != std::string::npos; }, 20))
            << refusing.err();
        unlink((work + "/conv.log").c_str());
        int rc = pagebuild(three_pages(doc_end + "TERMINATE=1\n"),
                           "PAGEBLOCKSIZE=8 QUORIXRPCPORT=" + std::to_string(base));
        refusing.stop();
        std::string at = "block " + std::to_string(c.page) + ":" + std::to_string(c.pos) + " ";
        EXPECT_EQ(rc, 1) << at << err() << refusing.err();
        EXPECT_NE(err().find("rpc_call_failed: a_put_page_data_lib\n"), std::string::npos)
            << at << err();
        EXPECT_NE(access((work + "/status").c_str(), F_OK), 0) << at;
        long doc = poolid();
        ASSERT_GT(doc, 0) << at << err();
        EXPECT_TRUE(sendids().empty()) << at << convlog();
        EXPECT_EQ(pages(doc), c.stored) << at;
        for (int p = 1; p < c.page; ++p)
            EXPECT_TRUE(page_is(page(doc, p), p)) << at << " page " << p;
        EXPECT_EQ(journal_of(doc).find("$ps.document_completed:"), std::string::npos) << at;
    }
}

// A stream that ends inside a page: the pages before it are stored, each
// once and whole, and the run ends fatally without status file.
TEST_F(PageBuildAlpha, StreamEndingInAPageKeepsThePagesBeforeIt) {
    std::string cut = bitmap_block(1728, 40, {{5, 5}});
    cut.resize(cut.size() - 100);
    int rc = pagebuild(three_pages(cut), "PAGEBLOCKSIZE=8");
    EXPECT_EQ(rc, 1) << err();
    EXPECT_NE(err().find("unexpected end of file"), std::string::npos) << err();
    EXPECT_NE(access((work + "/status").c_str(), F_OK), 0);
    long doc = poolid();
    ASSERT_GT(doc, 0) << err();
    EXPECT_EQ(pages(doc), 3);
    for (int p = 1; p <= 3; ++p)
        EXPECT_TRUE(page_is(page(doc, p), p)) << p;
    EXPECT_TRUE(sendids().empty()) << convlog();
}

TEST_F(PageBuildAlpha, PostScriptSendJobThroughTheInterpreter) {
    auto [rc, text] = sim::run(
        {QX_SOURCE_DIR "/core/interfaces/filter/install-postscript.sh", QX_BINARY_DIR, inst.root});
    ASSERT_EQ(rc, 0) << text;
    std::ofstream(work + "/job.ps") << "(0815) setfaxphone 50 setfaxpriority "
                                       "100 100 moveto 500 500 lineto stroke showpage showpage\n";
    std::string cmd = "cd " + inst.root +
                      "/etc/postscript/artifex5 && env SETUSER=hans FAXSTATUSFILE=" + work +
                      "/status LOGFILENAME=" + work +
                      "/conv.log ./gs -q -sDEVICE=quorixhigh "
                      "- quit.ps < " +
                      work + "/job.ps 2> " + work + "/err.txt";
    ASSERT_EQ(system(cmd.c_str()), 0);
    long doc = poolid();
    ASSERT_GT(doc, 0) << err();
    EXPECT_EQ(access((work + "/status").c_str(), F_OK), 0) << err();
    EXPECT_NE(convlog().find("SENDID "), std::string::npos) << convlog();
    EXPECT_EQ(pages(doc), 0);
}

TEST_F(PageBuildAlpha, SignatureAndFormInPlace) {
    // the form: a pool document whose first page has a black pixel at (500, 5)
    ASSERT_EQ(pagebuild(bitmap_block(1728, 20, {{500, 5}}) + page_end + doc_end + "TERMINATE=1\n"),
              0)
        << err();
    long form = poolid();
    ASSERT_GT(form, 0);
    // the signature: a 16 x 2 bitmap with its corners black
    Bitmap* sig = bm_CreateBitmap(16, 2);
    bm_SetPixel(sig, 0, 0);
    bm_SetPixel(sig, 15, 1);
    CompBitmap* c = bm_CreateCompBitmapFromBitmap(sig);
    bm_DeleteBitmap(sig);
    a_put_sig_i ps{};
    strcpy(ps.userid, "hans");
    ps.data.page_dat_len = c->length;
    ps.data.page_dat_val = reinterpret_cast<char*>(c->data);
    bool_t* ok = a_put_sig_1(&ps, clnt);
    bm_DeleteCompBitmap(c);
    ASSERT_TRUE(ok && *ok);

    std::string s = "PAPERID=" + std::to_string(form) + "\n" + bitmap_block(1728, 20, {{1, 1}}) +
                    "SIGN_AT=300 10\n" + page_end + doc_end + "TERMINATE=1\n";
    ASSERT_EQ(pagebuild(s), 0) << err();
    long doc = poolid();
    Bitmap* p = page(doc, 1);
    ASSERT_NE(p, nullptr);
    for (auto [x, y] : {std::pair{1, 1}, {500, 5}, {300, 10}, {315, 11}})
        EXPECT_TRUE(bm_GetPixel(p, x, y)) << x << "," << y;
    EXPECT_FALSE(bm_GetPixel(p, 301, 10));
    bm_DeleteBitmap(p);
}

// The user's barcode from omega's row, with the header line of the text
// database above the bars.
TEST_F(PageBuildAlpha, UsersBarcodeFromTheDirectory) {
    CLIENT* o = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
    ASSERT_NE(o, nullptr);
    o_user u{};
    strcpy(u.alphaid, "127.0.0.1"); // the alpha host pagebuild asks for
    strcpy(u.userid, "hans");
    strcpy(u.barcode, "3316");
    bool_t* ok = o_put_user_1(&u, o);
    qx_clnt_destroy(o);
    ASSERT_TRUE(ok && *ok);
    const std::string stream =
        bitmap_block(1728, 200, {}) + "BARCODE_AT=40 60\n" + page_end + doc_end + "TERMINATE=1\n";
    struct {
        const char* header; // in the text database; none: no database
    } cases[] = {{nullptr}, {"REPLY TO HANS"}};
    for (auto& c : cases) {
        std::string db = work + "/locale/english/us/8859/textdb";
        unlink((db + ".pag").c_str());
        unlink((db + ".dir").c_str());
        if (c.header) {
            ASSERT_TRUE(make_textdb(db, {{"ps.barcode.headerline", c.header}}));
        }
        ASSERT_EQ(pagebuild(stream), 0) << err();
        Bitmap* p = page(poolid(), 1);
        ASSERT_NE(p, nullptr);
        Bitmap* code = bm_CreateBarcodeBitmapFromString("3316", c.header);
        ASSERT_NE(code, nullptr);
        // The whole barcode bitmap in place: header, bars and text line.
        for (int y = 0; y < code->height; ++y)
            for (int x = 0; x < code->width; ++x)
                ASSERT_EQ(bm_GetPixel(p, 40 + x, 60 + y) != 0, bm_GetPixel(code, x, y) != 0)
                    << x << "," << y << " " << (c.header ? c.header : "no header");
        int header_rows = 0;
        for (int y = 0; y < code->height && !bm_GetPixel(code, 0, y); ++y)
            ++header_rows;
        if (c.header) {
            EXPECT_GT(header_rows, 0);
            bool inked = false;
            for (int y = 0; y < header_rows; ++y)
                for (int x = 0; x < code->width; ++x)
                    inked = inked || bm_GetPixel(p, 40 + x, 60 + y);
            EXPECT_TRUE(inked) << "no header line above the bars";
        } else {
            EXPECT_EQ(header_rows, 0);
        }
        // the first bar starts the bars' row
        int bars = 16 * (2 * 5 + 4) + 8 * (3 * 5 + 2);
        EXPECT_TRUE(bm_GetPixel(p, 40, 60 + header_rows));
        EXPECT_FALSE(bm_GetPixel(p, 39, 60 + header_rows));
        EXPECT_FALSE(bm_GetPixel(p, 40 + bars, 60 + header_rows));
        bm_DeleteBitmap(code);
        bm_DeleteBitmap(p);
    }
}

} // namespace
