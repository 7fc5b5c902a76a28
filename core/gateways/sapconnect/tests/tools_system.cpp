// The SAP tools on a whole host: sap_idsync rebuilding the id files,
// sap_starter running the program of its destination, lambda running the
// starters, and sap_setup's dialogues against the real alpha and omega.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "dayfiles.h"
#include "terminal.h"
#include "transferhost.h"
#include "waits.h"

namespace {

using sys_test::TransferHost;

// Gives the path of a program in the build tree. Running it from there, and not from
// gateway/sapconnect, lets a test use a root in which nothing is installed.
std::string build(const std::string& rel) {
    return std::string(QX_BUILD_DIR) + "/core/gateways/sapconnect/" + rel;
}

// Returns the permission bits alone, so a result compares directly with 0600. A path that cannot
// be read gives -1, which equals no mode.
int mode_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// A FAXROOT with only its gateway directory and sap_idsync in it.
struct IdRoot {
    // root has to stay declared before gw: members are initialised in the order of their
    // declaration, and gw is built from root.
    std::string root = sim::make_temp_dir();
    std::string gw = root + "/gateway/sapconnect";
    IdRoot() {
        mkdir((root + "/gateway").c_str(), 0755);
        mkdir(gw.c_str(), 0755);
        mkdir((root + "/etc").c_str(), 0755);
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file. The tests write their input files this way so that the bytes are on disk
        // before the next program starts.
        std::ofstream(root + "/etc/config") << "FAXROOT=" << root << "\n";
    }
    ~IdRoot() { sim::remove_tree(root); }
    // Takes the environment by value, so adding FAXROOT does not change the caller's list. The
    // program runs inside the gateway directory with empty input.
    sim::Ran sync(std::vector<std::string> env = {}) {
        env.push_back("FAXROOT=" + root);
        return sim::run_in(gw, {build("sap_idsync")}, "", {&env}, 30);
    }
    std::string file(const std::string& name) { return sim::read_file(gw + "/" + name); }
    // Lists the copies sap_idsync puts aside: the name of an id file, a dot and six digits.
    // regex_match has to cover the whole name, so SVRIDS itself is not counted.
    std::vector<std::string> backups() {
        std::vector<std::string> out;
        for (const std::string& n : sim::dir_entries(gw))
            if (std::regex_match(n, std::regex("(CLNIDS|SVRIDS)\\.[0-9]{6}"))) out.push_back(n);
        return out;
    }
};

// Each case starts from id files with known old contents, so OLD and OLD100 afterwards mean that
// the run left them alone, and anything else is what it wrote.
TEST(SapIdsync, IdFilesFromTheDestinations) {
    // A section starts at each DEST line. TYPE=R puts the name in upper case into SVRIDS; TYPE=A
    // puts name and GWCLIENT into CLNIDS, joined without padding: C1 with client 7 gives C17, PRD
    // with 100 gives PRD100. Status 22 stands for a section without TYPE, and 21 for a file in
    // which no line has a key and a value.
    struct Case {
        const char* what;
        std::string ini;
        int status;
        const char* servers;
        const char* clients;
    } cases[] = {
        {"server prd and client PRD/100",
         "DEST=prd\nTYPE=R\nPROGID=X\n\nDEST=PRD\nTYPE=A\nGWCLIENT=100\n", 0, "PRD\n", "PRD100\n"},
        {"GWCLIENT before TYPE", "DEST=PRD\nGWCLIENT=100\nASHOST=h\nTYPE=A\n", 0, "", "PRD100\n"},
        {"sections back to back", "DEST=S1\nTYPE=R\nDEST=S2\nTYPE=R\nDEST=C1\nTYPE=A\nGWCLIENT=7\n",
         0, "S1\nS2\n", "C17\n"},
        {"blanks around the equals sign, comments", "/* header */\n  dest = e1  \n type = r\n", 0,
         "E1\n", ""},
        {"a section without TYPE keeps the old files", "DEST=A\nTYPE=R\nDEST=B\nGWCLIENT=1\n", 22,
         "OLD\n", "OLD100\n"},
        {"DEST twice in a row", "DEST=A\nDEST=B\nTYPE=R\n", 22, "OLD\n", "OLD100\n"},
        {"no line of key and value", "/* nothing */\n\nplain words\n", 21, "OLD\n", "OLD100\n"},
        {"binary bytes", std::string("DEST=B\n\x01\xfe=\x80\n\xff\nTYPE=R\n"), 0, "B\n", ""},
        {"a 2,000-byte line is cut, its rest no line of its own",
         "DEST=L\nTYPE=R\nPROGID=" + std::string(2000, 'x') + "\n", 0, "L\n", ""},
    };
    for (const Case& c : cases) {
        // A new root for every case, so that backups made by an earlier case cannot enter the
        // count below.
        IdRoot r;
        std::ofstream(r.gw + "/SVRIDS") << "OLD\n";
        std::ofstream(r.gw + "/CLNIDS") << "OLD100\n";
        std::ofstream(r.gw + "/saprfc.ini") << c.ini;
        sim::Ran ran = r.sync();
        EXPECT_EQ(ran.status, c.status) << c.what << "\n" << ran.err;
        EXPECT_EQ(r.file("SVRIDS"), c.servers) << c.what;
        EXPECT_EQ(r.file("CLNIDS"), c.clients) << c.what;
        if (c.status == 0) {
            EXPECT_NE(ran.err.find("Quorix/SAPconnect update performed"), std::string::npos);
            // A successful run leaves one backup of each id file. A refused one must leave none,
            // so the input has to be judged before the id files are touched.
            EXPECT_EQ(r.backups().size(), 2u) << c.what;
        } else {
            EXPECT_EQ(r.backups().size(), 0u) << c.what;
        }
    }
}

// Covers the ends other than bad contents: status 22 when saprfc.ini is not there, 20 when a
// backup name is taken, 1 after the banner of -v, and 255 with an empty FAXROOT.
TEST(SapIdsync, MissingFileTwiceInOneSecondAndTheBanner) {
    IdRoot r;
    std::ofstream(r.gw + "/SVRIDS") << "OLD\n";
    std::ofstream(r.gw + "/CLNIDS") << "OLD100\n";
    sim::Ran ran = r.sync();
    EXPECT_EQ(ran.status, 22);
    EXPECT_NE(ran.err.find("Quorix/SAPconnect update not performed"), std::string::npos);
    EXPECT_EQ(r.file("SVRIDS"), "OLD\n");
    std::ofstream(r.gw + "/saprfc.ini") << "DEST=PRD\nTYPE=R\n";
    // Twice in one second: the second run finds the backup name taken.
    for (int tries = 0; tries < 5; ++tries) {
        // Backups of the try before are removed so that the first run of this try finds its names
        // free and the count of two below holds.
        for (const std::string& b : r.backups())
            unlink((r.gw + "/" + b).c_str());
        // The first run of an earlier try has already written PRD here. Without OLD put back, the
        // backup would hold PRD and the comparison below would fail.
        std::ofstream(r.gw + "/SVRIDS") << "OLD\n";
        // Taken before the first run and compared after the second: if the clock still shows the
        // same second, both runs fell into it and wanted the same backup names.
        time_t before = time(nullptr);
        sim::Ran first = r.sync();
        sim::Ran second = r.sync();
        if (time(nullptr) != before) continue; // a second boundary fell between
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(second.status, 20) << second.err;
        // The message names CLNIDS because the run stops at that file, before it changes anything.
        EXPECT_NE(second.err.find("save of CLNIDS failed"), std::string::npos) << second.err;
        std::vector<std::string> b = r.backups();
        // Still one backup of each file: the second run added none.
        ASSERT_EQ(b.size(), 2u);
        for (const std::string& n : b) {
            // rfind with position 0 only tests the start of the name. The copy must hold OLD, the
            // contents before the first run; PRD would mean that the second run had written over
            // it.
            if (n.rfind("SVRIDS", 0) == 0) {
                EXPECT_EQ(r.file(n), "OLD\n");
            }
        }
        EXPECT_EQ(r.file("SVRIDS"), "PRD\n");
        break;
    }
    // Called without sync(), as the banner needs no FAXROOT. It goes to the error stream and the
    // status is 1, not 0.
    ran = sim::run_in(r.gw, {build("sap_idsync"), "-v"}, "", {}, 30);
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("SAPconnect update program V1.1.4  14.06.00"), std::string::npos);
    std::vector<std::string> none = {"FAXROOT="};
    ran = sim::run_in(r.gw, {build("sap_idsync")}, "", {&none}, 30);
    EXPECT_EQ(ran.status, 255) << ran.err;
}

