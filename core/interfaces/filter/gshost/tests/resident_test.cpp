// The resident interpreter against fresh starts: the same streams, outputs
// and exit statuses; a killed client ends its document; another start key
// gets a resident of its own; the resident ends after its idle time.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "resident_procs.h"
#include "sim/simproc.h"

namespace {

const std::string page_job =
    "(12345) setfaxphone (resident) setfaxinfo /Helvetica 30 selectfont\n"
    "100 700 moveto (A page of text) show 4 setlinewidth 99 99 moveto 500 500 lineto stroke\n"
    "(job output\\n) print showpage\n";

// A FAXROOT whose pagebuild keeps each document's stream under the tag of
// its environment and notes its parent's parent (the resident, when the
// document ran in one) and its end.
struct Root {
    std::string dir = sim::make_temp_dir();
    Root() {
        std::string pb = dir + "/etc/postscript";
        sim::run({"mkdir", "-p", pb, dir + "/sub"});
        std::ofstream(pb + "/pagebuild")
            << "#!/bin/sh\n"
               "gp=$(cut -d' ' -f4 /proc/$PPID/stat)\n"
               "echo \"$TAG $gp\" >> "
            << dir << "/starts\ncat > " << dir << "/stream.$TAG\necho \"$TAG\" >> " << dir
            << "/ends\n";
        chmod((pb + "/pagebuild").c_str(), 0755);
        std::ofstream(dir + "/quit.ps") << "quit\n";
    }
    ~Root() {
        for (int pid : gsres::resident_pids(dir))
            kill(pid, SIGTERM);
        sim::remove_tree(dir);
    }
    std::string file(const std::string& name) { return sim::read_file(dir + "/" + name); }

