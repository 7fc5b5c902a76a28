// The gateway library without servers: the content list, the environment,
// the section choice of saprfc.ini, log names and expiry, dates and the
// reconnect back-off.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>

#include "client.h"
#include "empfang.h"
#include "gwtools.h"
#include "quittung.h"
#include "account.h"
#include "dayfiles.h"
#include "gwstrings.h"
#include "sim/simproc.h"

namespace {

// Calls the gateway library's functions directly in the test process and checks their results,
// with temporary directories in place of an installation. Two globals carry state between calls:
// gw_env, filled from the environment by get_gw_env, and gw_content, the key list that
// read_inifile fills. Tests therefore set their variables before get_gw_env and start from an
// empty list. The log tests also guard the process's standard error, which is shared with the test
// runner.
void reset_content() {
    gw_content = nullptr; // the list is never freed: a fresh one per case
}

TEST(GwContent, FirstValueWinsAndLookupIsExact) {
    reset_content();
    EXPECT_EQ(GwInsertContentEntry(&gw_content, "DEST", "PRD"), 0);
    // A duplicate key is reported by 1 and leaves the stored value alone, as the lookup below
    // shows.
    EXPECT_EQ(GwInsertContentEntry(&gw_content, "DEST", "OTHER"), 1);
    EXPECT_EQ(GwInsertContentEntry(&gw_content, "LONG", std::string(100, 'v').c_str()), 0);
    EXPECT_STREQ(GwLookupContentEntry(gw_content, "DEST")->value, "PRD");
    EXPECT_EQ(GwLookupContentEntry(gw_content, "dest"), nullptr);
    // Of the 100 characters inserted, 80 are kept; the insert still answers 0, so the cut is not
    // reported.
    EXPECT_EQ(strlen(GwLookupContentEntry(gw_content, "LONG")->value), 80u);
}

TEST(GwEnv, DefaultsAndLanguage) {
    unsetenv("GW_MAXPAGES");
    unsetenv("RFC_INI");
    unsetenv("SAP_CHARSET");
    // The language is the part ahead of the underscore, while the charset, with SAP_CHARSET unset,
    // is the whole identifier.
    setenv("LANGUAGE_IDENTIFIER", "german_germany.8859", 1);
    get_gw_env();
    EXPECT_EQ(gw_env.max_pages, 99);
    EXPECT_STREQ(gw_env.ini_path, "saprfc.ini");
    EXPECT_STREQ(gw_env.language, "german");
    EXPECT_STREQ(gw_env.charset, "german_germany.8859");
    unsetenv("LANGUAGE_IDENTIFIER");
}

// Gives each case its own saprfc.ini with four sections: PRD without a client, PRD with clients
// 100 and 200, and QAS with 300. The repeated DEST makes the client part of SAP_CON_DEST decisive,
// and the comment line, the blanks around the equals sign and the doubled GWUSER exercise the
// parser.
struct IniCase : ::testing::Test {
    std::string dir = sim::make_temp_dir();
    void SetUp() override {
        std::ofstream(dir + "/saprfc.ini")
            << "* installer header without keys\n"
            << "DEST = PRD\n"
            << "DEST=PRD\nTYPE=A\nGWCLIENT=100\nGWUSER=ONE\nFAXGWCLNT=clientlog\n"
            << "DEST=PRD\nTYPE=A\nGWCLIENT=200\nGWUSER=TWO\nGWUSER=DOUBLE\n"
            << "  GWLANG = D\n"
            << "DEST=QAS\nGWCLIENT=300\nGWUSER=THREE\n";
        get_gw_env();
        // Has to follow get_gw_env, which sets ini_path itself and would overwrite this one.
        snprintf(gw_env.ini_path, sizeof gw_env.ini_path, "%s/saprfc.ini", dir.c_str());
        reset_content();
    }
    void TearDown() override {
        unsetenv("SAP_CON_DEST");
        sim::remove_tree(dir);
    }
};

TEST_F(IniCase, SectionByDestinationAndClient) {
    setenv("SAP_CON_DEST", "PRD200", 1);
    EXPECT_EQ(read_inifile("PRD"), 1);
    // The section holds GWUSER twice, TWO and then DOUBLE; the first value wins.
    EXPECT_EQ(gw_value("GWUSER"), "TWO");
    EXPECT_EQ(gw_value("GWLANG"), "D");
    EXPECT_EQ(gw_value("GWCLIENT"), "200");
}

TEST_F(IniCase, FirstSectionAndItsLogName) {
    setenv("SAP_CON_DEST", "PRD100", 1);
    EXPECT_EQ(read_inifile("PRD"), 1);
    EXPECT_EQ(gw_value("GWUSER"), "ONE");
    // The name is rewritten in place, hence the writable arrays. FAXGWCLNT=clientlog gives "l"
    // plus its first three letters, lcli; the section has no FAXGWSRV, so the server's name stays.
    char name[16] = "logclnt";
    gw_log_name(name, 0);
    EXPECT_STREQ(name, "lcli");
    char server[16] = "logsvr";
    gw_log_name(server, 1);
    EXPECT_STREQ(server, "logsvr");
}

TEST_F(IniCase, NoSapConDestLoadsNothing) {
    // The result 1 says that the file was read, not that a section matched; an empty gw_content
    // shows that nothing was loaded. Only the missing file at the end gives 0.
    EXPECT_EQ(read_inifile("PRD"), 1);
    EXPECT_EQ(gw_content, nullptr);
    setenv("SAP_CON_DEST", "PRD900", 1);
    EXPECT_EQ(read_inifile("PRD"), 1);
    EXPECT_EQ(gw_content, nullptr);
    snprintf(gw_env.ini_path, sizeof gw_env.ini_path, "%s/none.ini", dir.c_str());
    EXPECT_EQ(read_inifile("PRD"), 0);
}

TEST(GwInitParts, PageLimit) {
    // Values from 1 to 98 pass unchanged, as 12 and 98 do; zero, negative, empty and too large
    // input falls back to 99.
    for (auto [in, out] :
         {std::pair{"0", 99}, {"-5", 99}, {"150", 99}, {"98", 98}, {"", 99}, {"12", 12}})
        EXPECT_EQ(gw_page_limit(in), out) << in;
}

TEST(GwLogFiles, ExpiredLogsGoOldSuffixStays) {
    std::string root = sim::make_temp_dir();
    mkdir((root + "/gateway").c_str(), 0755);
    mkdir((root + "/gateway/sapconnect").c_str(), 0755);
    std::string dir = root + "/gateway/sapconnect/PRD100";
    mkdir(dir.c_str(), 0755);
    // One log old enough to expire, one of the same base whose suffix is no date, and one equally
    // old of another base: only the first may go.
    for (const char* n : {"logclnt.20000101", "logclnt.old", "other.20000101"})
        std::ofstream(dir + "/" + n) << "x\n";
    setenv("SAP_CON_DEST", "PRD100", 1);
    setenv("LOGFILE_EXPIRATION", "7", 1);
    setenv("FAXROOT", root.c_str(), 1);
    // A port base that was free keeps the library from reaching a gateway host that happens to run
    // on this machine.
    setenv("QUORIXRPCPORT", std::to_string(sim::free_port_base(8)).c_str(), 1);
    get_gw_env();
    long mday = 0;
    // Descriptor 2 is saved before open_log and put back after close_log, so that later test
    // messages reach the original standard error whatever the log did with it.
    int saved = dup(2);
    ASSERT_EQ(open_log("logclnt", 0, &mday), 1);
    close_log();
    dup2(saved, 2);
    close(saved);
    char today[16], before[16];
    get_akttime(today, before, 0, nullptr);
    EXPECT_STREQ(today, before);
    // The log is looked up by its base instead of a computed name, so a midnight during the test
    // does no harm. The size of 1 proves both that today's log was made and that the one of 2000
    // went.
    std::vector<std::string> logs = saptest::day_files(dir, "logclnt");
    ASSERT_EQ(logs.size(), 1u) << "the expired log stays, or no log of today";
    std::string log = sim::read_file(dir + "/" + logs[0]);
    EXPECT_EQ(log.substr(0, log.find('\n')), "SAPconnect client component Version 5.6.0.0");
    EXPECT_NE(access((dir + "/logclnt.old").c_str(), F_OK), -1);
    EXPECT_EQ(access((dir + "/logclnt.20000101").c_str(), F_OK), -1);
    EXPECT_NE(access((dir + "/other.20000101").c_str(), F_OK), -1);
    unsetenv("LOGFILE_EXPIRATION");
    unsetenv("SAP_CON_DEST");
    sim::remove_tree(root);
}

// A destination started by hand, without lambda having made its working
// directory: the gateway makes it below an existing gateway directory; an
// id that is no plain name makes nothing.
TEST(GwLogFiles, WorkingDirectoryMadeWhenMissing) {
    std::string root = sim::make_temp_dir();
    std::string gw = root + "/gateway/sapconnect";
    mkdir((root + "/gateway").c_str(), 0755);
    mkdir(gw.c_str(), 0755);
    setenv("FAXROOT", root.c_str(), 1);
    setenv("QUORIXRPCPORT", std::to_string(sim::free_port_base(8)).c_str(), 1);
    get_gw_env();
    struct Case {
        const char* id;
        int opened;
        const char* made; // the directory that holds the log, "" for none
    } cases[] = {
        {"PRD100", 1, "/gateway/sapconnect/PRD100"},
        {"PRDSRV", 1, "/gateway/sapconnect/PRDSRV"},
        {"../../escape", 0, ""},
        {"a/b", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        setenv("SAP_CON_DEST", c.id, 1);
        long mday = 0;
        int saved = dup(2);
        // The result is kept and compared only after descriptor 2 is restored, so that a failure
        // message is seen.
        int opened = open_log("logclnt", 0, &mday);
        close_log();
        dup2(saved, 2);
        close(saved);
        EXPECT_EQ(opened, c.opened);
        if (*c.made) {
            EXPECT_EQ(saptest::day_files(root + c.made, "logclnt").size(), 1u);
        }
    }
    // From gateway/sapconnect the id ../../escape would lead to escape directly below the root,
    // and a/b would need a directory a; neither may appear.
    EXPECT_EQ(access((root + "/escape").c_str(), F_OK), -1);
    EXPECT_EQ(access((gw + "/a").c_str(), F_OK), -1);
    EXPECT_EQ(sim::dir_entries(gw), (std::vector<std::string>{"PRD100", "PRDSRV"}));
    unsetenv("SAP_CON_DEST");
    sim::remove_tree(root);
}

// The tests read the gateway's dated files by their dates: the day files
// of one base in date order across a month's and a year's end, other names
// left out.
TEST(GwLogFiles, DayFilesInDateOrder) {
    std::string dir = sim::make_temp_dir();
    // Four names must be left out: the suffixes old and tif are no dates, 2026123 has only seven
    // digits, and 20261331 has month 13. Each file holds its own name, so read_days shows which
    // files it read.
    for (const char* n : {"lcln.20270101", "lcln.20261231", "lcln.old", "lcln.20261130",
                          "account.inf.20261231", "lcln.2026123", "lcln.20261331", "fdok.tif"})
        std::ofstream(dir + "/" + n) << n << "\n";
    EXPECT_EQ(saptest::day_files(dir, "lcln"),
              (std::vector<std::string>{"lcln.20261130", "lcln.20261231", "lcln.20270101"}));
    // The base itself contains a dot, so the name has to be split at its last one.
    EXPECT_EQ(saptest::read_days(dir, "account.inf"), "account.inf.20261231\n");
    EXPECT_EQ(saptest::day_files(dir),
              (std::vector<std::string>{"account.inf.20261231", "lcln.20261130", "lcln.20261231",
                                        "lcln.20270101"}));
    sim::remove_tree(dir);
}

TEST(GwDates, ZeitStringToSapAndBack) {
    // Each buffer has room for the text and its final null: 8, 6 and 17 characters.
    char date[9], time[7], text[18];
    // Blank-padded fields come back with zeros, and the two-digit year gets its century: 09
    // becomes 2009, while 99 below becomes 1999.
    subst_qxx_date(" 5. 3.09  7:04:09", date, time);
    EXPECT_STREQ(date, "20090305");
    EXPECT_STREQ(time, "070409");
    subst_qxx_date("31.12.99 23:59:59", date, time);
    EXPECT_STREQ(date, "19991231");
    EXPECT_STREQ(subst_sap_date("20090305", "070409", text), "05.03.09 07:04:09");
}

TEST(ClientBackoff, GrowingDelaysUpToTheLimit) {
    double spent = 0;
    std::vector<unsigned> sleeps;
    int n = 1;
    for (; n < 100; ++n) {
        double d = backoff_delay(600, n);
        spent += d;
        // The delay that would pass the 600 minutes is not slept, so the loop leaves with n at 20
        // but only 19 pauses recorded.
        if (spent > 600) break;
        // Delays are in minutes; this rounds them to whole seconds, so 1.0 gives 60.
        sleeps.push_back(static_cast<unsigned>(d * 60 + 0.5));
    }
    EXPECT_EQ(n, 20); // the twentieth failed logon ends the program
    ASSERT_EQ(sleeps.size(), 19u);
    EXPECT_EQ(std::vector<unsigned>(sleeps.begin(), sleeps.begin() + 6),
              (std::vector<unsigned>{60, 60, 60, 81, 112, 154}));
    EXPECT_EQ(sleeps.back(), 9855u);
    double t = 0;
    for (int k = 1; k <= 19; ++k)
        t += backoff_delay(600, k);
    EXPECT_NEAR(t, 599.41, 0.005);
    EXPECT_EQ(backoff_delay(60, 1), 1.0); // at least a minute
}

TEST(SapStatus, CodeByErrorStatus) {
    // Several statuses share a code, such as 7, 9 and 10 with 812, so the code cannot be turned
    // back into a status.
    for (auto [errstat, code] : {std::pair{0, "702"}, {1, "702"}, {3, "810"}, {4, "811"},
                                 {5, "701"}, {6, "809"}, {7, "812"}, {8, "809"}, {9, "812"},
                                 {10, "812"}, {11, "702"}})
        EXPECT_STREQ(status_code(errstat), code) << errstat;
}

TEST(SapAccount, ReportFormat) {
    a_s_rec_new rec{};
    rec.vers = 1;
    // s refers into rec, so the later changes to s reach expand_report without another copy.
    a_s_rec_v1& s = rec.a_s_rec_new_u.v1;
    strcpy(s.mailaddr, "SAPU");
    strcpy(s.comment, "subj");
    strcpy(s.gw_type, "SAP");
    s.charge_value = 12345;
    strcpy(s.charge_unit, "EUR");
    // The name is padded to twelve characters on the right. With a unit the charge is shown
    // divided by 10000, so 12345 becomes 1.2345 EUR; once the unit is emptied below, the plain
    // number appears.
    EXPECT_EQ(expand_report("%-12U;%b;%t", rec), "SAPU        ;subj;1.2345 EUR");
    // The record formatter's own conversions around ours; a "%" in the
    // subject stays as it is.
    strcpy(s.comment, "%d%%G");
    EXPECT_EQ(expand_report("[%G] %5U|%b|", rec), "[SAP]  SAPU|%d%%G|");
    s.charge_unit[0] = '\0';
    EXPECT_EQ(expand_report("%t", rec), "12345");
}

TEST(GwStrings, FormMergeFiles) {
    std::string dir = sim::make_temp_dir();
    // Without these variables the command and the form stay bare names; the second half sets them
    // and expects their directories in front.
    unsetenv("JF_CMD");
    unsetenv("JF_FORM");
    // The result is 1 for a form-merge job, 0 for ordinary text and -1 for a refused one: a name
    // with a slash or backslash, or no name at all. Only the first line supplies options, and each
    // word is followed by a blank, hence the one at the end.
    struct Case {
        const char* first_line;
        int result;
        const char *command, *form, *options;
    } cases[] = {
        {"^JOB invoice -z1\n", 1, "jfmerge", "invoice.mdf", "-z1 "},
        {"^JOB letter -a -b c\nbody\n", 1, "jfmerge", "letter.mdf", "-a -b c "},
        {"Dear customer\n", 0, "", "", ""},
        {"^JOB ../../etc/passwd\n", -1, "", "", ""},
        {"^JOB a/b\n", -1, "", "", ""},
        {"^JOB a\\b\n", -1, "", "", ""},
        {"^JOB\n", -1, "", "", ""},
    };
    for (const Case& c : cases) {
        std::ofstream(dir + "/part") << c.first_line;
        std::string command, form, options;
        // Starts at a value no case expects, so the check below also proves that the function
        // writes the flag when it refuses the file.
        int flag = -1;
        EXPECT_EQ(check_jetform((dir + "/part").c_str(), &command, &form, &options, &flag),
                  c.result)
            << c.first_line;
        EXPECT_EQ(flag, c.result == 1 ? 1 : 0) << c.first_line;
        EXPECT_EQ(command, c.command);
        EXPECT_EQ(form, c.form);
        EXPECT_EQ(options, c.options);
    }
    setenv("JF_CMD", "/opt/jf", 1);
    setenv("JF_FORM", "/opt/forms", 1);
    std::ofstream(dir + "/part") << "^JOB invoice\n";
    std::string command, form, options;
    int flag = 0;
    EXPECT_EQ(check_jetform((dir + "/part").c_str(), &command, &form, &options, &flag), 1);
    EXPECT_EQ(command, "/opt/jf/jfmerge");
    EXPECT_EQ(form, "/opt/forms/invoice.mdf");
    EXPECT_EQ(check_jetform((dir + "/none").c_str(), &command, &form, &options, &flag), -1);
    unsetenv("JF_CMD");
    unsetenv("JF_FORM");
    sim::remove_tree(dir);
}

TEST(GwStrings, Splitters) {
    // The literals are split because a hex escape takes every hex digit that follows: \x1dbb would
    // be read as one character. The result always has 21 parts here, the unused ones empty.
    auto parts = split_string("a\x1d" "bb\x1d\x1d" "ccc");
    ASSERT_EQ(parts.size(), 21u);
    EXPECT_EQ(parts[0], "a");
    EXPECT_EQ(parts[1], "bb");
    EXPECT_EQ(parts[2], "");
    EXPECT_EQ(parts[3], "ccc");
    EXPECT_EQ(parts[4], "");
    // A single part is cut to 40 characters.
    EXPECT_EQ(split_string(std::string(50, 'x').c_str())[0], std::string(40, 'x'));
    // Every separator is replaced, also between empty fields, and the replacement may be longer
    // than one character.
    EXPECT_EQ(subst_separator("a,b,,c", ',', "; "), "a; b; ; c");
    EXPECT_EQ(subst_separator("one", ',', ";"), "one");
}

} // namespace