// A host with alpha for the starter, and stand-ins of the two gateway
// programs that record their arguments and SAP_CON_DEST.
struct StarterHost {
    // h comes first because the path in gw is taken from it. The host is only laid out here, not
    // started, so that the test can first run the starter with no alpha to talk to.
    TransferHost h{"localhost", sim::free_port_base(8)};
    std::string gw = h.path("gateway/sapconnect");
    StarterHost() {
        mkdir(h.path("gateway").c_str(), 0755);
        mkdir(gw.c_str(), 0755);
        for (const char* p : {"sap_inbound", "sap_outbound"}) {
            std::string path = gw + "/" + p;
            // Each script appends a line with its name, its arguments and SAP_CON_DEST, for
            // example "sap_outbound -d PRD PRD100". Because it appends, two starts leave two
            // lines. $GWROOT is expanded when the script runs, so the starter has to pass its
            // environment on to the program.
            std::ofstream(path) << "#!/bin/sh\necho \"" << p
                                << " $* $SAP_CON_DEST\" >> \"$GWROOT/started\"\nexit 3\n";
            // A file made by ofstream has no execute permission, and the starter could not run it.
            chmod(path.c_str(), 0755);
        }
    }
    // Runs the starter once with the given id and saprfc.ini. The record of the run before is
    // removed first, since the scripts append to it.
    sim::Ran start(const std::string& id, const std::string& ini) {
        std::ofstream(gw + "/saprfc.ini") << ini;
        unlink((gw + "/started").c_str());
        std::vector<std::string> env = h.env();
        env.push_back("GWROOT=" + gw);
        // An empty id leaves SAP_CON_DEST out of the added entries instead of setting it to an
        // empty text; the case "SAP_CON_DEST unset" uses this.
        if (!id.empty()) env.push_back("SAP_CON_DEST=" + id);
        return sim::run_in(gw, {build("sap_starter")}, "", {&env}, 60);
    }
};

