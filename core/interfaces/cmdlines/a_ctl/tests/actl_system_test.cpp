// a_ctl against a real alpha: run as a real process from the cmdline
// folder, under its own name and the command names, with a double in front
// of alpha where a test needs an older server or counts calls.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "actl_env.h"

namespace {

using actltest::Filter;
using actltest::Result;

// A send record of the older layout, one field a line.
std::string s_record(const std::string& number, int nettype, const std::string& user = "root",
                     const std::string& comment = "test job") {
    return "0\n" + user + "\n100\n0\n0\n" + comment + "\n\n\nn\n\n0\n0\n\n0\n3\n0\n\n" + number +
           "\n" + std::to_string(nettype) + "\n0\n";
}
// The thirteen fields the extended record adds, and the four texts.
const std::string S_V1_TAIL = "\nn\n\n0\n\n\n\n\n\n\n\n\n\n";
const std::string TEXTS = "headline\ntsi\ncpi\npin\n";

class ActlAlpha : public ::testing::Test {
  protected:
    actltest::Alpha a;
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(a.start()) << a.alpha.err() << a.logbuch();
    }
    void TearDown() override { a.stop(); }

    std::string file(const std::string& name, const std::string& content) {
        std::string path = a.work + "/" + name;
        alphatest::write_file(path, content);
        return path;
    }
    // A new pool document with the page parts given as (page, code, bytes).
    long document(const std::vector<std::tuple<int, int, std::string>>& parts) {
        Result r = a.run({"mk_dok"});
        EXPECT_EQ(r.status, 0) << r.err;
        long faxid = atol(r.out.c_str());
        EXPECT_GT(faxid, 0) << r.out;
        for (const auto& [page, code, bytes] : parts) {
            std::string path = file("part", bytes);
            Result p = a.run({"put_page", std::to_string(faxid), std::to_string(page),
                              std::to_string(code), path});
            EXPECT_EQ(p.status, 0) << p.err << p.out;
        }
        return faxid;
    }
    std::string bitmap(size_t n, unsigned seed) {
        std::string s;
        for (size_t i = 0; i < n; i++)
            s.push_back(static_cast<char>((i * 131 + seed * 7 + (i >> 3)) & 0xff));
        return s;
    }
};

