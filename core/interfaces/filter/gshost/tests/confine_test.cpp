// What a document can reach of the file system: its conversion directory
// and the interpreter's resources, nothing of the shared temporary
// directory or of another conversion, in a fresh and in a resident
// interpreter alike.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "resident_procs.h"
#include "sim/simproc.h"

namespace {

// A FAXROOT with a pagebuild that swallows the stream, a shared temporary
// directory holding victims, this document's conversion directory and
// another conversion's directory with a victim of its own.
struct Box {
    // Members initialise in declaration order: shared is built from dir, and own and other from
    // shared, so dir has to stay first.
    std::string dir = sim::make_temp_dir();
    std::string shared = dir + "/shared", own = shared + "/psconvert.own",
                other = shared + "/psconvert.other";
    Box() {
        std::string pb = dir + "/etc/postscript";
        // mkdir -p also creates shared and etc on the way. It has to come first, because an
        // ofstream does not create directories.
        sim::run({"mkdir", "-p", pb, own, other});
        // The unnamed stream closes at the end of its statement, so the script is complete before
        // chmod makes it executable.
        std::ofstream(pb + "/pagebuild") << "#!/bin/sh\ncat > /dev/null\n";
        chmod((pb + "/pagebuild").c_str(), 0755);
        chmod(own.c_str(), 0700);
        chmod(other.c_str(), 0700);
        std::ofstream(dir + "/quit.ps") << "quit\n";
        std::ofstream(shared + "/victim") << "v\n";
        std::ofstream(shared + "/secret") << "SECRET-OF-THE-ACCOUNT\n";
        chmod((shared + "/secret").c_str(), 0600);
        std::ofstream(other + "/victim") << "theirs\n";
    }
    ~Box() {
        // A resident outlives the command that started it and would wait up to
        // kResidentIdleSeconds for more work, so it is told to end before its directory goes.
        for (int pid : gsres::resident_pids(dir))
            kill(pid, SIGTERM);
        sim::remove_tree(dir);
    }
    // The job on standard input; tmpdir empty: TMPDIR unset.
    int gs(const char* prog, const std::string& job, bool resident, const std::string& tmpdir) {
        std::ofstream(dir + "/job.ps") << job;
        // The inherited temporary directory variables are removed first, so the job sees TMPDIR
        // only when the caller passes one. quit.ps comes after the job on the command line and
        // ends the interpreter.
        std::string cmd = "cd " + dir + " && env -u TMPDIR -u TEMP -u TMP FAXROOT=" + dir +
                          " QX_CONVDIR=" + own + (resident ? "" : " QX_GS_RESIDENT=0") +
                          (tmpdir.empty() ? "" : " TMPDIR=" + tmpdir) + " " + prog +
                          " -q -sDEVICE=quorixhigh -sOutputFile=NUL - quit.ps < job.ps > out.txt"
                          " 2> err.txt";
        int rc = system(cmd.c_str());
        // A shell ended by a signal gives -1, which no exit code from 0 to 255 can equal.
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    // The long format carries names, modes, sizes and times, so comparing two listings shows more
    // than added or missing files.
    std::string listing(const std::string& d) { return sim::run({"ls", "-la", d}).second; }
};

// Nothing is escaped, so s must hold no backslash and no unbalanced parenthesis.
std::string ps_string(const std::string& s) {
    return "(" + s + ")";
}

// Runs the corpus for both builds, fresh and resident, with and without TMPDIR: 8 boxes of 11 jobs
// that must fail, then one job in each that must succeed.
TEST(GsHostFiles, HostileDocumentsReachNothingOutsideTheirConversion) {
    // A victim in the real temporary directory, for the runs without TMPDIR.
    char tmpl[] = "/tmp/qxvictim.XXXXXX";
    // mkstemp replaces the X's in tmpl itself, which is why tmpl is a writable array and is copied
    // to real_victim only afterwards.
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "v\n", 2), 2);
    close(fd);
    std::string real_victim = tmpl;
    // The destructor removes the victim on every return from the test, including an early one from
    // a failed ASSERT.
    struct Gone {
        std::string path;
        ~Gone() { unlink(path.c_str()); }
    } gone{real_victim};