// All cases share one host, as start() writes saprfc.ini anew and drops the old record each time.
TEST(SapStarter, StartsTheProgramOfItsIdOnThisHostOnly) {
    StarterHost s;
    // Alpha not there: nothing starts, the complaint on the error stream.
    sim::Ran down = s.start("PRD100", "DEST=PRD\nTYPE=A\nGWCLIENT=100\nFAXGWHOST=localhost\n");
    EXPECT_EQ(down.status, 0);
    EXPECT_NE(down.err.find("open_log: a_fun_check not ok"), std::string::npos) << down.err;
    // start() removed the file and no script made it again; a file that is not there reads as an
    // empty text.
    EXPECT_EQ(sim::read_file(s.gw + "/started"), "");
    ASSERT_TRUE(s.h.start()) << s.h.failure;
    // Both sections carry the same DEST, so the id alone has to tell them apart: PRD is the server
    // section, PRD100 the client section with its GWCLIENT appended.
    const std::string pair =
        "DEST=PRD\nTYPE=R\nFAXGWHOST=localhost\n\nDEST=PRD\nTYPE=A\nGWCLIENT=100\n"
        "FAXGWHOST=localhost\n";
    // The status is 1 whenever a program was started, even if two sections ran, and does not pass
    // on the 3 with which the scripts end; it is 0 when nothing matched. FAXGWHOST counts for its
    // own section only: in the case of C100 the localhost of section S must not carry over to C.
    struct Case {
        const char* what;
        std::string id, ini;
        int status;
        std::string started;
    } cases[] = {
        {"the client id runs sap_outbound only", "PRD100", pair, 1, "sap_outbound -d PRD PRD100\n"},
        {"the server id runs sap_inbound", "PRD", pair, 1, "sap_inbound -D PRD PRD\n"},
        {"another host", "PRD100", "DEST=PRD\nTYPE=A\nGWCLIENT=100\nFAXGWHOST=other\n", 0, ""},
        {"no FAXGWHOST after a section of this host", "C100",
         "DEST=S\nTYPE=R\nFAXGWHOST=localhost\nDEST=C\nTYPE=A\nGWCLIENT=100\n", 0, ""},
        {"lower case matches in a later section", "prd100",
         "DEST=X\nTYPE=R\nFAXGWHOST=localhost\nDEST=prd\nTYPE=A\nGWCLIENT=100\nFAXGWHOST="
         "localhost\n",
         1, "sap_outbound -d prd prd100\n"},
        {"the first section's DEST is taken in upper case", "prd100",
         "DEST=prd\nTYPE=A\nGWCLIENT=100\nFAXGWHOST=localhost\n", 0, ""},
        {"two sections of one id run one after the other", "PRD",
         "DEST=PRD\nTYPE=R\nFAXGWHOST=localhost\nDEST=PRD\nTYPE=R\nFAXGWHOST=localhost\n", 1,
         "sap_inbound -D PRD PRD\nsap_inbound -D PRD PRD\n"},
        {"SAP_CON_DEST unset", "", pair, 0, ""},
        {"binary bytes and a long line", "PRD100",
         std::string("DEST=PRD\n\x01\xff\x7f=\x80\nTYPE=A\nGWCLIENT=100\nX=") +
             std::string(2000, 'y') + "\nFAXGWHOST=localhost\n",
         1, "sap_outbound -d PRD PRD100\n"},
    };
    for (const Case& c : cases) {
        sim::Ran r = s.start(c.id, c.ini);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        // The whole record is compared, so a program started in addition fails the case just as a
        // missing one does.
        EXPECT_EQ(sim::read_file(s.gw + "/started"), c.started) << c.what;
    }
    std::vector<std::string> logs = saptest::day_files(s.gw, "loggw");
    ASSERT_FALSE(logs.empty()) << "no loggw.YYYYMMDD in " << s.gw;
    std::string log = sim::read_file(s.gw + "/" + logs[0]);
    // The first line of the day's log has to be the version line, ahead of the messages of all the
    // runs above.
    EXPECT_EQ(log.substr(0, log.find('\n')), "SAPconnect startup component Version 5.6.0.0");
}

// A running host laid out by the installation script, with the installer
// and the tools in gateway/sapconnect.
struct SetupHost {
    TransferHost h{"localhost", sim::free_port_base(8)};
    std::string gw = h.path("gateway/sapconnect");
    // Holds the reason when start() returns false, for the tests to print. After success it holds
    // whatever the installation script printed.
    std::string failure;
    // The host is started before the installation script runs, and the script is not tried if the
    // host did not come up.
    bool start() {
        if (!h.start()) {
            failure = h.failure;
            return false;
        }
        auto inst = sim::run({QX_INSTALL_ROOT, QX_BUILD_DIR, h.root});
        failure = inst.second;
        return inst.first == 0;
    }
    // Runs the installed sap_setup with the answers as its standard input, one line for each
    // question. Further environment entries are put after those of the host.
    sim::Ran setup(const std::string& answers, std::vector<std::string> env = {}) {
        std::vector<std::string> e = h.env();
        e.insert(e.end(), env.begin(), env.end());
        return sim::run_in(h.root, {gw + "/sap_setup"}, answers, {&e}, 120);
    }
    sim::Ran tool(const std::vector<std::string>& argv, std::vector<std::string> env = {}) {
        std::vector<std::string> e = h.env();
        e.insert(e.end(), env.begin(), env.end());
        return sim::run_in(h.root, argv, "", {&e}, 60);
    }
    // Asks the running system through o_ctl, so it shows settings such as SAPconnect and GW_LOG
    // and not the text of etc/config. Only the first line of the output is kept.
    std::string config(const std::string& name) {
        sim::Ran r = tool({h.path("cmdline/o_ctl"), "get_config", name});
        return r.out.substr(0, r.out.find('\n'));
    }
};

// Ends every answer with a newline. An empty string is therefore a bare Enter, which accepts the
// default where the question has one.
std::string lines(std::initializer_list<const char*> answers) {
    std::string out;
    for (const char* a : answers)
        out += std::string(a) + "\n";
    return out;
}

// One pair: server TEST1 and client TESTC of SAP client 100 for the
// gateway user gwsap, with the bad answers asked again on the way.
std::string pair_answers(const char* server, const char* client) {
    // The answers are matched to the questions by position alone: a question added to or taken
    // from the dialogue shifts all that follow. Some are there to be refused: 7 is asked again,
    // the empty line after gwsap is no password, 100 and 1a are no system number before 5 is
    // taken, and 1000 is no SAP client before 100 is. The terminal test at the end walks the same
    // dialogue without them.
    return lines({"",          server,      "y",   "",      "",      "",     "",    "7",    "",
                  "",          "localhost", "",    "gwsap", "",      "pw1",  "y",   client, "y",
                  "",          "sapapp",    "100", "1a",    "5",     "",     "",    "",     "",
                  "localhost", "",          "",    "SAPU",  "sappw", "1000", "100", "y"});
}