TEST_F(ActlAlpha, PagesAndSignaturesComeBackByteForByte) {
    std::string page = bitmap(5000, 1), block = bitmap(3001, 2), sig = bitmap(777, 3);
    long id = document({{1, 0, page}});
    std::string n = std::to_string(id);
    Result r = a.run({"get_page", "2", n, "1", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == page);

    // A block store from position 0 with length 0 sends the whole file.
    r = a.run({"put_pageb", n, "2", "0", "0", "0", file("block", block)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "eingelesen :  3001 bytes\n");
    r = a.run({"get_pageb", "2", n, "2", "0", "0", "5000"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == block);
    EXPECT_EQ(r.err, "ok : 1\nlng : 3001\npage_dat_len : 3001\n");
    r = a.run({"get_pageb", "2", n, "2", "0", "100", "10"});
    EXPECT_EQ(r.out, block.substr(100, 10));

    r = a.run({"put_sig", file("sig", sig)});
    EXPECT_EQ(r.status, 0) << r.err;
    r = a.run({"get_sig"});
    EXPECT_TRUE(r.out == sig);

    // The page list as stored (.inf form) and as lines; a bitmap page has
    // no text kind.
    r = a.run({"get_inf", "2", n});
    EXPECT_EQ(r.out, std::string("\0\0\0\1\0\0\0\1", 8));
    r = a.run({"get_inf", "2", n, "-u"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    long texts = document({{1, 6, "TELEX\n"}, {2, 4, "TEXT\n"}, {3, 0, page}});
    r = a.run({"get_inf", "2", std::to_string(texts), "-u"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "6\n4\n");

    // A part that is not stored is an empty page.
    r = a.run({"get_page", "2", n, "1", "4"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "a_get_page: empty page\n");
    // An unreadable file ends before any call.
    size_t stores = alphatest::count_of(a.logbuch(), "a_put_page");
    r = a.run({"put_page", n, "1", "0", a.work + "/missing"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, " Error reading " + a.work + "/missing\n");
    r = a.run({"put_sig", a.work + "/missing"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(alphatest::count_of(a.logbuch(), "a_put_page"), stores);

    // "1 j x" names the scratch document; "1 4711 n" document 4711.
    r = a.run({"del_dok", "1", "j", "x"});
    EXPECT_NE(a.logbuch().find("a_del_dok (P,"), std::string::npos);
    r = a.run({"del_dok", "1", "4711", "n"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "error in a_del_dok\n");
    EXPECT_NE(a.logbuch().find("a_del_dok (E,"), std::string::npos) << a.logbuch();
    r = a.run({"del_dok", "2", n, "j"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = a.run({"get_p_rec", n});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(ActlAlpha, SendJobsAreSubmittedShownAndCancelledOnce) {
    int login = a.login("root");
    long pool = document({{1, 0, bitmap(2000, 4)}});
    Result r = a.run({"sende"}, std::to_string(pool) + "\n" + s_record("0815", 1));
    ASSERT_EQ(r.status, 0) << r.err << a.logbuch();
    std::string job = r.out.substr(0, r.out.size() - 1);
    ASSERT_GT(atol(job.c_str()), 0) << r.out;
    r = a.run({"get_s_rec", job});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("0815"), std::string::npos) << r.out;
    EXPECT_EQ(atol(r.out.c_str()), atol(job.c_str())) << r.out;
    std::string lid = std::to_string(login);
    r = a.run({"get_s", lid, "0", "-u", ";"});
    EXPECT_NE(r.out.find(";0815"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("entries found"), std::string::npos) << r.out;
    r = a.run({"get_sb", lid, "0", "0", "0"});
    EXPECT_NE(r.out.find("0815"), std::string::npos) << r.out;
    r = a.run({"cha_s_rec"}, job + "\n200\nchanged\n\nn\n2\n0\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    r = a.run({"get_s_rec", job, ";"});
    EXPECT_NE(r.out.find(";changed "), std::string::npos) << r.out;
    // A missing line changes nothing.
    r = a.run({"cha_s_rec"}, job + "\n300\nagain\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "illegal input syntax!\n");
    EXPECT_NE(a.run({"get_s_rec", job, ";"}).out.find(";changed "), std::string::npos);
    // Another caller may not cancel it.
    r = a.run({"cancel_s", job}, "", {}, "", "", {"setpriv", "--reuid", "daemon"});
    EXPECT_EQ(r.status, 4) << r.err;
    r = a.run({"cancel_s", job});
    EXPECT_EQ(r.status, 0) << r.err;
    // alpha takes a second cancel as done; a job it does not have it
    // refuses.
    r = a.run({"cancel_s", job});
    EXPECT_EQ(r.status, 0) << r.err;
    r = a.run({"cancel_s", "999999"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "cancel not possible!\n");

    // What a line program fetches (the job is cancelled: nothing).
    r = a.run({"get_sjob_ll", ";"}, "0\n1\n5\n1\n8\nline1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("entries: ", 0), 0u) << r.out;
    // The extended submission sends the caller's name whatever line 3 says.
    r = a.run({"send_new", "-s", "1"},
              std::to_string(pool) + "\n" + s_record("4711", 1, "nobody") + S_V1_TAIL + TEXTS);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string job2 = r.out.substr(0, r.out.size() - 1);
    r = a.run({"get_s_rec", job2, ";"});
    EXPECT_NE(r.out.find(";root      ;"), std::string::npos) << r.out;
    // Backward from start 0 begins at the newest job.
    r = a.run({"get_s_rec_new_ll", "-i", std::to_string(login), "-n", "-1"});
    EXPECT_EQ(r.status, 0) << r.err;
    char column[16];
    snprintf(column, sizeof column, "%10s", job2.c_str());
    EXPECT_EQ(r.out.rfind("    1\n" + std::string(column) + "\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("1 entries found\n"), std::string::npos) << r.out;
    r = a.run({"get_s_rec_new", "-u", "-l", ";", job2});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(alphatest::count_of(r.out, "\n"), 2u) << r.out;

    // Without a selection nothing is read and nothing sent.
    r = a.run({"send_new"}, std::to_string(pool) + "\n" + s_record("1", 1));
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(r.err, "illegal input syntax!\n");
    r = a.run({"send_new", "-s", "0", "extra"});
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(r.err.rfind("Error: additional arguments\n", 0), 0u);
    r = a.run({"send_new", "-s", "2"}, std::to_string(pool) + "\n" + s_record("1", 1));
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(r.err, "illegal input syntax!\n");
    r = a.run({"get_s_rec_new_ll", "-i", std::to_string(login), "-g", "SMTP"});
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(r.err.rfind("option -g requires option -a\n", 0), 0u) << r.err;
    r = a.run({"get_s_rec_new_ll", "-i", std::to_string(login), "-o", "9", "-u"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "get_s_rec_new_ll: -o 9 ignored, using default value '0'.\n");
    r = a.run({"get_s_rec_new_ll", "-s", "2"});
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(r.err.rfind("get_s_rec_new_ll -s 2 not supported!\n\n", 0), 0u) << r.err;
    r = a.run({"cha_s_rec_new", "-s", "1", job2});
    EXPECT_EQ(r.status, 35);
    r = a.run({"cha_s_rec_new", "-s", "1", "-n", "n", job2});
    EXPECT_EQ(r.status, 0) << r.err;
    // A record line that does not convert stops before the call.
    r = a.run({"sende"}, std::to_string(pool) + "\n0\nroot\nhigh\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "illegal input syntax!\n");
    r = a.run({"get_sjob_ll"}, "1\n1\n5\n1\n8\nline1\n");
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(r.err, "illegal input syntax !\n");
}

TEST_F(ActlAlpha, TextSendsGoToTheLauncherAsArguments) {
    // A stand-in for the launcher: its arguments one a line, its input.
    std::string bin = a.inst.root + "/bin";
    mkdir(bin.c_str(), 0755);
    std::string script = bin + "/conv_text";
    alphatest::write_file(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" + a.work +
                                      "/args\"\ncat > \"" + a.work + "/input\"\n");
    chmod(script.c_str(), 0755);
    long telex = document({{1, 6, "ZCZC HELLO\r\n"}, {2, 0, bitmap(500, 5)}});
    Result r = a.run({"sende", "-c"}, std::to_string(telex) + "\n" + s_record("1; touch x", 2));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "AplInt_Put_a_sende_i reports partly telex !\n");
    EXPECT_EQ(actltest::read_all(a.work + "/args"),
              "-delete\n-temporary\n-telex\n-phone\n1; touch x\n-now\n-priority\n1\n-info\n"
              "test job\n-charset\nenglish_us.8859\n-retry\n3\n");
    EXPECT_EQ(actltest::read_all(a.work + "/input"), "ZCZC HELLO\r\n");
    EXPECT_NE(access((a.work + "/x").c_str(), F_OK), 0);

    long sms = document({{1, 4, "short text"}});
    r = a.run({"sende", "-c"}, std::to_string(sms) + "\n" + s_record("0171", 6));
    EXPECT_EQ(r.err, "AplInt_Put_a_sende_i reports o.k. !\n");
    EXPECT_NE(actltest::read_all(a.work + "/args").find("\n-sms\n"), std::string::npos);
    EXPECT_EQ(actltest::read_all(a.work + "/input"), "short text");

    long picture = document({{1, 0, bitmap(500, 6)}});
    r = a.run({"sende", "-c"}, std::to_string(picture) + "\n" + s_record("0171", 6));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "AplInt_Put_a_sende_i reports no ASCII !\n");
    // A network without a text launcher starts nothing.
    unlink((a.work + "/args").c_str());
    r = a.run({"sende", "-c"}, std::to_string(sms) + "\n" + s_record("0171", 5));
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "AplInt_Put_a_sende_i returned not ok !\n");
    EXPECT_NE(access((a.work + "/args").c_str(), F_OK), 0);
}

class ActlAlphaInTray : public ActlAlpha {
    void SetUp() override {
        a.tables = [] {
            for (int id : {101, 102, 103}) {
                a_e_rec_new e{};
                e.vers = 1;
                a_e_rec_v1& r = e.a_e_rec_new_u.v1;
                r.faxid = id;
                strcpy(r.userid, "root");
                r.errstat = 5;
                r.seiten = 1;
                strcpy(r.absender, "0815");
                r.empfzeit = 1000000000 + id;
                strcpy(r.lineid, "line-with-20-chars-x");
                if (db_put_a_e_rec(&e) != 0) return false;
            }
            return true;
        };
        ActlAlpha::SetUp();
    }
};

TEST_F(ActlAlphaInTray, BlockListsAndOlderProcedures) {
    ASSERT_TRUE(a.inst.put_config("JOURNALBLK", "2"));
    int login = a.login("root");
    ASSERT_NE(login, 0);
    long first = document({{1, 0, bitmap(100, 7)}});
    long second = document({{1, 0, bitmap(100, 8)}});
    std::string id = std::to_string(login);

    Filter f;
    ASSERT_TRUE(f.start(a, {"-u", "141,142", "-g", "137:1"}));
    // Exactly one block: a second call answers the empty block.
    Result r = a.run({"get_pb", id, "0", "0", "0"}, "", f.env());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(alphatest::count_of(r.out, "\n"), 2u) << r.out;
    EXPECT_EQ(alphatest::count_of(f.calls(), "86\n"), 2u) << f.calls();
    EXPECT_NE(r.out.find(std::to_string(first)), std::string::npos);
    EXPECT_NE(r.out.find(std::to_string(second)), std::string::npos);

    r = a.run({"get_p", id, "0", ";"});
    EXPECT_EQ(r.out.rfind("2 entries found.\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(std::to_string(first) + ";root      ;"), std::string::npos) << r.out;
    // Counted, one call with its count line.
    r = a.run({"get_pb", id, "0", std::to_string(second), "5"});
    EXPECT_EQ(r.out.rfind("1 entries found\n", 0), 0u) << r.out;

    // The in-tray: three received documents of root.
    r = a.run({"get_e", id, "0"});
    EXPECT_EQ(r.out.rfind("3 entries found.\n", 0), 0u) << r.out;
    // Backward from start 0 begins at the newest.
    r = a.run({"get_eb", id, "0", "0", "-1", "-l", ";"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("       103;root      ;", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("1 entries found\n"), std::string::npos) << r.out;
    r = a.run({"get_eb", id, "0", "0", "0", "-u", "-l", ";"});
    EXPECT_EQ(alphatest::count_of(r.out, "\n"), 3u) << r.out;
    EXPECT_EQ(alphatest::count_of(r.out, ";done;"), 3u) << r.out;
    std::string line = r.out.substr(0, r.out.find('\n'));
    r = a.run({"get_e_rec", "102", "-u", ";"});
    EXPECT_EQ(r.out.rfind("       102;root      ;", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(";done;"), std::string::npos) << r.out;
    r = a.run({"get_e_rec", "-v", "102"});
    EXPECT_EQ(r.out.rfind("--faxid=102\n--userId=\"root\"\n", 0), 0u) << r.out;
    // The received list falls back to the older procedure and layout,
    // whose line id is ten characters narrower.
    r = a.run({"get_eb", id, "0", "0", "0", "-u", "-l", ";"}, "", f.env());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(f.calls().find("142 filtered\n85\n"), std::string::npos) << f.calls();
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')).size() + 10, line.size()) << r.out << line;
    r = a.run({"get_e_rec", "102", "-u", ";"}, "", f.env());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(f.calls().find("141 filtered\n17\n"), std::string::npos) << f.calls();
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')).size() + 10, line.size()) << r.out;
    // A procedure whose arguments the server cannot decode, without a
    // fall-back.
    r = a.run({"get_s_rec_new", "1"}, "", f.env());
    EXPECT_EQ(r.status, 76);
    EXPECT_NE(r.err.find("(11)"), std::string::npos) << r.err;
    f.stop();
    // An older alpha whose range ends below the command's level: the
    // start fails before the command's call.
    Filter older;
    ASSERT_TRUE(older.start(a, {"-c", "75:1:10"}));
    r = a.run({"get_s_rec_new", "1"}, "", older.env());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("version 11 not in range 1 .. 10"), std::string::npos) << r.err;
    EXPECT_EQ(older.calls().find("137"), std::string::npos) << older.calls();
    r = a.run({"get_s_rec", "1"}, "", older.env());
    EXPECT_EQ(r.status, 0) << r.err;
    older.stop();
    // alpha out of reach: the start fails before any call.
    r = a.run({"get_pb", id, "0", "0", "0"}, "", f.env());
    EXPECT_EQ(r.status, 1);
}

TEST_F(ActlAlpha, DirectoryCommandsThroughAlpha) {
    ASSERT_TRUE(a.inst.put_config("JOURNALBLK", "1"));
    // A listing by line id needs a count; nothing is asked.
    Result r = a.run({"get_gwu_ll", "-g", "SMTP", "-f", "201"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "search by lineid needs number (lineid is ambiguous)\n");
    EXPECT_EQ(r.out, "");

    // A gateway user stored from the standard input and listed back.
    r = a.run({"put_gwu"}, "1\nSMTP\nhans@example.org\n201\n");
    EXPECT_EQ(r.status, 0) << r.err;
    r = a.run({"get_gwu_ll", "-g", "SMTP", "-l", ";"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("hans@example.org"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 entries found\n"), std::string::npos) << r.out;
    // Two users in blocks of one: the third, empty block ends the list.
    r = a.run({"put_gwu"}, "1\nSMTP\nanna@example.org\n202\n");
    EXPECT_EQ(r.status, 0) << r.err;
    Filter counter;
    ASSERT_TRUE(counter.start(a, {}));
    r = a.run({"get_gwu_ll", "-g", "SMTP"}, "", counter.env());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 entries found\n"), std::string::npos) << r.out;
    EXPECT_LT(r.out.find("anna@example.org"), r.out.find("hans@example.org")) << r.out;
    EXPECT_EQ(alphatest::count_of(counter.calls(), "133\n"), 3u) << counter.calls();
    counter.stop();
    r = a.run({"get_gwu", "-g", "SMTP", "-f", "201"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("hans@example.org"), std::string::npos) << r.out;

    // The standard-input form of the line read; the argument is the
    // delimiter.  An unknown line answers the server's code.
    r = a.run({"get_fxln", "201"}, "1\nnoline\n");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("get_fxln : error code"), std::string::npos) << r.err;
    r = a.run({"get_fxln", "201"}, "7\nnoline\n");
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(r.err, "illegal input syntax!\n");

    r = a.run({"del_mu", "nobody@example.org"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "entry not found!\n");

    // An alpha that cannot decode the extended route request is asked in
    // the older form.
    Filter f;
    ASSERT_TRUE(f.start(a, {"-g", "117:1"}));
    r = a.run({"apply_ron", "-t", "201", "-f", "0815"}, "", f.env());
    EXPECT_NE(f.calls().find("117 filtered\n117\n"), std::string::npos) << f.calls() << r.err;
    EXPECT_NE(r.status, 76) << r.err;
    f.stop();
}

TEST_F(ActlAlpha, CommandsChosenByNameOrFirstArgument) {
    long id = document({{1, 0, bitmap(100, 9)}});
    std::string n = std::to_string(id);
    Result by_word = a.run({"get_p_rec", n, "-u", ";"});
    EXPECT_EQ(by_word.status, 0) << by_word.err;
    EXPECT_NE(by_word.out.find(";Private document;"), std::string::npos) << by_word.out;
    // Installed under its command name and started with a DOS-style path.
    std::string link = a.cmdline("A_GET_P_REC.EXE");
    ASSERT_EQ(symlink("a_ctl", link.c_str()), 0);
    std::string shown = a.inst.root + "\\cmdline\\A_GET_P_REC.EXE";
    for (char& c : shown)
        if (c == '/') c = '\\';
    Result by_name = a.run({n, "-u", ";"}, "", {}, link, shown);
    EXPECT_EQ(by_name.status, 0) << by_name.err;
    EXPECT_EQ(by_name.out, by_word.out);
    Result usage = a.run({}, "", {}, link, shown);
    EXPECT_EQ(usage.status, 35);
    EXPECT_NE(usage.err.find("usage: "), std::string::npos);
    EXPECT_NE(usage.err.find("/cmdline/a_get_p_rec <faxid>"), std::string::npos) << usage.err;
    Result word_usage = a.run({"get_p_rec"});
    EXPECT_EQ(word_usage.err.rfind("usage: get_p_rec <faxid>", 0), 0u) << word_usage.err;

    Result none = a.run({});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("unknown command name : a_ctl\n"), std::string::npos);
    EXPECT_NE(none.err.find("valid commands :\n     a_a_log\n     a_apply_ron\n"),
              std::string::npos);
    // The table in byte order, every command installed under its name.
    std::vector<std::string> names;
    for (size_t at = none.err.find("\n     "); at != std::string::npos;
         at = none.err.find("\n     ", at + 1)) {
        size_t end = none.err.find('\n', at + 1);
        names.push_back(none.err.substr(at + 6, end - at - 6));
    }
    EXPECT_EQ(names.size(), 133u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << none.err;
    for (const std::string& name : names)
        EXPECT_EQ(access(a.cmdline(name).c_str(), X_OK), 0) << name;
    Result help = a.run({"-?"});
    EXPECT_EQ(help.status, 1);
    EXPECT_EQ(help.err.find("unknown command"), std::string::npos);
    EXPECT_EQ(help.err.substr(help.err.find("valid commands")),
              none.err.substr(none.err.find("valid commands")));
    Result cased = a.run({"Get_p_rec", n});
    EXPECT_EQ(cased.status, 1);
    EXPECT_NE(cased.err.find("unknown command name : a_Get_p_rec\n"), std::string::npos);
}

} // namespace

namespace {

// The other document, flag and log commands against alpha, in one run of
// each: arguments, standard input, exit status and a text that the
// standard output or error must hold.
TEST_F(ActlAlpha, DocumentFlagAndLogCommands) {
    std::string page = bitmap(1200, 11);
    long id = document({{1, 0, page}});
    std::string n = std::to_string(id);
    std::string copy = std::to_string(document({}));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{"put_comm", "2", n, "Angebot"}, 0, "", ""},
        {{"get_p_rec", n, ";"}, 0, ";Angebot", ""},
        {{"put_public", n, "y"}, 0, "", ""},
        {{"get_p_rec", n, "-u", ";"}, 0, ";Public document;", ""},
        {{"cp_page", "2", n, "1", copy, "1"}, 0, "", ""},
        {{"get_inf", "2", copy}, 0, std::string("\0\0\0\1", 4), ""},
        {{"ins_page", copy, "1"}, 0, "", ""},
        {{"get_inf", "2", copy}, 0, std::string("\0\0\0\0\0\0\0\1", 8), ""},
        {{"del_page", copy, "1"}, 0, "", ""},
        {{"del_page", copy, "7"}, 5, "", "a_del_page returned error!\n"},
        {{"cp_dok", "2", n, "0"}, 0, "", ""},
        {{"cp_dok", "2", "999999", "0"}, 5, "error in a_cp_dok\n", ""},
        {{"put_bif", "2", n, "j"}, 0, "", ""},
        {{"exc_bif", "2", n, "n"}, 0, "J\n", ""},
        {{"exc_bif", "2", n, "n"}, 0, "N\n", ""},
        {{"exc_bif", "3", "10", "j"}, 35, "", ""},
        {{"bif", "2"}, 0, "N\n", ""},
        {{"bif_new", "0", "2", "0"}, 24, "", "a_bif_new: Error 24\n"},
        {{"bif_new", "0", "0", "2"}, 0, "N\n", ""},
        {{"exc_status", "2", n, "0", "j"}, 0, "N\n", ""},
        {{"exc_status", "2", n, "0", "n"}, 0, "J\n", ""},
        {{"put_log", "2", n, "first line"}, 0, "", ""},
        {{"put_log", "2", n, "second line"}, 0, "", ""},
        {{"get_log", "2", n}, 0, "second line", ""},
        {{"get_logl", "2", n, "0", "1"}, 0, "Endposition : ", ""},
        // Length 0: the status lines and no data.
        {{"get_logb", "2", n, "0", "0"}, 0, "page_dat_len : 0\n", ""},
        {{"get_pageb", "2", n, "1", "0", "0", "0"},
         0,
         "",
         "ok : 1\nlng : 1200\npage_dat_len : 0\n"},
        {{"put_sigb", "0", "0", a.work + "/missing"}, 3, " error reading ", ""},
        {{"put_scan", "noline", "root", "1"}, 4, "", "a_put_scan cannot reserve\n"},
        {{"print_dok", "2", n, "1", "1", "noprinter", "1"}, 5, "error in a_print_dok_1\n", ""},
        {{"forward", "2", "999999", "alphahost", "root", "", "1"},
         4,
         "",
         "a_forward returned not ok!\n"},
        {{"restart_s", "999999"}, 3, "", "restart not possible!\n"},
        {{"fetch_result", "x"}, 35, "", ""},
        {{"get_mu_a_ll", "a", "x"}, 35, "", "illegal syntax\n"},
        {{"put_mu", "hans@example.org", "201"}, 0, "", "ok\n"},
        {{"get_mu_addr", "hans@example.org", ";"}, 0, "hans@example.org", ""},
        {{"get_mu_line", "201"}, 0, "hans@example.org", ""},
        {{"get_mu_a_ll", "", "10", ";"}, 0, "hans@example.org", ""},
        {{"del_mu", "hans@example.org"}, 0, "", "ok\n"},
        {{"get_mu_line", "201"}, 4, "", "entry not found!\n"},
        {{"get_ron_ll", "-n", "0"}, 0, "", ""},
    };
    for (const Case& c : cases) {
        Result r = a.run(c.args);
        std::string what = c.args[0];
        for (size_t i = 1; i < c.args.size(); i++)
            what += " " + c.args[i];
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.out << r.err;
        if (!c.out.empty())
            EXPECT_NE(r.out.find(c.out), std::string::npos) << what << "\n" << r.out;
        if (!c.err.empty()) EXPECT_EQ(r.err, c.err) << what;
    }
    Result r = a.run({"get_pageb", "2", n, "1", "0", "0", "0"});
    EXPECT_EQ(r.out, "");
    // A counted log read stops after the lines asked for.
    r = a.run({"get_logl", "2", n, "0", "1"});
    EXPECT_EQ(alphatest::count_of(r.out, "\n"), 2u) << r.out;
}

} // namespace
