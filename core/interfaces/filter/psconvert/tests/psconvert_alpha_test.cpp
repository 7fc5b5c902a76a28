// The launchers with the real interpreter host, pagebuild, alpha, omega,
// nue and lambda's test double: each input kind becomes a pool document
// with its send jobs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alpha_env.h"
#include "proto/alpha.h"
#include "psc_env.h"
#include "server.h"
#include "stdenv/mvk_crypt.h"

namespace {

// Runs a launcher as a child process against servers started for the test, then asks alpha over
// RPC what became of the input. The conversion log links the two halves: conv() names it with
// -logfile, poolid() and sendids() read the numbers out of it, and pages(), part() and job() pass
// those numbers to alpha. The helpers therefore speak of the latest conv() run, and a number
// needed later must be saved before the next one. SetUp has to succeed in full first, since its
// steps build on one another.
class PsConvertAlpha : public ::testing::Test {
  protected:
    alphatest::Installation inst;
    sim::Proc alpha;
    CLIENT* clnt = nullptr;
    std::string work;

    void SetUp() override {
        ASSERT_TRUE(inst.start_all(true));
        // The user record goes into the tables under alpha's directory before alpha is started.
        // The record is zeroed first, so the fields not set here are zero, and the callback must
        // answer true for with_tables to yield the expected 0.
        ASSERT_EQ(alphatest::with_tables(inst.root + "/alpha",
                                         [] {
                                             a_user_rec r{};
                                             strcpy(r.userid, "hans");
                                             r.prio = 50;
                                             mvk_cryptpw("hans", "alphahost", "geheim", r.password);
                                             return db_put_a_user_rec(&r) == 0;
                                         }),
                  0);
        ASSERT_TRUE(inst.put_o_user("alphahost", "hans", 32767));
        ASSERT_TRUE(inst.start_alpha(alpha, &clnt)) << alpha.err();
        // The install script supplies the real conversion programs for this root; its output is
        // shown only if it fails.
        auto [rc, out] =
            sim::run({std::string(QX_SOURCE_DIR) + "/core/interfaces/filter/install-postscript.sh",
                      QX_BINARY_DIR, inst.root});
        ASSERT_EQ(rc, 0) << out;
        work = inst.root + "/work";
        psctest::mkdirs(work);
    }
    void TearDown() override {
        alphatest::Installation::end_alpha(alpha, clnt);
        inst.teardown();
    }

