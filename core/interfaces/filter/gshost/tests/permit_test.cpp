// The interpreter's permitted paths as the host sets them: a permit the
// library does not take, given or taken back, ends the job with its reason
// before the document runs, never a job with other permits than it was
// given.  The library is a stand-in that refuses the chosen permits and
// passes every other call on to the real one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim/simproc.h"

namespace {

// A FAXROOT with a pagebuild that keeps the stream, the shared temporary
// directory and the conversion's own directory.
struct Box {
    std::string dir = sim::make_temp_dir();
    std::string shared = dir + "/shared", own = shared + "/psconvert.own";
    Box() {
        std::string pb = dir + "/etc/postscript";
        sim::run({"mkdir", "-p", pb, own});
        std::ofstream(pb + "/pagebuild") << "#!/bin/sh\ncat > " << dir << "/stream\n";
        chmod((pb + "/pagebuild").c_str(), 0755);
        std::ofstream(dir + "/page.ps") << "(1) setfaxphone showpage\n";
    }
    ~Box() { sim::remove_tree(dir); }
    int gs(const char* prog, const std::string& env, const std::string& job) {
        std::string cmd = "cd " + dir + " && env -u TEMP -u TMP FAXROOT=" + dir +
                          " TMPDIR=" + shared + " QX_CONVDIR=" + own +
                          " QX_GS_RESIDENT=0 LD_LIBRARY_PATH=" REFUSING_GS_DIR " " + env + " " +
                          prog + " -q -sDEVICE=quorixhigh " + job + " > out.txt 2> err.txt";
        int rc = system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    std::string err() { return sim::read_file(dir + "/err.txt"); }
    std::string stream() { return sim::read_file(dir + "/stream"); }
};

TEST(GsHostPermits, APermitTheLibraryRefusesEndsTheJobWithItsReason) {
    for (const char* prog : {GS555, GS261}) {
        // Through the stand-in with nothing refused, the page goes out.
        {
            Box b;
            EXPECT_EQ(b.gs(prog, "", "page.ps"), 0) << prog << b.err();
            EXPECT_NE(b.stream().find("END_DOC"), std::string::npos) << prog;
        }
        struct Case {
            std::string env, job, reason;
        };
        const std::vector<Case> cases = {
            {"QX_TEST_REFUSE_ADD=page.ps", "page.ps", "gs: page.ps could not be permitted (-15)"},
            {"QX_TEST_REFUSE_ADD=page.ps", "-- page.ps a",
             "gs: page.ps could not be permitted (-15)"},
            {"QX_TEST_REFUSE_REMOVE=/shared/", "page.ps", "could not be taken back (-15)"},
            {"QX_TEST_REFUSE_ADD=psconvert.own", "page.ps", "could not be permitted (-15)"},
        };
        for (const Case& c : cases) {
            Box b;
            EXPECT_EQ(b.gs(prog, c.env, c.job), 1) << prog << " " << c.env << " " << c.job;
            EXPECT_NE(b.err().find(c.reason), std::string::npos)
                << prog << " " << c.env << " " << c.job << "\n"
                << b.err();
            std::string s = b.stream();
            EXPECT_EQ(s.find("PHONE=1"), std::string::npos) << "the document ran: " << c.job;
            EXPECT_EQ(s.find("END_DOC"), std::string::npos) << c.env << " " << c.job;
            EXPECT_NE(s.find("FATAL"), std::string::npos) << c.env << " " << c.job;
        }
    }
}

} // namespace
