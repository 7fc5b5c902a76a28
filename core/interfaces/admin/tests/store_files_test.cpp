// store_init on a fresh installation's store (alpha started on it by
// lambda afterwards), filecheck on small trees, station_id against omega
// and alpha.
#include <dirent.h>

#include <fstream>

#include "admin_env.h"
#include "proto/alpha.h"

namespace {

using admin_test::Admin;
using admin_test::exists;

// Checks store_init, filecheck and station_id by exit status, by messages and by what they leave
// on disk or in alpha. The store_init tests set env and work themselves, because the tool runs
// before any alpha uses the store; the second one then starts alpha on the result. The filecheck
// tests build temporary trees and remove them at their end. The station_id test starts both
// servers, as the routing rules lie in omega and the users' values in alpha. lines_of() splits a
// text for the store_init tests; a final newline gives no extra empty element.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

TEST_F(Admin, StoreInitNewAndUpdate) {
    env = {"FAXROOT=" + in.root};
    work = in.path("work");
    mkdir(work.c_str(), 0755);
    std::string cfg = in.path("alpha/DIRBUCKET.cfg");
    // No argument gives 33, an unknown or surplus one 24, whether the mode before it is right or
    // not.
    const struct {
        std::vector<std::string> args;
        int status;
    } refused[] = {
        {{}, 33}, {{"newer"}, 24}, {{"new", "-verbose"}, 24}, {{"update", "-debug", "x"}, 24}};
    for (const auto& c : refused)
        EXPECT_EQ(tool("store_init", c.args).status, c.status);
    sim::Ran r = tool("store_init", {"-?"});
    EXPECT_EQ(r.status, 35);
    EXPECT_NE(r.err.find("stop alpha before using!\n"), std::string::npos) << r.err;
    // Still the four lines the installation came with, so none of the calls so far has touched the
    // store.
    EXPECT_EQ(sim::read_file(cfg), "0 send\n0 receive\n0 pool\n1 (sig+scratch)\n");

    r = tool("store_init", {"new"});
    EXPECT_EQ(r.status, 0) << r.err;
    // One line each for send, receive, pool and the signature and scratch directories, led by the
    // number of buckets.
    EXPECT_EQ(sim::read_file(cfg), "16 init\n16 init\n16 init\n1 init\n");
    // The 16 buckets are named by one hexadecimal digit, 0 to f. A directory "10" would be a
    // seventeenth.
    for (const char* area : {"s", "e", "p"})
        for (const char* b : {"0", "9", "a", "f"})
            EXPECT_TRUE(exists(in.path("alpha/") + area + "/" + b)) << area << b;
    EXPECT_FALSE(exists(in.path("alpha/s/10")));
    EXPECT_TRUE(exists(in.path("alpha/p/scratch")) && exists(in.path("alpha/p/signature")));
    // Again on the complete tree, with its trace.
    r = tool("store_init", {"new", "-debug"});
    EXPECT_EQ(r.status, 0);
    // Directories left by the first run are no error; the run only notes them and ends with 0.
    EXPECT_NE(r.err.find("directory '" + in.path("alpha/s/0") + "' exists already\n"),
              std::string::npos);
    EXPECT_NE(r.err.find("file '" + cfg + "' removed\n"), std::string::npos);
    EXPECT_EQ(lines_of(r.err).back(), "error code 0");

    // A store that holds documents is not laid out anew.
    std::ofstream(in.path("alpha/e/3/1a3.1a")) << "page";
    r = tool("store_init", {"new"});
    // The run names the document it found. DIRBUCKET.cfg is still there, so the search for
    // documents comes before the removal seen in the trace above.
    EXPECT_EQ(r.status, 44);
    EXPECT_NE(r.err.find(in.path("alpha/e/3/1a3.1a")), std::string::npos) << r.err;
    EXPECT_EQ(sim::read_file(cfg), "16 init\n16 init\n16 init\n1 init\n");

    // update: an existing file stays, only the analysis runs.
    r = tool("store_init", {"update"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sim::read_file(cfg), "16 init\n16 init\n16 init\n1 init\n");
    EXPECT_TRUE(exists(in.path("alpha/e/3/1a3.1a")));
}

TEST_F(Admin, StoreInitUpdateWithoutFileThenAlphaStarts) {
    env = {"FAXROOT=" + in.root};
    work = in.path("work");
    mkdir(work.c_str(), 0755);
    std::string cfg = in.path("alpha/DIRBUCKET.cfg");
    // The starting point is a store without its description and without the two directories under
    // p; update has to supply both.
    unlink(cfg.c_str());
    sim::run({"rm", "-rf", in.path("alpha/p/scratch"), in.path("alpha/p/signature")});
    sim::Ran r = tool("store_init", {"update"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> l = lines_of(sim::read_file(cfg));
    ASSERT_EQ(l.size(), 4u);
    // update enters 0 for the areas where new enters 16. Of the last two lines only the leading
    // number is compared.
    EXPECT_EQ(l[0], "0 update");
    EXPECT_EQ(l[1], "0 update");
    EXPECT_EQ(l[2].rfind("0 ", 0), 0u) << l[2];
    EXPECT_EQ(l[3].rfind("1 ", 0), 0u) << "the analysis set the signature layout: " << l[3];
    EXPECT_TRUE(exists(in.path("alpha/p/scratch")) && exists(in.path("alpha/p/signature")));

    // The layout has to be finished before start(), because alpha analyses the store when it comes
    // up.
    r = tool("store_init", {"new"});
    ASSERT_EQ(r.status, 0) << r.err;
    start(true);
    ASSERT_FALSE(HasFatalFailure());
    // alpha's own log shows that it accepted the layout the tool made.
    EXPECT_NE(sim::read_file(in.path("alpha/logbuch")).find("analyse_bucket : ok"),
              std::string::npos);
}

TEST_F(Admin, FilecheckCountsProblems) {
    std::string d = sim::make_temp_dir();
    // With count 0 the file etc/files.count stays as the call before left it, so the empty list
    // further down is still measured against 3.
    auto check = [&](const std::string& list, int count = 0) {
        if (count > 0) {
            mkdir((d + "/etc").c_str(), 0755);
            std::ofstream(d + "/etc/files.count") << count << "\n";
        }
        std::ofstream(d + "/files.list") << list;
        return sim::run_in(d, {std::string(QX_ADMIN_DIR) + "/filecheck"}, "", {}, 20);
    };
    mkdir((d + "/bin").c_str(), 0755);
    std::ofstream(d + "/bin/a") << "12345";
    std::ofstream(d + "/bin/b") << "";
    std::ofstream(d + "/c") << "abc";
    // An entry is a length, a comma and a path. The last one has no newline and has to count all
    // the same; bin/b shows that 0 is a proper length.
    sim::Ran r = check("         5,bin/a\n         0,bin/b\n         3,c", 3);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    r = check("         5,bin/a\n         7,bin/b\n         3,gone\n", 3);
    // The exit status is the number of problems: one wrong length and one missing file.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "File 'bin/b': length 0 does not match 7\nFile 'gone' not found\n");
    // Entries that are no length and path, leave the tree or name a directory.
    r = check("x,bin/a\n3,../c\n3,/etc/passwd\n0,bin\n5,bin/a\n", 5);
    // Four of the five entries are wrong; the last is right and adds nothing.
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "Bad entry in 'files.list', line 1\nBad entry in 'files.list', line 2\n"
                     "Bad entry in 'files.list', line 3\nFile 'bin' is no plain file\n");
    // Fewer entries than the release's list, or none.
    r = check("5,bin/a\n", 3);
    // 255 is kept for a list that cannot be used, as opposed to a number of problems.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Missing files in 'files.list'\n");
    r = check("");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Missing files in 'files.list'\n");
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "1,none" + std::to_string(i) + "\n";
    r = check(many, 300);
    // An exit status has eight bits: 300 would arrive as 44, and 256 as 0, which means success.
    // The number is therefore held at 254, the highest value below the 255 for an unusable list.
    EXPECT_EQ(r.status, 254);
    unlink((d + "/files.list").c_str());
    r = sim::run_in(d, {std::string(QX_ADMIN_DIR) + "/filecheck"}, "", {}, 20);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Cannot open file 'files.list'\n");
    sim::remove_tree(d);
}

// The tree install-root.sh lays out is complete by its own list.
TEST(Filecheck, InstalledTreeIsComplete) {
    std::string root = sim::make_temp_dir();
    auto [rc, text] = sim::run({QX_SOURCE_DIR "/tests/system/install-root.sh", QX_BINARY_DIR, root});
    ASSERT_EQ(rc, 0) << text;
    std::string filecheck = std::string(QX_ADMIN_DIR) + "/filecheck";
    sim::Ran r = sim::run_in(root, {filecheck}, "", {}, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Guards against a list that is complete only because it is nearly empty.
    EXPECT_GT(std::stoi(sim::read_file(root + "/etc/files.count")), 20);
    // One file removed and one made longer give exactly the two problems expected below.
    unlink((root + "/etc/groupclean").c_str());
    std::ofstream(root + "/etc/tariffs/lcr_49", std::ios::app) << "; one more line\n";
    r = sim::run_in(root, {filecheck}, "", {}, 60);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("File 'etc/groupclean' not found\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("File 'etc/tariffs/lcr_49': length"), std::string::npos) << r.err;
    sim::remove_tree(root);
}

TEST_F(Admin, StationIdPerUserOfTheRoutingRules) {
    start(true);
    ASSERT_FALSE(HasFatalFailure());
    // Two names of the one alpha, interleaved; rules without a digit
    // extension or without a user are skipped.
    for (int i = 0; i < 25; ++i) {
        // Rule number 7 gives user U7 the extension 77 on localhost, number 12 gives U12 the
        // extension 712 on 127.0.0.1.
        std::string n = std::to_string(i);
        ASSERT_EQ(o_put_ron_lib(o, ("R" + n).c_str(), "", ("7" + n).c_str(), "",
                                i % 2 ? "localhost" : "127.0.0.1", ("U" + n).c_str(), "", "", 0),
                  OCL_OK);
    }
    ASSERT_EQ(o_put_ron_lib(o, "RX", "", "x77", "", "localhost", "UX", "", "", 0), OCL_OK);
    ASSERT_EQ(o_put_ron_lib(o, "RY", "", "88", "", "localhost", "", "G1", "", 0), OCL_OK);
    CLIENT* a = qx_clnt_create("localhost", ALPHA_PROG_BASE, 1);
    ASSERT_NE(a, nullptr);
    // Reads the value back from alpha directly. A failed call gives "(failed)", so it cannot pass
    // for a user whose value is empty, as UX is expected to be.
    auto tsi = [&](const std::string& user) {
        a_usrconf_i q{};
        snprintf(q.userid, sizeof q.userid, "%s", user.c_str());
        snprintf(q.name, sizeof q.name, "TSI");
        char* v = a_get_usrconf_1(&q, a);
        return v ? std::string(v) : std::string("(failed)");
    };

    sim::Ran r = tool("station_id", {"test"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The test run writes "+49 TEST-" and the extension, for U0 "+49 TEST-70". Counting over all
    // users leaves open which ten it takes.
    int changed = 0;
    for (int i = 0; i < 25; ++i)
        changed += tsi("U" + std::to_string(i)).rfind("+49 TEST-7", 0) == 0;
    EXPECT_EQ(changed, 10);

    r = tool("station_id", {"+41 44 555-"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The argument is put before the extension as it stands: "+41 44 555-" and 77.
    EXPECT_EQ(tsi("U7"), "+41 44 555-77");
    EXPECT_EQ(tsi("U12"), "+41 44 555-712");
    EXPECT_EQ(tsi("UX"), "");
    // The rules alternate between the two names, so a walk in rule order would change host 24
    // times. A single message shows that the entries are grouped by host first.
    size_t next = r.err.find("Next alpha host 'localhost'\n");
    EXPECT_NE(next, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Next alpha host", next + 1), std::string::npos) << "each alpha once";
    EXPECT_NE(r.err.find(" user U7, TSI +41 44 555-77 : ok\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("UX"), std::string::npos);
    qx_clnt_destroy(a);

    // A refused entry ends the walk, and the run says so.
    start_filters(0, {"-f", "106"});
    ASSERT_FALSE(HasFatalFailure());
    r = tool("station_id", {"+1-"});
    EXPECT_EQ(r.status, 4) << r.err;
    // The only line written: after U0 no other user is tried.
    EXPECT_EQ(r.err, " user U0, TSI +1-70 : not ok\n");
    env.pop_back();

    r = tool("station_id", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("   or : " + in.path("etc/station_id") +
                         " test   (for test run with 10 entries)\n"),
              std::string::npos)
        << r.err;
    // Names under "invalid" are reserved and never resolve, so this failure does not depend on the
    // network.
    env.push_back("OMEGAHOST=nohost.invalid");
    r = tool("station_id", {"+1-"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "Cannot contact omega host 'nohost.invalid'\n");
}

} // namespace
