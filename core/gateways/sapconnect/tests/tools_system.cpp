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

#include "alpha_env.h"
#include "server.h"
#include "stdenv/mvk_crypt.h"
#include "transferhost.h"

namespace {

using sys_test::TransferHost;

std::string build(const std::string& rel) {
    return std::string(QX_BUILD_DIR) + "/core/gateways/sapconnect/" + rel;
}

int mode_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// A FAXROOT with only its gateway directory and sap_idsync in it.
struct IdRoot {
    std::string root = sim::make_temp_dir();
    std::string gw = root + "/gateway/sapconnect";
    IdRoot() {
        mkdir((root + "/gateway").c_str(), 0755);
        mkdir(gw.c_str(), 0755);
        mkdir((root + "/etc").c_str(), 0755);
        std::ofstream(root + "/etc/config") << "FAXROOT=" << root << "\n";
    }
    ~IdRoot() { sim::remove_tree(root); }
    sim::Ran sync(std::vector<std::string> env = {}) {
        env.push_back("FAXROOT=" + root);
        return sim::run_in(gw, {build("sap_idsync")}, "", {&env}, 30);
    }
    std::string file(const std::string& name) { return sim::read_file(gw + "/" + name); }
    std::vector<std::string> backups() {
        std::vector<std::string> out;
        for (const std::string& n : sim::dir_entries(gw))
            if (std::regex_match(n, std::regex("(CLNIDS|SVRIDS)\\.[0-9]{6}"))) out.push_back(n);
        return out;
    }
};

TEST(SapIdsync, IdFilesFromTheDestinations) {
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
        {"a 2,000-byte line is cut, its rest no line of its own",
         "DEST=L\nTYPE=R\nPROGID=" + std::string(2000, 'x') + "\n", 0, "L\n",
         ""},
    };
    for (const Case& c : cases) {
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
            EXPECT_EQ(r.backups().size(), 2u) << c.what;
        } else {
            EXPECT_EQ(r.backups().size(), 0u) << c.what;
        }
    }
}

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
        for (const std::string& b : r.backups())
            unlink((r.gw + "/" + b).c_str());
        std::ofstream(r.gw + "/SVRIDS") << "OLD\n";
        time_t before = time(nullptr);
        sim::Ran first = r.sync();
        sim::Ran second = r.sync();
        if (time(nullptr) != before) continue; // a second boundary fell between
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(second.status, 20) << second.err;
        EXPECT_NE(second.err.find("save of CLNIDS failed"), std::string::npos) << second.err;
        std::vector<std::string> b = r.backups();
        ASSERT_EQ(b.size(), 2u);
        for (const std::string& n : b) {
            if (n.rfind("SVRIDS", 0) == 0) EXPECT_EQ(r.file(n), "OLD\n");
        }
        EXPECT_EQ(r.file("SVRIDS"), "PRD\n");
        break;
    }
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
    TransferHost h{"localhost", sim::free_port_base(8)};
    std::string gw = h.path("gateway/sapconnect");
    StarterHost() {
        mkdir(h.path("gateway").c_str(), 0755);
        mkdir(gw.c_str(), 0755);
        for (const char* p : {"sap_inbound", "sap_outbound"}) {
            std::string path = gw + "/" + p;
            std::ofstream(path) << "#!/bin/sh\necho \"" << p
                                << " $* $SAP_CON_DEST\" >> \"$GWROOT/started\"\nexit 3\n";
            chmod(path.c_str(), 0755);
        }
    }
    sim::Ran start(const std::string& id, const std::string& ini) {
        std::ofstream(gw + "/saprfc.ini") << ini;
        unlink((gw + "/started").c_str());
        std::vector<std::string> env = h.env();
        env.push_back("GWROOT=" + gw);
        if (!id.empty()) env.push_back("SAP_CON_DEST=" + id);
        return sim::run_in(gw, {build("sap_starter")}, "", {&env}, 60);
    }
};

TEST(SapStarter, StartsTheProgramOfItsIdOnThisHostOnly) {
    StarterHost s;
    // Alpha not there: nothing starts, the complaint on the error stream.
    sim::Ran down = s.start("PRD100", "DEST=PRD\nTYPE=A\nGWCLIENT=100\nFAXGWHOST=localhost\n");
    EXPECT_EQ(down.status, 0);
    EXPECT_NE(down.err.find("open_log: a_fun_check not ok"), std::string::npos) << down.err;
    EXPECT_EQ(sim::read_file(s.gw + "/started"), "");
    ASSERT_TRUE(s.h.start()) << s.h.failure;
    const std::string pair =
        "DEST=PRD\nTYPE=R\nFAXGWHOST=localhost\n\nDEST=PRD\nTYPE=A\nGWCLIENT=100\n"
        "FAXGWHOST=localhost\n";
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
         "DEST=X\nTYPE=R\nFAXGWHOST=localhost\nDEST=prd\nTYPE=A\nGWCLIENT=100\nFAXGWHOST=localhost\n",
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
        EXPECT_EQ(sim::read_file(s.gw + "/started"), c.started) << c.what;
    }
    std::string log = sim::read_file(s.gw + "/loggw." + sim::run({"date", "+%Y%m%d"}).second.substr(0, 8));
    EXPECT_EQ(log.substr(0, log.find('\n')), "SAPconnect startup component Version 5.6.0.0");
}

} // namespace