    // The command line for a run tagged tag, the job on standard input.
    std::string command(const char* prog, const std::string& tag, const std::string& env,
                        const std::string& cwd = "", const std::string& args = "") {
        return "cd " + dir + cwd + " && env FAXROOT=" + dir + " TAG=" + tag +
               " QX_GS_RESIDENT_IDLE=30 " + env + " " + prog + " -sDEVICE=quorixhigh " + args +
               " -sOutputFile=NUL - " + dir + "/quit.ps < " + dir +
               "/job.ps > " + dir + "/out." + tag + " 2> " + dir + "/err." + tag;
    }
    int gs(const char* prog, const std::string& tag, const std::string& env = "",
           const std::string& cwd = "", const std::string& args = "") {
        int rc = system(command(prog, tag, env, cwd, args).c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    // The pid noted as the pagebuild's grandparent for the tag.
    int grandparent(const std::string& tag) {
        std::istringstream in(file("starts"));
        std::string t;
        int gp;
        while (in >> t >> gp)
            if (t == tag) return gp;
        return -1;
    }
    // A page job run once (as "first"): the resident that took it.
    int first_resident(const std::string& env = "") {
        std::ofstream(dir + "/job.ps") << page_job;
        return gs(GS555, "first", env) == 0 ? resident() : -1;
    }
    int resident() {
        int pid = -1;
        sim::wait_for(
            [&] {
                auto pids = gsres::resident_pids(dir);
                if (pids.size() == 1) pid = pids[0];
                return pid > 0;
            },
            20);
        return pid;
    }
};

// Alive and not a zombie waiting for its parent.
bool alive(int pid) {
    std::string st = sim::read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t at = st.rfind(')');
    return at != std::string::npos && at + 2 < st.size() && st[at + 2] != 'Z' && st[at + 2] != 'X';
}

TEST(GsHostResident, SameStreamOutputAndStatusAsAFreshStart) {
    struct Case {
        const char* prog;
        std::string job, args;
        int status;
    } cases[] = {
        {GS555, page_job, "", 0},
        {GS261, page_job + page_job, "", 0},
        {GS555, page_job + "1 0 div\n", "", 1}, // a failed job: FATAL, no document
        {GS555, page_job, "-dFOO=[", 1},         // a failed start: no resident
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.prog) + " " + c.args + ": " + c.job);
        Root r;
        std::ofstream(r.dir + "/job.ps") << c.job;
        ASSERT_EQ(r.gs(c.prog, "fresh", "QX_GS_RESIDENT=0", "", c.args), c.status)
            << r.file("err.fresh");
        std::string stream = r.file("stream.fresh");
        bool starts = r.file("starts").size() > 0;
        if (starts) {
            ASSERT_NE(stream.find("TERMINATE"), std::string::npos);
        }
        // The first run starts the resident and hands its document to it.
        ASSERT_EQ(r.gs(c.prog, "first", "", "", c.args), c.status);
        int resident = c.args.empty() ? r.resident() : -1;
        if (c.args.empty()) {
            ASSERT_GT(resident, 0);
        }
        std::vector<std::string> tags = {"row1", "row2", "row3"};
        for (auto& t : tags)
            EXPECT_EQ(r.gs(c.prog, t, "", "", c.args), c.status) << t;
        // Two at once.
        std::string both = "(" + r.command(c.prog, "par1", "", "", c.args) + "; echo $? > " +
                           r.dir + "/rc.par1) & (" + r.command(c.prog, "par2", "", "", c.args) +
                           "; echo $? > " + r.dir + "/rc.par2) & wait";
        ASSERT_EQ(system(both.c_str()), 0);
        tags.insert(tags.end(), {"par1", "par2"});
        for (auto& t : {"par1", "par2"})
            EXPECT_EQ(r.file(std::string("rc.") + t), std::to_string(c.status) + "\n");
        tags.push_back("first");
        for (auto& t : tags) {
            EXPECT_EQ(r.file("stream." + t), stream) << t;
            EXPECT_EQ(r.file("out." + t), r.file("out.fresh")) << t;
            EXPECT_EQ(r.file("err." + t), r.file("err.fresh")) << t;
            if (starts) {
                EXPECT_EQ(r.grandparent(t), resident) << t << " not in the resident";
            }
        }
        if (!starts) {
            EXPECT_TRUE(gsres::resident_pids(r.dir).empty());
            continue;
        }
        // The start's banner and the job's own output reach the client.
        EXPECT_NE(r.file("out.row1").find("Ghostscript"), std::string::npos);
        EXPECT_NE(r.file("out.row1").find("job output"), std::string::npos);
    }
}

// Starts a client on an endless job after its first page; answers its pid.
pid_t start_endless(Root& r, const std::string& tag, const std::string& env) {
    std::ofstream(r.dir + "/job.ps") << page_job << "{ } loop\n";
    pid_t pid = fork();
    if (pid == 0) {
        // The shell goes; the host keeps its pid.
        std::string cmd = r.command(GS555, tag, env);
        cmd.replace(cmd.find(" && env "), 8, " && exec env ");
        execl("/bin/sh", "sh", "-c", cmd.c_str(), nullptr);
        _exit(127);
    }
    return pid;
}

TEST(GsHostResident, AClientEndedMidDocumentEndsItsDocumentAsAFreshOne) {
    for (int sig : {SIGTERM, SIGKILL}) {
        std::map<std::string, int> statuses;
        Root r;
        int resident = r.first_resident();
        ASSERT_GT(resident, 0);
        for (std::string mode : {"fresh", "resident"}) {
            SCOPED_TRACE(mode + " " + strsignal(sig));
            std::string tag = mode;
            pid_t pid = start_endless(r, tag, mode == "fresh" ? "QX_GS_RESIDENT=0" : "");
            // The first page has reached pagebuild: the job is in its loop.
            ASSERT_TRUE(sim::wait_for(
                [&] { return r.file("stream." + tag).find("END_PAGE") != std::string::npos; },
                30));
            kill(pid, sig);
            int status = 0;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status));
            statuses[mode] = WTERMSIG(status);
            // pagebuild reads to the end of the stream, without TERMINATE.
            ASSERT_TRUE(sim::wait_for(
                [&] { return r.file("ends").find(tag) != std::string::npos; }, 20));
            EXPECT_EQ(r.file("stream." + tag).find("TERMINATE"), std::string::npos);
            if (mode == "resident") {
                EXPECT_EQ(r.grandparent(tag), resident);
                // No document process is left under the resident.
                std::string children = "/proc/" + std::to_string(resident) + "/task/" +
                                       std::to_string(resident) + "/children";
                EXPECT_TRUE(sim::wait_for([&] { return sim::read_file(children).empty(); }, 20));
            }
        }
        EXPECT_EQ(statuses["fresh"], sig);
        EXPECT_EQ(statuses["resident"], sig);
    }
}

