// linestart and the older build against a test lambda on fixed ports, with
// shell scripts standing in for the line programs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "sim/simproc.h"

namespace {

void write_script(const std::string& path, const std::string& body, mode_t mode = 0755) {
    std::string dir = path.substr(0, path.rfind('/'));
    sim::run({"mkdir", "-p", dir});
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), mode);
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

class LineStart : public ::testing::Test {
  protected:
    void SetUp() override {
        root = sim::make_temp_dir();
        ASSERT_FALSE(root.empty());
        work = root + "/work";
        sim::run({"mkdir", "-p", work});
        base = sim::free_port_base();
        ASSERT_GT(base, 0);
        setenv("QUORIXRPCPORT", std::to_string(base).c_str(), 1);
        setenv("QUORIXRPCOFFSET", std::to_string(sim::private_offset()).c_str(), 1);
        setenv("FAXROOT", root.c_str(), 1);
        unsetenv("QX_LAMBDA_ID");
        unsetenv("RPCTRANSPORT");
        unsetenv("LOCALHOST");
        lambda = sim::start({QX_TESTLAMBDA, root + "/records"}, {}, root, "testlambda");
        ASSERT_TRUE(sim::wait_for_tcp(base + 3, 10)) << lambda.err();
    }
    void TearDown() override {
        lambda.stop();
        sim::remove_tree(root);
    }
    // Runs a build in the working directory; answers its exit status.
    int run_build(const char* program, std::vector<std::string> env) {
        line = sim::start({program}, env, work, "linestart");
        return line.wait_exit(60);
    }
    std::string records() { return sim::read_file(root + "/records"); }

    std::string root, work;
    int base = -1;
    sim::Proc lambda, line;
};

TEST_F(LineStart, ReportsTheChildBeforeItEndsAndEndsWithItsStatus) {
    // The child waits until lambda holds its report, then ends with 3.
    write_script(root + "/driver/linekernel/bin/linekernel",
                 "echo \"$0|$#|$QX_MARK\" > args\n"
                 "i=0; while ! grep -q \"^stat|7|$$|-1$\" \"$FAXROOT/records\"; do\n"
                 "  i=$((i+1)); [ $i -gt 600 ] && exit 9; sleep 0.05; done\nexit 3");
    EXPECT_EQ(run_build(QX_LINESTART, {"QX_LAMBDA_ID=7", "QX_MARK=m1"}), 3) << line.err();
    EXPECT_EQ(sim::read_file(work + "/args"),
              root + "/driver/linekernel/bin/linekernel|0|m1\n");
}

TEST_F(LineStart, ExitStatusOfTheChild) {
    struct Case {
        const char* body;
        int status;
    } cases[] = {{"exit 0", 0}, {"exit 42", 42}, {"kill -TERM $$", 128 + 15}};
    for (const auto& c : cases) {
        write_script(root + "/driver/linekernel/bin/linekernel", c.body);
        EXPECT_EQ(run_build(QX_LINESTART, {"QX_LAMBDA_ID=2"}), c.status) << c.body;
    }
}

TEST_F(LineStart, WithoutLambdaIdNothingStarts) {
    write_script(root + "/driver/linekernel/bin/linekernel", "touch started");
    EXPECT_EQ(run_build(QX_LINESTART, {}), 1);
    EXPECT_NE(line.err().find("no QX_LAMBDA_ID."), std::string::npos) << line.err();
    EXPECT_FALSE(exists(work + "/started"));
    EXPECT_EQ(records().find("stat|"), std::string::npos);
}

TEST_F(LineStart, MissingProgramIsReportedWithoutProcessId) {
    EXPECT_EQ(run_build(QX_LINESTART, {"QX_LAMBDA_ID=7"}), 1);
    EXPECT_NE(records().find("stat|7|-1|-1\n"), std::string::npos) << records();
    EXPECT_NE(line.err().find(root + "/driver/linekernel/bin/linekernel: "), std::string::npos)
        << line.err();
}

TEST_F(LineStart, WithoutLambdaTheChildStillRuns) {
    lambda.stop();
    write_script(root + "/driver/linekernel/bin/linekernel", "exit 5");
    EXPECT_EQ(run_build(QX_LINESTART, {"QX_LAMBDA_ID=7"}), 5);
    EXPECT_NE(line.err().find("l_set_stat_lib returned "), std::string::npos) << line.err();
}

TEST_F(LineStart, OlderBuildCleansUpAndCopiesTheParameterFileOnlyWhenMissing) {
    write_script(root + "/driver/faxmodem/bin/oldfaxline", "ls -a | sort > ../left; exit 4");
    sim::run({"mkdir", "-p", root + "/driver/faxmodem/etc"});
    std::ofstream(root + "/driver/faxmodem/etc/FM1.par") << "from etc\n";
    const char* doomed[] = {".mok", ".inf", "x.log", "p.FAX", "p.FXF", ".1a", ".1b", ".1i", ".1h",
                            "last.x", "a.b.e"};
    for (const char* f : doomed) std::ofstream(work + "/" + f) << "x";
    std::ofstream(work + "/keep.txt") << "x";
    EXPECT_EQ(run_build(QX_OLDLINESTART, {"QX_LAMBDA_ID=4", "QX_FM_NAME=FM1"}), 4) << line.err();
    EXPECT_EQ(sim::read_file(root + "/left"), ".\n..\nFM1.par\nkeep.txt\nlinestart.err\nlinestart.out\n");
    EXPECT_EQ(sim::read_file(work + "/FM1.par"), "from etc\n");
    EXPECT_NE(records().find("stat|4|"), std::string::npos);

    // A writable parameter file of the line stays as it is.
    std::ofstream(work + "/FM1.par") << "the line's own\n";
    EXPECT_EQ(run_build(QX_OLDLINESTART, {"QX_LAMBDA_ID=4", "QX_FM_NAME=FM1"}), 4);
    EXPECT_EQ(sim::read_file(work + "/FM1.par"), "the line's own\n");
}

} // namespace
