// The servers' call log: rotation with one older generation, the links in
// FAXROOT/logging, the header lines, and the shared line writer.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "dir_listing.h"
#include "os/os.h"
#include "stdenv/srvreg.h"

namespace {

// A file that cannot be opened reads as the empty string. The file is opened afresh on every call,
// so the text is what has reached it by then, not what a stream still holds in its buffer.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Answers 0 when the path cannot be examined. stat follows symbolic links, so a link and its
// target give the same number whether the link is hard or symbolic.
ino_t inode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Gives each test a root directory of its own and makes its "alpha" directory the current one, so
// bare names such as "logbuch" resolve there. The current directory and the environment belong to
// the whole process, so these tests cannot share it with others running at the same time.
class CallLog : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/qxsrvlog.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        work = root + "/alpha";
        ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/logging").c_str(), 0755), 0);
        ASSERT_EQ(chdir(work.c_str()), 0);
        setenv("FAXROOT", root.c_str(), 1);
        // A value inherited from the shell would otherwise decide whether logging starts switched
        // on.
        unsetenv("QUORIXLOG");
        std::ofstream("nohup.out") << "out\n";
        std::ofstream("nohup.old") << "old\n";
    }
    void TearDown() override {
        // Step out first, so that the process is not left in a directory that is being removed.
        ASSERT_EQ(chdir("/"), 0);
        OSRemoveTree(root.c_str());
    }
    std::string link(const char* name) { return root + "/logging/" + name; }
    std::string root, work;
};

// "<time text> <text>" lines.
const std::string time_text = R"([ 0-9]{2}\.[ 0-9]{2}\.[0-9]{2} [ 0-9]{2}:[0-9]{2}:[0-9]{2} )";

} // namespace

TEST_F(CallLog, StartRotationAndLinks) {
    FILE* log = nullptr;
    testing::internal::CaptureStderr();
    ASSERT_EQ(srvLogLinkLogFiles(SRV_KIND_ALPHA, &log, 1), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string("alpha server ") + srvBuildText() + "\n");
    std::fputs("first run\n", log);
    // Nothing flushes the stream before this read, so the check also needs the log stream to hand
    // over each line as it is written.
    std::string first = read_text("logbuch");
    // regex_match must cover the whole text and '.' does not match a newline, so an extra or
    // missing line fails the check.
    EXPECT_TRUE(
        std::regex_match(first, std::regex(time_text + "alpha server BUILD: .*; DATE: .*\n" +
                                           time_text + "alpha server started\nfirst run\n")))
        << first;
    EXPECT_EQ(inode(link("a_logfile")), inode("logbuch"));
    EXPECT_EQ(inode(link("a_errfile")), inode("nohup.out"));
    EXPECT_EQ(inode(link("a_errfile.old")), inode("nohup.old"));

    // A rotation during the run: the stream is reused, one older generation.
    FILE* same = log;
    ASSERT_EQ(srvLogLinkLogFiles(SRV_KIND_ALPHA, &log, 0), 1);
    EXPECT_EQ(log, same);
    std::fputs("second run\n", log);
    EXPECT_EQ(read_text("logbuch.old"), first);
    EXPECT_TRUE(std::regex_match(read_text("logbuch"),
                                 std::regex(time_text + "alpha server BUILD: .*\n" + time_text +
                                            "logfile continued\nsecond run\n")));
    // Kept to show that the next rotation replaces the older generation: "logbuch.old" must then
    // hold the second run, and the first is gone.
    std::string second = read_text("logbuch");
    ASSERT_EQ(srvLogLinkLogFiles(SRV_KIND_ALPHA, &log, 0), 1);
    EXPECT_EQ(read_text("logbuch.old"), second);
    EXPECT_EQ(inode(link("a_logfile.old")), inode("logbuch.old"));
    EXPECT_EQ(inode(link("a_logfile")), inode("logbuch"));
    std::fclose(log);
    EXPECT_EQ(listing("."), "logbuch\nlogbuch.old\nnohup.old\nnohup.out\n");
}