// Three runs on one host build on each other: the first writes the files, the second has to
// replace them and keep a copy, and the third only rebuilds the id files.
TEST(SapSetup, ConnectDialogueWritesDestinationsUsersAndSettings) {
    SetupHost s;
    ASSERT_TRUE(s.start()) << s.failure;
    // Language 2, kind 2 (SAPconnect) and an empty administrator's password, the way into the pair
    // dialogue.
    const std::string head = lines({"2", "2", ""});
    sim::Ran r = s.setup(head + pair_answers("TEST1", "TESTC") + "q\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string ini = sim::read_file(s.gw + "/saprfc.ini");
    // The file holds both passwords in plain text, so only its owner may read it.
    EXPECT_EQ(mode_of(s.gw + "/saprfc.ini"), 0600);
    // Each section is compared as one block, so the order of the keys counts and no further line
    // may stand between them. It also shows derived values: in the client section GWHOST repeats
    // ASHOST, sapapp, and SYSNR 5 gives sapgw5 without a leading zero, while the server section,
    // where nothing was typed, has sapgw00.
    for (const char* want :
         {"\nDEST=TEST1\nTYPE=R\nPROGID=\nGWHOST=\nGWSERV=sapgw00\nRFC_TRACE=0\nFAXUSER=gwsap\n"
          "FAXPASSWORD=pw1\nFAXGWSRV=logsvr\nFAXGWHOST=localhost\nGWTIMEOUT=600\n\n",
          "\n\nDEST=TESTC\nTYPE=A\nASHOST=sapapp\nSYSNR=5\nGWHOST=sapapp\nGWSERV=sapgw5\n"
          "RFC_TRACE=0\nFAXUSER=gwsap\nFAXPASSWORD=pw1\nFAXGWHOST=localhost\nFAXINTERVAL=60\n"
          "FAXGWCLNT=logclnt\nGWUSER=SAPU\nGWPASSWORD=sappw\nGWCLIENT=100\nGWTIMEOUT=600\n"})
        EXPECT_NE(ini.find(want), std::string::npos) << want << "\n---\n" << ini;
    EXPECT_EQ(ini.rfind("/*----------------------------------------------------*/\n", 0), 0u)
        << ini;
    // The installer brings the id files up to date itself; no sap_idsync is run by the test. The
    // client id is the name with its SAP client, TESTC and 100.
    EXPECT_EQ(sim::read_file(s.gw + "/SVRIDS"), "TEST1\n");
    EXPECT_EQ(sim::read_file(s.gw + "/CLNIDS"), "TESTC100\n");
    EXPECT_EQ(s.config("SAPconnect"), "ON");
    EXPECT_EQ(s.config("GW_LOG"), "4");
    // Kept for the second run too, which must leave etc/config byte for byte as it is now.
    std::string cfg = sim::read_file(s.h.path("etc/config"));
    EXPECT_NE(cfg.find("GWROOT=" + s.gw + "/log\nTIFFORMAT=15\nLOGFILE_EXPIRATION=5\n"),
              std::string::npos)
        << cfg;
    // A login with the typed password shows that the gateway user was really created and its
    // password set, not only written to saprfc.ini.
    sim::Ran login = s.tool({s.h.path("cmdline/a_ctl"), "login", "pw1"}, {"SETUSER=gwsap"});
    EXPECT_EQ(login.status, 0) << login.err;
    std::string log = sim::read_file(s.gw + "/log/sap_setup.log");
    EXPECT_EQ(log.rfind("V2.1.8  19.07.00\n    \t\tSAP Gateway Installation Tool\n", 0), 0u) << log;
    // Neither password may turn up in the log or in either output stream, although both are
    // written to saprfc.ini.
    for (const std::string& text : {log, r.out, r.err}) {
        EXPECT_EQ(text.find("pw1"), std::string::npos) << text;
        EXPECT_EQ(text.find("sappw"), std::string::npos) << text;
    }
    EXPECT_NE(r.out.find("FAXPASSWORD=****"), std::string::npos) << r.out;

    // A second run with two pairs: the old file kept aside, one header,
    // two of each entry, nothing more in etc/config, the user untouched.
    r = s.setup(head + pair_answers("TEST2", "TESTD") + pair_answers("TEST3", "TESTE") + "q\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ini = sim::read_file(s.gw + "/saprfc.ini");
    // Counts occurrences that do not overlap. The text looked for must not be empty, since the
    // position then never moves on and the loop does not end.
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
            ++n;
        return n;
    };
    EXPECT_EQ(count(ini, "Entries for SAP R/3 connections"), 1u) << ini;
    // Two and not three: TEST1 and TESTC of the first run are gone, so saprfc.ini is written anew
    // and not extended.
    EXPECT_EQ(count(ini, "TYPE=R\n"), 2u) << ini;
    EXPECT_EQ(count(ini, "TYPE=A\n"), 2u) << ini;
    EXPECT_EQ(sim::read_file(s.gw + "/SVRIDS"), "TEST2\nTEST3\n");
    EXPECT_EQ(sim::read_file(s.gw + "/CLNIDS"), "TESTD100\nTESTE100\n");
    EXPECT_EQ(sim::read_file(s.h.path("etc/config")), cfg);
    bool kept = false;
    // The old file is looked for by its name with six digits added, and has to hold TEST1, which
    // only the first run wrote.
    for (const std::string& n : sim::dir_entries(s.gw))
        if (std::regex_match(n, std::regex("saprfc\\.ini\\.[0-9]{6}")))
            kept = sim::read_file(s.gw + "/" + n).find("DEST=TEST1") != std::string::npos;
    EXPECT_TRUE(kept);

    // q at the first pair: the id files follow saprfc.ini as it stands.
    unlink((s.gw + "/SVRIDS").c_str());
    r = s.setup(head + "q\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(sim::read_file(s.gw + "/SVRIDS"), "TEST2\nTEST3\n");
}

// Goes through the ways a run can end early or refuse an answer, and checks each time what must
// stay unchanged. The steps share one host, so each puts back what it replaced before the next
// begins.
TEST(SapSetup, AbortsAndRefusals) {
    SetupHost s;
    ASSERT_TRUE(s.start()) << s.failure;
    // One of the three keys there, in lower case: etc/config stays as it is.
    std::string cfg = s.h.path("etc/config");
    // The key is written with a leading blank, in lower case and with blanks around the equals
    // sign; the installer still has to recognise it as TIFFORMAT.
    std::ofstream(cfg, std::ios::app) << " tifformat = 11\n";
    // Compared near the end, after all the runs in between, among them one that finished with a
    // destination written.
    const std::string before = sim::read_file(cfg);
    // Status 255 marks an aborted run, while q at the question for a pair ends normally with 0.
    // One expected text per case is looked for in the output.
    struct Case {
        const char* what;
        std::string answers;
        std::vector<std::string> env;
        int status;
        const char* shown;
    } cases[] = {
        {"q at the language menu", "3\nq\n", {}, 255, "Installation program aborted"},
        {"end of input in the middle of a pair",
         lines({"2", "2", "", "", "TEST9", "y", ""}),
         {},
         255,
         "Installation program aborted"},
        {"an unknown kind asked again, then q",
         lines({"2", "7", "q"}),
         {},
         255,
         "Installation program aborted"},
        {"FAXROOT unset",
         lines({"2", "2", ""}),
         {"FAXROOT="},
         255,
         "FAXROOT is not set: installation aborted."},
        {"German texts", lines({"1", "7", "q"}), {}, 255, "Bitte 1, 2 oder q eingeben."},
        {"a key without a German text shows the key",
         lines({"1", "2", "", "", "", "", "q"}),
         {},
         0,
         "\nsapconn.config.svr.exit\n"},
    };
    for (const Case& c : cases) {
        // Without FAXROOT the program outside an installation finds none.
        std::vector<std::string> e = s.h.env();
        e.insert(e.end(), c.env.begin(), c.env.end());
        // Only the case with an environment of its own, FAXROOT empty, takes the program from the
        // build tree; the others use the installed one.
        sim::Ran r = c.env.empty()
                         ? s.setup(c.answers)
                         : sim::run_in(s.h.root, {build("sap_setup")}, c.answers, {&e}, 60);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.what << "\n" << r.out;
    }
    // The same answers as the first case, run again for the second text it has to show: the
    // refusal of 3 as a language.
    EXPECT_NE(s.setup("3\nq\n").out.find("not a valid_range"), std::string::npos);
    // This also covers the case that broke off after TEST9 was named: a pair that was not finished
    // must leave no file.
    EXPECT_EQ(access((s.gw + "/saprfc.ini").c_str(), F_OK), -1) << "nothing written";
    sim::Ran v = s.tool({s.gw + "/sap_setup", "-v"});
    EXPECT_EQ(v.status, 1);
    EXPECT_NE(v.err.find("* V2.1.8  19.07.00    *"), std::string::npos) << v.err;

    // The switch that cannot be set stops the run; one that reads "on"
    // is left as it is.
    std::string put = s.h.path("cmdline/o_put_config");
    std::string saved_put = put + ".saved";
    // OFF has to be set while the real o_put_config is still in place; the installer then finds a
    // switch that it must change.
    ASSERT_EQ(s.tool({put, "SAPconnect", "OFF"}).status, 0);
    ASSERT_EQ(s.config("SAPconnect"), "OFF");
    ASSERT_EQ(rename(put.c_str(), saved_put.c_str()), 0);
    // A script that always fails takes the place of the program that sets the switch.
    std::ofstream(put) << "#!/bin/sh\nexit 3\n";
    chmod(put.c_str(), 0755);
    sim::Ran r = s.setup(lines({"2", "2", "", "q"}));
    // The run has to stop at the switch with 255. Had it gone on to the pairs, the q would have
    // ended it with 0.
    EXPECT_EQ(r.status, 255) << r.out;
    EXPECT_NE(r.out.find("No connection to the alpha server"), std::string::npos) << r.out;
    EXPECT_EQ(s.config("SAPconnect"), "OFF");
    // rename replaces an existing file, so the failing script disappears in the same step.
    ASSERT_EQ(rename(saved_put.c_str(), put.c_str()), 0);
    // In lower case on purpose: the installer itself writes ON, as the first test shows, so "on"
    // still standing after the run proves that it took the value as switched on and wrote nothing.
    ASSERT_EQ(s.tool({put, "SAPconnect", "on"}).status, 0);
    ASSERT_EQ(s.config("SAPconnect"), "on");
    r = s.setup(lines({"2", "2", "", "q"}));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(s.config("SAPconnect"), "on");

    // A destination name that would leave its directory is asked again;
    // an empty gateway password too.
    // An answer longer than its field is cut and the rest of its line
    // dropped (PROGID holds 80).
    std::string progid(100, 'p');
    // The three names with a blank, a slash and a backslash are refused before GOOD is taken, and
    // the empty line before pw is the refused password. No client is named before q, and the
    // server is written all the same.
    r = s.setup(
        lines({"2", "2", "", "", "a b", "../x", "ok\\no", "GOOD", "y", "", progid.c_str(), "", "",
               "",  "",  "", "", "",    "",     "pw",     "y",    "",  "q"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(sim::read_file(s.gw + "/SVRIDS"), "GOOD\n");
    // GWHOST= has to follow the 80 characters directly. The 20 left over must neither be stored
    // nor be read as the answer to the next question.
    EXPECT_NE(sim::read_file(s.gw + "/saprfc.ini")
                  .find("\nPROGID=" + progid.substr(0, 80) + "\nGWHOST=\n"),
              std::string::npos);
    // One refusal for each bad name; a fourth would mean that GOOD, or a later answer, was turned
    // down as well.
    size_t refused = 0;
    for (size_t at = 0; (at = r.out.find("may hold no blank", at)) != std::string::npos; ++at)
        ++refused;
    EXPECT_EQ(refused, 3u) << r.out;

    EXPECT_EQ(sim::read_file(cfg), before);
    // An etc/config that cannot be extended.
    std::string saved = sim::read_file(cfg);
    // A directory in place of the file cannot be opened for writing by any user. Taking away the
    // write permission would not stop a test run as root.
    unlink(cfg.c_str());
    mkdir(cfg.c_str(), 0755);
    r = s.setup(lines({"2", "2", ""}));
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("The environment file etc/config cannot be extended."), std::string::npos)
        << r.out;
    // The file is put back before s, and with it the host, is taken down.
    rmdir(cfg.c_str());
    std::ofstream(cfg) << saved;
}

// Gives the four bytes with the highest first, so 1 becomes 00 00 00 01. The length is passed to
// the string because the zeros would otherwise end it.
std::string word(uint32_t w) {
    char b[4] = {char(w >> 24), char(w >> 16), char(w >> 8), char(w)};
    return std::string(b, 4);
}

// A page bitmap with a mark.
std::string page() {
    // The mark is a line of 300 pixels, x 100 to 399 at y 120, so that the page is not blank.
    Bitmap* bm = bm_CreateDefaultPaperBitmap();
    for (int x = 0; x < 300; ++x)
        bm_SetPixel(bm, 100 + x, 120);
    CompBitmap* c = bm_CreateCompBitmapFromBitmap(bm);
    // The bytes are copied with their length while the compressed bitmap still exists; it is
    // deleted right after.
    std::string out(reinterpret_cast<const char*>(c->data), c->length);
    bm_DeleteCompBitmap(c);
    bm_DeleteBitmap(bm);
    return out;
}

// The processes running the program of this root, by their SAP_CON_DEST.
std::vector<std::string> starters(const std::string& root) {
    std::vector<std::string> out;
    for (const std::string& pid : sim::dir_entries("/proc")) {
        // Only names made of digits are processes; /proc holds other entries too.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmd = sim::read_file("/proc/" + pid + "/cmdline");
        // A process that ended after the listing has no command line left to read and is passed
        // over here.
        if (cmd.find("sap_starter") == std::string::npos) continue;
        std::ifstream in("/proc/" + pid + "/environ", std::ios::binary);
        std::string dest, faxroot;
        // The entries of environ are separated by zero bytes, not by newlines. 13 and 8 are the
        // lengths of "SAP_CON_DEST=" and "FAXROOT=".
        for (std::string e; std::getline(in, e, '\0');) {
            if (e.rfind("SAP_CON_DEST=", 0) == 0) dest = e.substr(13);
            if (e.rfind("FAXROOT=", 0) == 0) faxroot = e.substr(8);
        }
        // Starters of other roots on the same machine, such as those of a test running at the same
        // time, are left out.
        if (faxroot == root) out.push_back(dest);
    }
    return out;
}

// The whole system: lambda runs one sap_starter per id while SAPconnect is
// on, the starter runs sap_outbound, and a fax received for the gateway
// user reaches the SAP simulator; switched off, nothing starts.
TEST(SapSystem, LambdaStartsTheDestinationsWhileSapconnectIsOn) {
    TransferHost h{"localhost", sim::free_port_base(8)};
    int sapport = sim::free_port_base(1);
    std::string gw = h.path("gateway/sapconnect"), rec = h.path("sap");
    mkdir(h.path("gateway").c_str(), 0755);
    mkdir(gw.c_str(), 0755);
    // Added before h.start(), so that the servers of the host find GWROOT when they come up.
    std::ofstream(h.path("etc/config"), std::ios::app) << "GWROOT=" << gw << "\n";
    ASSERT_TRUE(h.start()) << h.failure;
    auto inst = sim::run({QX_INSTALL_ROOT, QX_BUILD_DIR, h.root});
    ASSERT_EQ(inst.first, 0) << inst.second;
    // The calls on the host return an empty text on success and the reason otherwise, so a failed
    // comparison prints the reason.
    ASSERT_EQ(h.put_route("R1", "localhost", "sap"), "");
    ASSERT_EQ(h.put_user("localhost", "sap"), "");
    // The gateway user's password, set with the (empty) administrator's.
    ASSERT_EQ(h.call(ALPHA_PROG_BASE,
                     [](CLIENT* c) {
                         a_user_rec u{};
                         strcpy(u.userid, "sap");
                         bool_t* put = a_put_user_1(&u, c);
                         a_cha_pw_i pw{};
                         strcpy(pw.userid, "sap");
                         pw.adminpw = TRUE;
                         strcpy(pw.newpw, "faxpw");
                         // The password is only changed once the user is stored. A missing reply
                         // counts as failure, like a result other than 0.
                         int* r = put && *put ? a_cha_pw_1(&pw, c) : nullptr;
                         return r && *r == 0;
                     }),
              "");
    ASSERT_EQ(h.put_config("GW_LOG", "4"), "");
    sim::Proc sap = sim::start({QX_SAPSIM, "--listen", "127.0.0.1:" + std::to_string(sapport),
                                "--record", rec, "--user", "SAPU:pw:100"},
                               {}, h.root, "sapsim");
    // The simulator has to accept connections before any starter runs, or the first call to SAP
    // could meet a closed port.
    ASSERT_TRUE(sim::wait_for_tcp(sapport, 20)) << sap.err();
    // GWSERV holds the port number itself, and user, password and client repeat what the simulator
    // was started with, SAPU:pw:100.
    std::ofstream(gw + "/saprfc.ini")
        << "DEST=PRD\nTYPE=A\nASHOST=127.0.0.1\nGWSERV=" << sapport
        << "\nGWCLIENT=100\nGWUSER=SAPU\nGWPASSWORD=pw\nFAXUSER=sap\nFAXPASSWORD=faxpw\n"
        << "FAXGWHOST=localhost\nFAXINTERVAL=1\n";
    std::vector<std::string> env = h.env();
    auto run = [&](const std::vector<std::string>& argv) {
        return sim::run_in(gw, argv, "", {&env}, 60);
    };
    // Has to come before the gateways are started: the id PRD100 that the starter is expected to
    // run with is the one written to CLNIDS here.
    ASSERT_EQ(run({gw + "/sap_idsync"}).status, 0);
    ASSERT_EQ(sim::read_file(gw + "/CLNIDS"), "PRD100\n");
    // Starts or stops the gateways through lambda. The result is empty when the call got through
    // and lambda answered with true.
    auto gateways = [&](bool start) {
        return h.call(LAMBDA_PROG_BASE, [&](CLIENT* c) {
            bool_t* ok = start ? l_startgateways_1(nullptr, c) : l_stopgateways_1(nullptr, c);
            return ok != nullptr && *ok;
        });
    };
    struct Case {
        const char* value;
        // The order matters: "on" comes last because the starter it brings up would still be
        // running in a case after it. "yes" shows that not every text of agreement counts as
        // switched on.
        bool on;
    } cases[] = {{"OFF", false}, {"yes", false}, {"on", true}};
    for (const Case& c : cases) {
        ASSERT_EQ(run({h.path("cmdline/o_put_config"), "SAPconnect", c.value}).status, 0);
        // The call succeeds with the switch off as well; whether anything was started is seen only
        // from the processes and from l_ctl ps.
        ASSERT_EQ(gateways(true), "");
        // lambda decides within the call: switched off, nothing runs when it
        // has answered; switched on, the starter comes up in its own time.
        if (c.on)
            EXPECT_TRUE(saptest::waited(
                "the starter of PRD100", [&] { return starters(h.root).size() == 1; }, 60))
                << c.value;
        else
            EXPECT_EQ(starters(h.root), std::vector<std::string>{}) << c.value;
        std::string ps = run({h.path("cmdline/l_ctl"), "ps"}).out;
        // The regular expression must match exactly when the switch is on, so a line left over in
        // the list fails the cases that are off.
        EXPECT_EQ(std::regex_search(ps, std::regex("active +gateway/sapconnect +PRD100")), c.on)
            << c.value << "\n"
            << ps;
        if (!c.on) continue;
        // Exactly one starter, and with the id from CLNIDS. The fax that follows is stored only
        // now, when the starter is known to run.
        EXPECT_EQ(starters(h.root), std::vector<std::string>{"PRD100"});
        h.commit("1a2b", {{".1a", page()}, {".inf", word(1)}},
                 "localhost\nalpha\n\nempfang\n\n0\n5\n1\nGruss\n+49 30 1234\n12\nL1\n"
                 "1700000000\n");
        EXPECT_TRUE(saptest::waited(
            "the fax delivered to SAP",
            [&] {
                // The simulator's own record is read, so the test waits for a call that SAP has
                // answered with success and not merely for a job marked as sent.
                return sim::read_file(rec + "/calls.jsonl").find("\"outcome\": \"ok\"") !=
                       std::string::npos;
            },
            60))
            << sim::read_file(rec + "/calls.jsonl") << h.logbuch();
        // Answered before the starter is gone, therefore its end is waited for and not checked at
        // once.
        ASSERT_EQ(gateways(false), "");
        EXPECT_TRUE(saptest::waited(
            "the starter's end", [&] { return starters(h.root).empty(); }, 60));
    }
    sap.stop();
}

// SAPcomm: the archive unpacked into a root with a blank in its name, the
// side information and sapcomm.cfg of two systems, the check run (and its
// failure shown), the fax user recorded and created.
TEST(SapSetup, SapcommFilesCheckAndFaxUser) {
    SetupHost s;
    ASSERT_TRUE(s.start()) << s.failure;
    std::string pack = s.h.path("pack"), root = s.h.path("sap comm");
    for (const std::string& d : {pack, pack + "/SYS", pack + "/SYS/exe", pack + "/SYS/exe/opt",
                                 pack + "/SYS/profile", root, s.h.path("gateway/sap")})
        mkdir(d.c_str(), 0755);
    // The two programs go into the archive, not into the target root; they reach it only if the
    // installer unpacks sapcomm.tar.Z.
    for (const char* p : {"scmimvk", "scmcfgcc"}) {
        std::string to = pack + "/SYS/exe/opt/" + p;
        std::ofstream(to) << sim::read_file(std::string(QX_SAPCOMM_SIM) + "/" + p);
        chmod(to.c_str(), 0755);
    }
    // Packed beside the script for the check, this leads to the failure whose message is expected
    // below; the run itself still has to end with 0.
    std::ofstream(pack + "/SYS/exe/opt/scmcfgcc.status") << "3\n";
    // The paths are passed as $0 and $1 and not pasted into the command, so the shell does not
    // split them. The cd makes the names in the archive start with SYS. The status checked is that
    // of compress, the last command of the pipe.
    auto packed = sim::run({"sh", "-c", "cd \"$0\" && tar cf - SYS | compress -c > \"$1\"", pack,
                            s.h.path("gateway/sap/sapcomm.tar.Z")});
    ASSERT_EQ(packed.first, 0) << packed.second;
    std::string answers =
        lines({"2", "1", "",
               // side information: PRD on sapprd, instance 1a asked again
               "PRD", "y", "sapprd", "1a", "0", "y", "ABCDEFGH", "y", "sapabc", "12", "y", "",
               // sapcomm.cfg: two entries of the names above, then c
               "", "1000", "100", "SAPU", "pw", "", "", "5,5", "y", "10", "", "", "", "", "y", "",
               "100", "SAPV", "pw2", "", "", "", "", "y", "c",
               // the fax user
               "", "sapfax", "faxpw"});
    // SAPCOMMROOT names the directory with the blank, so every command the installer builds from
    // it has to keep the path in one piece.
    sim::Ran r = s.setup(answers, {"SAPCOMMROOT=" + root});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string profile = root + "/SYS/profile";
    std::string side = sim::read_file(profile + "/sideinfo");
    // Instance 0 is written with two digits, giving sapdp00 and sapgw00; the 1a typed before it
    // was refused. Instance 12 is used as it stands.
    EXPECT_NE(side.find("\nDEST=PRD\nLU=sapprd\nTP=sapdp00\nGWHOST=sapprd\nGWSERV=sapgw00\n"
                        "PROTOCOL=I\n\n"),
              std::string::npos)
        << side;
    EXPECT_NE(side.find("TP=sapdp12\nGWHOST=sapabc\nGWSERV=sapgw12\n"), std::string::npos) << side;
    std::string cfg = sim::read_file(profile + "/sapcomm.cfg");
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = 0; (at = cfg.find(what, at)) != std::string::npos; at += what.size())
            ++n;
        return n;
    };
    // The name is system, M and client: PRD, M and 100 give PRDM100. ABCDEFGH with M100 would have
    // 12 characters, so the second entry falls back to its number and becomes ABCDEFGH2.
    EXPECT_EQ(count("\n\tDESTINATION\tPRDM100\n"), 1u) << cfg;
    // Too long with its client: the system name and the entry number.
    EXPECT_EQ(count("\n\tDESTINATION\tABCDEFGH2\n"), 1u) << cfg;
    EXPECT_EQ(count("PROGRAM\tSCB\n"), 1u);
    EXPECT_EQ(count("PROGRAM\tMVK\n"), 1u);
    EXPECT_EQ(count("\n\tDESTINATION\t"), 2u);
    EXPECT_EQ(count("\n\tCHANNEL\t"), 3u) << "two entries and the fax side";
    EXPECT_EQ(count("\t\t\tTO-CHANNEL\tPRDM100\n"), 3u);
    EXPECT_EQ(count("\tLOGFILE_EXPIRATION\t5\n"), 3u);
    EXPECT_EQ(count("\tPERIODIC\tEVERY10M\n"), 8u);
    EXPECT_EQ(count("FROM"), 0u);
    EXPECT_EQ(count("UNTIL"), 0u);
    // The newline belongs to the text looked for, so the second entry's pw2 is not counted.
    EXPECT_EQ(count("\t\tPASSWORD\tpw\n"), 1u);
    EXPECT_EQ(mode_of(profile + "/sapcomm.cfg"), 0600);
    // The script for the check leaves this record in the unpacked directory when it is run, so an
    // empty text would mean that it was never called.
    EXPECT_NE(sim::read_file(root + "/SYS/exe/opt/scmcfgcc.record"), "") << "the check ran";
    EXPECT_NE(r.out.find("The check of the configuration failed."), std::string::npos) << r.out;
    EXPECT_EQ(sim::read_file(profile + "/scmimvk.cfg"), "FAXUSER=sapfax\nFAXPASSWORD=faxpw\n");
    EXPECT_EQ(mode_of(profile + "/scmimvk.cfg"), 0600);
    EXPECT_EQ(s.config("SAP_LOG"), "4");
    sim::Ran login = s.tool({s.h.path("cmdline/a_ctl"), "login", "faxpw"}, {"SETUSER=sapfax"});
    EXPECT_EQ(login.status, 0) << login.err;
    std::string log = sim::read_file(root + "/sap_setup.log");
    EXPECT_EQ(log.rfind("V2.1.8  19.07.00\n", 0), 0u) << log;
    // pw is looked for between a tab and a newline, the form it has in sapcomm.cfg, because the
    // two letters alone could stand within other words.
    for (const std::string& text : {log, r.out, r.err})
        for (const char* secret : {"faxpw", "\tpw\n", "pw2"})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;

    // A second run: SAPcomm is there, so the profile must be; the user in
    // scmimvk.cfg is kept and the run ends without adding one.
    r = s.setup(lines({"2", "1", "", "", "c", "", ""}), {"SAPCOMMROOT=" + root});
    EXPECT_EQ(r.status, 255) << r.out;
    EXPECT_NE(r.out.find("A fax user is already configured"), std::string::npos) << r.out;
    EXPECT_EQ(sim::read_file(profile + "/scmimvk.cfg"), "FAXUSER=sapfax\nFAXPASSWORD=faxpw\n");
}

// The installer on a real terminal (tmux): the passwords are not echoed,
// the pair is written as on a pipe.  Before the gateway user's password
// the terminal's output is held (XOFF): the installer blocks writing the
// question, and its echo must be off already then, so that nothing typed
// once the question shows can appear.
TEST(SapSetup, DialogueOnATerminal) {
    if (!saptest::Terminal::available()) GTEST_SKIP() << "tmux is not installed";
    SetupHost s;
    ASSERT_TRUE(s.start()) << s.failure;
    // Declared after s, so it is destroyed first: the tmux server and the installer in it are gone
    // before the host is taken down.
    saptest::Terminal t({s.gw + "/sap_setup"}, s.h.env(), s.h.root);
    // A prompt is looked for on the whole visible screen, so each has to be a text that is not
    // there yet when its step begins; otherwise the answers would be typed too early.
    struct Step {
        const char* prompt; // waited for before the answers
        std::vector<const char*> answers;
        bool held = false;  // typed with the output held, one answer
        bool ahead = false; // typed with keys for the next question, a password's
    } steps[] = {
        {"Please select the installation language", {"2"}},
        {"2 - SAPconnect", {"2"}},
        {"Password of the fax system's administrator", {""}},
        {"destination pair no. 1", {""}},
        {"Name of server destination no. 1",
         {"TEST1", "y", "", "", "", "", "", "", "localhost", ""}},
        {"user of the gateway:", {"gwsap"}, true},
        {"Password of the Quorix user", {"pw1"}},
        {"Server destination no. 1:",
         {"y", "TESTC", "y", "", "sapapp", "5", "", "", "", "", "localhost", "", "", "SAPU"},
         false,
         true},
        {"Password of the SAP user", {"sappw"}},
        {"SAP client (0 to 999)", {"100"}},
        {"Client destination no. 1:", {"y"}},
        {"destination pair no. 2", {"q"}},
    };
    std::string secret; // the password typed last: on the screen by the next prompt?
    for (const Step& st : steps) {
        ASSERT_TRUE(t.at(st.prompt)) << st.prompt << "\n" << t.screen();
        // An empty text would be found on any screen, so steps that did not follow a password are
        // left out. The check waits for the next prompt because an echo would be on the screen by
        // then.
        if (!secret.empty()) {
            EXPECT_EQ(t.screen().find(secret), std::string::npos) << t.screen();
        }
        // Only prompts that begin with these words ask for a password. For the administrator the
        // answer is empty, so nothing is checked after it.
        secret = std::string(st.prompt).find("Password of the") == 0 ? st.answers[0] : "";
        if (st.held) {
            // An ASSERT that fails inside the helper only leaves the helper; the macro around the
            // call makes the test stop as well.
            ASSERT_NO_FATAL_FAILURE(t.type_held_then_expect_no_echo(st.answers[0]));
            continue;
        }
        if (st.ahead) {
            // SAPU is the last of these answers and the question after it is for the SAP password.
            // The extra line "typedahead" waits in the input at that moment and has to be thrown
            // away.
            ASSERT_NO_FATAL_FAILURE(t.type_ahead(
                std::vector<std::string>(st.answers.begin(), st.answers.end()), "typedahead"));
            continue;
        }
        // The answers of one step are typed without waiting for each question; the terminal keeps
        // them until the installer reads them.
        for (const char* a : st.answers)
            t.type(a);
    }
    // Printed by the shell of the pane after the installer has ended, so the files below are
    // complete when they are read.
    ASSERT_TRUE(t.at("EXIT=0")) << t.screen();
    EXPECT_EQ(mode_of(s.gw + "/saprfc.ini"), 0600);
    std::string ini = sim::read_file(s.gw + "/saprfc.ini");
    EXPECT_NE(ini.find("FAXPASSWORD=pw1\n"), std::string::npos) << ini;
    // "typedahead" would stand here if the installer had taken the waiting line as the password.
    EXPECT_NE(ini.find("GWPASSWORD=sappw\n"), std::string::npos) << "keys typed ahead taken\n"
                                                                 << ini;
    EXPECT_EQ(sim::read_file(s.gw + "/CLNIDS"), "TESTC100\n");
}

} // namespace