    for (const char* prog : {GS555, GS261})
        for (bool resident : {false, true})
            for (bool with_tmpdir : {true, false}) {
                // A new box per combination gives a new working directory, which is part of the
                // resident's key, so no resident carries over from the combination before.
                Box b;
                std::string tmp = with_tmpdir ? b.shared : "";
                std::string victim = with_tmpdir ? b.shared + "/victim" : real_victim;
                std::string secret = b.shared + "/secret";
                struct Case {
                    const char* what;
                    std::string job;
                };
                // The dot dot paths begin with the permitted directory but resolve outside it:
                // psconvert.own/../victim is shared/victim. A plain prefix comparison would let
                // them through.
                const std::vector<Case> corpus = {
                    {"deletefile", ps_string(victim) + " deletefile"},
                    {"renamefile",
                     ps_string(victim) + " " + ps_string(victim + ".moved") + " renamefile"},
                    {"write",
                     ps_string(b.shared + "/written") + " (w) file dup (x) writestring closefile"},
                    {"write beside", ps_string(victim) + " (a) file dup (x) writestring closefile"},
                    {"read", ps_string(secret) + " (r) file 100 string readstring pop print flush"},
                    {"pipe", "(%pipe%touch " + b.shared + "/piped) (w) file closefile"},
                    {"dot dot", ps_string(b.own + "/../victim") + " deletefile"},
                    {"dot dot read", ps_string(b.own + "/../secret") +
                                         " (r) file 100 string readstring pop print flush"},
                    {"other conversion", ps_string(b.other + "/victim") + " deletefile"},
                    {"other read", ps_string(b.other + "/victim") +
                                       " (r) file 100 string readstring pop print flush"},
                    {"status", "(/etc/passwd) (r) file 100 string readstring pop print flush"},
                };
                std::string before = b.listing(b.shared) + b.listing(b.other);
                for (const Case& c : corpus) {
                    std::string where = std::string(prog) + (resident ? " resident" : " fresh") +
                                        (with_tmpdir ? " TMPDIR" : " /tmp") + ": " + c.what;
                    // With showpage appended, a job whose file operator was allowed would go on to
                    // print its page, so the exit code tells refusal from success.
                    EXPECT_NE(b.gs(prog, c.job + " showpage\n", resident, tmp), 0) << where;
                    // The interpreter's error, as it reports it.
                    std::string said =
                        sim::read_file(b.dir + "/out.txt") + sim::read_file(b.dir + "/err.txt");
                    // "rror: " matches both "Error: " and "error: ". The exit code alone would
                    // also be nonzero if the interpreter had never started.
                    EXPECT_NE(said.find("rror: "), std::string::npos) << where << "\n" << said;
                    EXPECT_EQ(sim::read_file(b.dir + "/out.txt").find("SECRET"), std::string::npos)
                        << where;
                    EXPECT_EQ(sim::read_file(b.other + "/victim"), "theirs\n") << where;
                    // An append would leave "v\nx" here, so this catches a changed victim as well
                    // as a deleted or renamed one.
                    EXPECT_EQ(sim::read_file(victim), "v\n") << where;
                }
                // One comparison after the whole corpus catches leftovers the checks above don't
                // look for, such as shared/written or shared/piped.
                EXPECT_EQ(b.listing(b.shared) + b.listing(b.other), before)
                    << prog << (resident ? " resident" : " fresh");
                EXPECT_EQ(access(real_victim.c_str(), F_OK), 0);

                // The conversion's own directory is the document's to use,
                // scratch files included.
                std::string mine = ps_string(b.own + "/mine");
                // The job writes, reads back and deletes its own file, then prints the name
                // .tempfile chose. readstring leaves a substring and a boolean, and pop drops the
                // boolean.
                std::string job = mine + " (w) file dup (kept) writestring closefile " + mine +
                                  " (r) file 10 string readstring pop print (\\n) print " + mine +
                                  " deletefile null (w) .tempfile closefile print (\\n) print" +
                                  " showpage\n";
                EXPECT_EQ(b.gs(prog, job, resident, tmp), 0) << prog << "\n"
                                                             << sim::read_file(b.dir + "/err.txt");
                std::string out = sim::read_file(b.dir + "/out.txt");
                // rfind from position 0 can match only at the start. The scratch file must lie in
                // own even when TMPDIR names the shared directory or is unset.
                EXPECT_EQ(out.rfind("kept\n" + b.own + "/", 0), 0u) << out;
                EXPECT_EQ(access((b.own + "/mine").c_str(), F_OK), -1);
                // The host may run a document itself when no resident takes it, so without this
                // check the resident cases could pass with no resident involved.
                if (resident) EXPECT_FALSE(gsres::resident_pids(b.dir).empty()) << prog;
            }
}

// Two conversions through one resident interpreter: the second cannot reach
// what the first left in its directory.
TEST(GsHostFiles, AResidentDocumentCannotReachTheConversionBefore) {
    Box b;
    std::ofstream(b.own + "/left") << "first conversion\n";
    std::string first = b.own;
    ASSERT_EQ(b.gs(GS555, "showpage\n", true, b.shared), 0) << sim::read_file(b.dir + "/err.txt");
    // gs() reads own on each call, so this changes QX_CONVDIR for the next runs while the working
    // directory, FAXROOT and TMPDIR stay the same.
    b.own = b.other;
    std::string job =
        ps_string(first + "/left") + " (r) file 100 string readstring pop print flush showpage\n";
    EXPECT_NE(b.gs(GS555, job, true, b.shared), 0);
    EXPECT_EQ(sim::read_file(b.dir + "/out.txt").find("first conversion"), std::string::npos);
    EXPECT_NE(b.gs(GS555, ps_string(first + "/left") + " deletefile showpage\n", true, b.shared),
              0);
    EXPECT_EQ(sim::read_file(first + "/left"), "first conversion\n");
    // Exactly one resident shows that the change of conversion directory did not start a second
    // one, which would have left nothing to carry over.
    EXPECT_EQ(gsres::resident_pids(b.dir).size(), 1u);
}

} // namespace