    psctest::Result conv(const char* launcher, std::vector<std::string> args,
                         const std::string& input, bool with_log = true) {
        // The log of the run before is removed, so a run that logs nothing gives poolid() 0 and no
        // send ids instead of old numbers. The name conv.log is relative and lands in work, the
        // directory the launcher runs in.
        unlink((work + "/conv.log").c_str());
        std::vector<std::string> argv = {inst.root + "/bin/" + launcher};
        if (with_log) argv.insert(argv.end(), {"-logfile", "conv.log"});
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = inst.env;
        env.push_back("SETUSER=hans");
        env.push_back("TMP=" + work);
        return psctest::run(argv, input, env, work);
    }
    std::string convlog() { return sim::read_file(work + "/conv.log"); }
    // Takes the number after the first "POOLID " in the log; the 7 is the length of that marker,
    // so "POOLID 12" gives 12. Without the marker the answer is 0, which the tests read as no
    // document.
    long poolid() {
        std::string l = convlog();
        size_t at = l.find("POOLID ");
        return at == std::string::npos ? 0 : std::stol(l.substr(at + 7));
    }
    std::vector<long> sendids() {
        std::vector<long> ids;
        std::string l = convlog();
        // Collects the ids in log order, which the tests compare with the order of the
        // destinations. Searching on from at + 1 steps past the marker just read.
        for (size_t at = l.find("SENDID "); at != std::string::npos; at = l.find("SENDID ", at + 1))
            ids.push_back(std::stol(l.substr(at + 7)));
        return ids;
    }
    int pages(long doc) {
        a_get_inf_i in{};
        strcpy(in.userid, "hans");
        in.topf = 2;
        in.faxid = static_cast<int>(doc);
        a_get_inf_o* o = a_get_inf_1(&in, clnt);
        // A failed call gives -1, so it cannot be mistaken for the 0 that a vanished pool document
        // gives.
        return o ? o->count : -1;
    }
    // A page part of a send job (its pool document is gone once every job
    // was submitted).
    std::string part(long sendid, int page, int code) {
        a_get_page_i g{};
        strcpy(g.userid, "hans");
        // Here topf is 0 because the id is that of a send job; pages() uses 2 for a pool document.
        g.topf = 0;
        g.faxid = static_cast<int>(sendid);
        g.page = static_cast<short>(page);
        g.pagecode = static_cast<short>(code);
        page_dat* d = a_get_page_1(&g, clnt);
        // The length comes from the reply, so page data with zero bytes in it is compared whole.
        return d ? std::string(d->page_dat_val, d->page_dat_len) : "";
    }
    a_s_rec job(long id) {
        a_get_s_rec_i in{};
        strcpy(in.userid, "hans");
        in.faxid = static_cast<int>(id);
        a_s_rec* r = a_get_s_rec_1(&in, clnt);
        // A failed call gives a zeroed record, so the checks on its fields fail with a readable
        // message instead of following a null pointer.
        return r ? *r : a_s_rec{};
    }
};

const std::string kTwoPages = "%!PS-Adobe-3.0\n/Helvetica 40 selectfont\n"
                              "100 700 moveto (First page) show showpage\n"
                              "100 700 moveto (Second page) show showpage\n";

TEST_F(PsConvertAlpha, PostScriptAndItsPdf) {
    // The brackets in the title are PostScript string delimiters. The title must come back from
    // the job unchanged, which shows that escaping on the way in is undone by the interpreter.
    auto r = conv("conv_ps", {"-phone", "0815", "-title", "Two (pages)"}, kTwoPages);
    ASSERT_EQ(r.rc, 0) << r.err;
    long doc = poolid();
    ASSERT_GT(doc, 0) << convlog();
    auto ids = sendids();
    ASSERT_EQ(ids.size(), 1u) << convlog();
    EXPECT_EQ(pages(doc), 0); // every job submitted: the pool document is gone
    a_s_rec j = job(ids[0]);
    EXPECT_STREQ(j.empfnr, "0815");
    EXPECT_STREQ(j.comment, "Two (pages)");
    EXPECT_EQ(j.nettype, 1);
    EXPECT_EQ(j.seiten, 2);

    // The document cannot choose a log file for itself: psconvert tells
    // pagebuild its own (none here).
    r = conv("conv_ps", {"-phone", "0815"},
             "%!PS\n(" + work + "/evil.log) setfaxlogfile (0816) setfaxphone showpage\n", false);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(access((work + "/evil.log").c_str(), F_OK), 0);

    psctest::write_file(work + "/two.ps", kTwoPages);
    // The PDF is made from the same two pages by ps2pdf, so that program must be on the search
    // path, and the page count of 2 carries over.
    auto [rc, out] = sim::run({"ps2pdf", work + "/two.ps", work + "/two.pdf"});
    ASSERT_EQ(rc, 0) << out;
    // Standard input is empty here: the data come from the named file, found relative to the
    // working directory.
    r = conv("conv_auto", {"-infile", "two.pdf", "-phone", "0816"}, "");
    ASSERT_EQ(r.rc, 0) << r.err;
    long pdf = poolid();
    ASSERT_GT(pdf, 0) << convlog();
    EXPECT_NE(pdf, doc);
    ASSERT_EQ(sendids().size(), 1u);
    EXPECT_EQ(job(sendids()[0]).seiten, 2);
    EXPECT_STREQ(job(sendids()[0]).empfnr, "0816");
    // The same PDF on standard input goes through a data file of our own.
    r = conv("conv_auto", {"-phone", "0817"}, sim::read_file(work + "/two.pdf"));
    ASSERT_EQ(r.rc, 0) << r.err;
    ASSERT_EQ(sendids().size(), 1u) << convlog();
    EXPECT_EQ(job(sendids()[0]).seiten, 2);
}

TEST_F(PsConvertAlpha, TextTelexAndFormFeed) {
    // Without a destination the document stays in the pool.
    auto r = conv("conv_text", {}, "first page\n\fsecond page\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    long doc = poolid();
    ASSERT_GT(doc, 0) << convlog() << r.err;
    // The form feed makes the second page. No job was submitted, so the pool document still exists
    // and can be counted.
    EXPECT_EQ(pages(doc), 2);
    // A line longer than the renderer's line buffer is wrapped like any.
    r = conv("conv_text", {}, std::string(70000, 'A') + "\nlast line\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    // 70000 letters without a line end must fill at least ten pages, so a cut-off line would show
    // up as too few.
    EXPECT_GE(pages(poolid()), 10);

    const std::string telex = "ZCZC 123\nTELEX TEXT LINE\nNNNN\n";
    r = conv("conv_text", {"-telex", "-phone", "4711", "-title", "Telex #1 (a\\b)"}, telex);
    ASSERT_EQ(r.rc, 0) << r.err;
    ASSERT_GT(poolid(), 0) << convlog();
    ASSERT_EQ(sendids().size(), 1u);
    long id = sendids()[0];
    EXPECT_EQ(job(id).nettype, 2);
    EXPECT_EQ(job(id).seiten, 1);
    EXPECT_STREQ(job(id).comment, "Telex 1 (a\\b)"); // "#" cannot pass the control header
    // The stored telex part equals the input byte for byte, line ends included.
    EXPECT_EQ(part(id, 1, 6), telex);
}

TEST_F(PsConvertAlpha, SmsLimitAndVoice) {
    auto r = conv("conv_auto", {"-sms", "-phone", "01701234567"}, "hello world");
    ASSERT_EQ(r.rc, 0) << r.err;
    ASSERT_GT(poolid(), 0) << convlog() << r.err;
    ASSERT_EQ(sendids().size(), 1u);
    EXPECT_EQ(job(sendids()[0]).nettype, 6);
    EXPECT_EQ(part(sendids()[0], 1, 16), "hello world");

    // 160 characters are the most that pass. The run with 161 ends with code 2 and leaves no pool
    // id in the log, so nothing was half made.
    r = conv("conv_auto", {"-sms", "-phone", "0170"}, std::string(160, 'x'));
    EXPECT_EQ(r.rc, 0) << r.err;
    ASSERT_EQ(sendids().size(), 1u);
    EXPECT_EQ(part(sendids()[0], 1, 16), std::string(160, 'x'));
    r = conv("conv_auto", {"-sms", "-phone", "0170"}, std::string(161, 'x'));
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("input overflow"), std::string::npos) << r.err;
    EXPECT_EQ(poolid(), 0) << convlog();

    r = conv("conv_auto", {"-voice", "-phone", "0815"}, "please call back");
    ASSERT_EQ(r.rc, 0) << r.err;
    ASSERT_EQ(sendids().size(), 1u) << convlog();
    EXPECT_EQ(job(sendids()[0]).nettype, 4);
    // Voice text gains a closing line end, while the SMS part above is stored without one.
    EXPECT_EQ(part(sendids()[0], 1, 4), "please call back\n");
}

TEST_F(PsConvertAlpha, PickerAndPhoneListMakeOneJobEach) {
    // This script takes the place of the picker in the installation's bin directory. Each PHONE
    // line yields a job, so its output gives three, and REPEAT between the second and third number
    // starts no job of its own.
    psctest::write_file(inst.root + "/bin/quorixtele",
                        "#!/bin/sh\nprintf 'INFO: Picked\\nPRIORITY: 5\\nPHONE: 111\\n"
                        "PHONE: 222\\nREPEAT: 2\\nPHONE: 333\\n'\n",
                        0755);
    auto r = conv("conv_ps", {"-gettele"}, kTwoPages);
    ASSERT_EQ(r.rc, 0) << r.err;
    auto ids = sendids();
    ASSERT_EQ(ids.size(), 3u) << convlog();
    std::vector<std::string> numbers;
    for (long id : ids)
        numbers.push_back(job(id).empfnr);
    EXPECT_EQ(numbers, (std::vector<std::string>{"111", "222", "333"}));
    EXPECT_STREQ(job(ids[0]).comment, "Picked");

    // The list holds one number a line, and its jobs come out in the order of the lines.
    psctest::write_file(work + "/list", "0815\n0816\n");
    r = conv("conv_text", {"-phonelist", "list"}, "to two\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    ids = sendids();
    ASSERT_EQ(ids.size(), 2u) << convlog();
    EXPECT_STREQ(job(ids[0]).empfnr, "0815");
    EXPECT_STREQ(job(ids[1]).empfnr, "0816");
}

} // namespace