TEST_F(CallLog, KindsNamesAndUnopenableLog) {
    struct Case {
        int kind;
        const char* name;
        const char* link;
    };
    for (Case c : {Case{SRV_KIND_GAMMA, "gamma server", "g_logfile"},
                   Case{SRV_KIND_THETA, "theta server", "t_logfile"},
                   Case{SRV_KIND_OMEGA, "omega server", "o_logfile"},
                   Case{SRV_KIND_SIGMA, "sigma server", "s_logfile"},
                   Case{SRV_KIND_PI, "pi server", "p_logfile"}, Case{7, "", nullptr}}) {
        // Leaves a non-empty log in place before each round, so every call starts with an earlier
        // file to deal with.
        std::ofstream("logbuch", std::ios::app) << "earlier\n";
        EXPECT_STREQ(srvLogServerName(c.kind), c.name);
        FILE* log = nullptr;
        testing::internal::CaptureStderr();
        ASSERT_EQ(srvLogLinkLogFiles(c.kind, &log, 1), 1);
        testing::internal::GetCapturedStderr();
        std::fclose(log);
        if (c.link != nullptr) {
            EXPECT_EQ(inode(link(c.link)), inode("logbuch")) << c.kind;
        }
    }
    std::string links = listing(root + "/logging");
    // Five known kinds with four links each, the log and error files and their ".old" forms, make
    // 20 lines; kind 7 still gets its log opened but adds no link.
    EXPECT_EQ(std::count(links.begin(), links.end(), '\n'), 5 * 4) << links;

    // A log that cannot be opened does not stop the server.
    ASSERT_EQ(unlink("logbuch"), 0);
    // A directory cannot be opened for writing even by root, so the failure does not depend on the
    // account running the test.
    ASSERT_EQ(mkdir("logbuch", 0755), 0);
    ASSERT_EQ(rmdir("logbuch.old"), -1);
    unlink("logbuch.old");
    ASSERT_EQ(mkdir("logbuch.old", 0755), 0); // cannot be removed as a file
    FILE* log = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(srvLogLinkLogFiles(SRV_KIND_ALPHA, &log, 1), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("can't remove logbuch.old, errno="), std::string::npos) << err;
    EXPECT_NE(err.find("cannot open logbuch\n"), std::string::npos) << err;
    EXPECT_EQ(log, nullptr);
}

TEST_F(CallLog, SharedWriterKeepsLinesAndRotatesAtItsLimit) {
    SrvCallLog off;
    EXPECT_EQ(srvLogOpen(&off, SRV_KIND_OMEGA, 0, 3), 0);
    srvLogWrite(&off, "o_get_user_1(x) : entry not found");
    EXPECT_NE(access("logbuch", F_OK), 0) << "nothing written while logging is off";
    // The line is counted in memory although logging is off and no file exists.
    EXPECT_EQ(off.count, 1);

    setenv("QUORIXLOG", "on", 1);
    SrvCallLog log;
    testing::internal::CaptureStderr();
    ASSERT_EQ(srvLogOpen(&log, SRV_KIND_OMEGA, 400, 3), 1);
    for (int i = 1; i <= 5; ++i)
        srvLogWritef(&log, "o_get_user_%d(hans) : ok", i);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.count, 3);
    EXPECT_TRUE(
        std::regex_match(log.lines[0], std::regex(time_text + "o_get_user_3\\(hans\\) : ok")))
        << log.lines[0];
    EXPECT_TRUE(
        std::regex_match(log.lines[2], std::regex(time_text + "o_get_user_5\\(hans\\) : ok")));
    std::string text = read_text("logbuch");
    EXPECT_NE(text.find("o_get_user_5(hans) : ok\n"), std::string::npos) << text;

    // Past the limit the writer rotates: "logfile continued" starts the new one.
    for (int i = 0; i < 20; ++i)
        srvLogWrite(&log, "o_get_config_1(DEST) : ok");
    // Each of the 20 lines takes 44 bytes (18 of time text, 25 of message, the newline), 880 in
    // all, so a limit of 400 must be passed at least once.
    EXPECT_NE(read_text("logbuch").find("logfile continued\n"), std::string::npos);
    EXPECT_NE(access("logbuch.old", F_OK), -1);
    EXPECT_LE(read_text("logbuch").size(), 500u);

    // Switching off removes "logging.on" and closes the file; on again
    // creates it, so the setting survives a restart.
    unsetenv("QUORIXLOG");
    // With the variable unset above, the answers of check_logging below follow the switch and not
    // the environment.
    srvLogSwitch(&log, 1);
    EXPECT_EQ(check_logging(), 1);
    srvLogSwitch(&log, 0);
    EXPECT_EQ(check_logging(), 0);
    EXPECT_EQ(log.file, nullptr);
    std::string before = read_text("logbuch");
    srvLogWrite(&log, "not written");
    EXPECT_EQ(read_text("logbuch"), before);
    srvLogSwitch(&log, 1);
    srvLogWrite(&log, "written again");
    EXPECT_NE(read_text("logbuch").find("written again\n"), std::string::npos);
    srvLogClose(&log);
}