TEST(GsHostResident, AnotherStartKeyIsNotServedByThisResident) {
    Root r;
    int resident = r.first_resident();
    ASSERT_GT(resident, 0);
    ASSERT_EQ(r.gs(GS555, "same"), 0);
    EXPECT_EQ(r.grandparent("same"), resident);
    struct Case {
        std::string tag, env, cwd;
    } cases[] = {
        {"lang", "LANG=C.UTF-8 LC_ALL=C", ""},
        {"fonts", "GS_FONTPATH=" + r.dir, ""},
        {"tmp", "TMPDIR=" + r.dir + "/sub", ""},
        {"cwd", "", "/sub"},
    };
    for (auto& c : cases) {
        ASSERT_EQ(r.gs(GS555, c.tag, c.env, c.cwd), 0) << c.tag;
        EXPECT_NE(r.grandparent(c.tag), resident) << c.tag;
        EXPECT_EQ(r.file("stream." + c.tag), r.file("stream.same")) << c.tag;
    }
    // Each of them started a resident of its own key.
    EXPECT_TRUE(sim::wait_for([&] { return gsres::resident_pids(r.dir).size() == 5; }, 20));
    // The switch: no resident used, none started.
    ASSERT_EQ(r.gs(GS555, "off", "QX_GS_RESIDENT=0 LANG=xx"), 0);
    EXPECT_NE(r.grandparent("off"), resident);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(gsres::resident_pids(r.dir).size(), 5u);
}

TEST(GsHostResident, EndsAfterItsIdleTimeAndOnSigterm) {
    Root r;
    const std::string idle = "QX_GS_RESIDENT_IDLE=2";
    int resident = r.first_resident(idle);
    ASSERT_GT(resident, 0);
    // A document within the idle time keeps it.
    ASSERT_EQ(r.gs(GS555, "second", idle), 0);
    EXPECT_EQ(r.grandparent("second"), resident);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(sim::wait_for([&] { return !alive(resident); }, 20));
    double gone = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GT(gone, 1.0);
    // SIGTERM ends one at once.
    ASSERT_EQ(r.gs(GS555, "third"), 0);
    resident = r.resident();
    ASSERT_GT(resident, 0);
    kill(resident, SIGTERM);
    EXPECT_TRUE(sim::wait_for([&] { return !alive(resident); }, 5));
}

TEST(GsHostResident, AResidentThatDoesNotTakeTheDocumentIsPassedBy) {
    Root r;
    int resident = r.first_resident();
    ASSERT_GT(resident, 0);
    kill(resident, SIGSTOP);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(r.gs(GS555, "stopped"), 0);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(took, 20);
    EXPECT_NE(r.grandparent("stopped"), resident);
    EXPECT_EQ(r.file("stream.stopped"), r.file("stream.first"));
    // Woken up, it finds the client gone: the document does not run again.
    kill(resident, SIGCONT);
    ASSERT_EQ(r.gs(GS555, "after"), 0);
    EXPECT_EQ(r.grandparent("after"), resident);
    std::string starts = r.file("starts");
    EXPECT_EQ(starts.find("stopped"), starts.rfind("stopped")) << starts;
}

} // namespace
