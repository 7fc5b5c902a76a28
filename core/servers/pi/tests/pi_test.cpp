// pi: the commands of the printer types, jobs processed in this process
// against an omega stand-in with stub page printers on the path, and a
// running pi that ends when its status file goes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/rpcsettings.h"
#include "omegadouble.h"
#include "pi.h"
#include "proto/theta.h"
#include "sim/rpcthread.h"
#include "sim/simproc.h"
#include "stdenv/srvreg.h"
#include "stdenv/ctlfile.h"
#include "stdenv/pagelist.h"

namespace {

void write_bytes(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

TEST(PiCommand, ArgumentsAndFilterByPrinterType) {
    setenv("FAXROOT", "/nonexistent", 1);
    struct {
        int type;
        std::string filter;
        uint32_t flags;
        std::vector<std::string> argv;
        std::string script;
    } cases[] = {
        {0, "lpr", 1, {"./ffcat", "e/a.3a", "e/a.4a"}, "\"$@\" | lpr"},
        {0, "  >LPT1", 1, {"./ffcat", "e/a.3a", "e/a.4a"}, "\"$@\"   >LPT1"},
        {0, "|lp -d x", 1, {"./ffcat", "e/a.3a", "e/a.4a"}, "\"$@\" |lp -d x"},
        {2, "lpr", 1, {"pageprint", "-t", "2", "-p", "4", "e/a.3a", "e/a.4a"}, "\"$@\" | lpr"},
        {8, "lpr", 0x21, {"./ffcat", "e/a.3a", "e/a.4a"}, "\"$@\" | lpr"},
        {9, "lpr", 1, {"pageprint", "-t", "9", "-p", "4", "e/a.3a", "e/a.4a"}, "\"$@\" | lpr"},
        {10, "lpr", 1, {"page2laser", "e/a.3a", "e/a.4a"}, "\"$@\" | lpr"},
        {11,
         "Office Printer; rm x",
         1,
         {"pageprint", "-t", "11", "-p", "4", "-n", "Office Printer; rm x", "e/a.3a", "e/a.4a"},
         ""},
        {3, "", 1, {"pageprint", "-t", "3", "-p", "4", "e/a.3a", "e/a.4a"}, ""},
    };
    for (auto& c : cases) {
        pi::PrintCommand cmd;
        std::string error;
        ASSERT_TRUE(pi::build_command(c.type, 4, c.filter, {"a.3a", "a.4a"}, c.flags, &cmd, &error))
            << c.type;
        EXPECT_EQ(cmd.argv, c.argv) << c.type << " " << c.filter;
        EXPECT_EQ(cmd.script, c.script) << c.type << " " << c.filter;
    }
    pi::PrintCommand cmd;
    std::string error;
    EXPECT_FALSE(pi::build_command(12, 4, "lpr", {"a.1a"}, 1, &cmd, &error));
    EXPECT_EQ(error, "illegal printer type!");
    EXPECT_FALSE(pi::build_command(1, 4, "", {"a.1a"}, 1, &cmd, &error));
}

// A theta that reserves every line, as an older one did: the fax
// printer's pages go to the outgoing spool as a "driver" set.
void reserving_theta(struct svc_req* request, SVCXPRT* transp) {
    if (request->rq_proc == 0) {
        svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr);
        return;
    }
    t_reserve_i in{};
    if (request->rq_proc != 4 || !svc_getargs(transp, reinterpret_cast<xdrproc_t>(xdr_t_reserve_i),
                                              reinterpret_cast<char*>(&in))) {
        svcerr_noproc(transp);
        return;
    }
    bool_t yes = std::string(in.lineid) == "FAXL" && in.arg == 0x43;
    svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_bool), reinterpret_cast<char*>(&yes));
}

OmegaDouble* omega_double = nullptr;
int port_base = -1;

class PiJobs : public ::testing::Test {
  protected:
    std::string root, dir, t;
    CLIENT* omega = nullptr;
    void SetUp() override {
        if (omega_double == nullptr) {
            port_base = sim::free_port_base();
            ASSERT_GT(port_base, 0);
            setenv("QUORIXRPCPORT", std::to_string(port_base).c_str(), 1);
            omega_double = new OmegaDouble;
            ASSERT_TRUE(omega_double->start(port_base + 5));
            ASSERT_TRUE(sim::serve_program(port_base + 2,
                                           static_cast<unsigned long>(rpc_prog_nr(THETA_PROG_BASE)),
                                           THETA_VERSION, reserving_theta));
            sim::start_serving();
        }
        root = sim::make_temp_dir();
        dir = root + "/pi";
        t = root + "/t";
        for (const char* d : {"/pi", "/pi/e", "/bin", "/t", "/etc", "/gamma", "/gamma/s"})
            mkdir((root + d).c_str(), 0755);
        write_bytes(root + "/etc/config", "");
        symlink(QX_FFCAT, (dir + "/ffcat").c_str());
        // The stub page printer: its arguments and PI_ variables, then the
        // pages to the filter.
        write_bytes(root + "/bin/pageprint",
                    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$T/argv\"\n"
                    "env | grep '^PI_' | sort > \"$T/env\"\nprintf 'PAGES'\n");
        chmod((root + "/bin/pageprint").c_str(), 0755);
        setenv("FAXROOT", root.c_str(), 1);
        setenv("T", t.c_str(), 1);
        setenv("LAMBDAHOST", "127.0.0.1", 1);
        setenv("PI_STALE", "from an earlier job", 1);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        omega = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, OMEGA_VERSION);
        ASSERT_NE(omega, nullptr);
    }
    void TearDown() override {
        if (omega != nullptr) qx_clnt_destroy(omega);
        sim::remove_tree(root);
    }
    // A job of `pages` pages (code type 0) for pages first..last.
    void job(const std::string& id, const std::string& printer, int first, int last, int copies,
             int pages, const std::vector<std::string>& record, int topf = 1) {
        CtlWriter w;
        ctl_write_head(&w, {"here", "pi", printer});
        CtlPrint p;
        p.first = static_cast<short>(first);
        p.last = static_cast<short>(last);
        p.copies = static_cast<short>(copies);
        p.filter = "at request";
        p.alpha_host = "alphahost";
        p.topf = static_cast<short>(topf);
        ctl_write_print(&w, p);
        ctl_write_record(&w, record);
        write_bytes(dir + "/e/" + id + ".mok", w.text);
        std::vector<uint32_t> words(static_cast<size_t>(pages), 1u);
        int ok = 0;
        write_inf((dir + "/e/" + id + ".inf").c_str(), words.data(), pages, &ok);
        ASSERT_EQ(ok, 1);
        for (int n = 1; n <= pages; ++n)
            write_bytes(dir + "/e/" + id + "." + std::to_string(n) + "a",
                        "page" + std::to_string(n));
    }
    pi::JobResult run(const std::string& id, std::string* line) {
        return pi::process_job(id, omega, line);
    }
};

// A received-document record in its text form, fields padded to their widths.
const std::vector<std::string> received = {
    "        26", "meier     ", "      40",          "    5", "   2",
    "hello",      "sender id",  " 1. 2.26 10:00:00", "   75", "L1"};

TEST_F(PiJobs, PlainPrinterCopiesPagesWithSeparatorsIntoTheFilter) {
    omega_double->put("LP0", 0, "cat >> $T/out.prn", 9);
    job("1a", "LP0", 1, 2, 2, 3, received);
    std::string line;
    EXPECT_EQ(run("1a", &line), pi::JobResult::Printed) << line;
    EXPECT_EQ(line, "print job 1a : ok");
    EXPECT_EQ(sim::read_file(t + "/out.prn"), "page1\f\npage2page1\f\npage2");
    EXPECT_FALSE(exists(dir + "/e/1a.mok"));
    EXPECT_FALSE(exists(dir + "/e/1a.inf"));
    EXPECT_FALSE(exists(dir + "/e/1a.1a"));
    EXPECT_TRUE(exists(dir + "/e/1a.3a")); // not printed, not deleted
}

TEST_F(PiJobs, PagePrinterGetsPagesAsArgumentsAndTheJobInTheEnvironment) {
    omega_double->put("LP2", 2, "cat > $T/out.prn", 7);
    std::vector<std::string> rec = received;
    rec[5] = "x\"; touch $T/pwned; \"";
    job("2b", "LP2", 1, 2, 1, 2, rec);
    std::string line;
    EXPECT_EQ(run("2b", &line), pi::JobResult::Printed) << line;
    EXPECT_EQ(sim::read_file(t + "/argv"), "-t\n2\n-p\n7\ne/2b.1a\ne/2b.2a\n");
    EXPECT_EQ(sim::read_file(t + "/out.prn"), "PAGES");
    EXPECT_FALSE(exists(t + "/pwned"));
    std::string env = sim::read_file(t + "/env");
    for (const char* want :
         {"PI_BASENAME=2b\n", "PI_FIRST=1\n", "PI_LAST=2\n", "PI_COPIES=1\n", "PI_CMD=at request\n",
          "PI_ALPHA=alphahost\n", "PI_TOPF=1\n", "PI_FAXID=26\n", "PI_USERID=meier\n",
          "PI_PAGES=2\n", "PI_COMMENT=x\"; touch $T/pwned; \"\n", "PI_DURATION= 1:15\n",
          "PI_SENDER=sender id\n", "PI_LINEID=L1\n", "PI_DATETIME=02.01.26 10:00\n",
          "PI_ERRSTAT=ES_5\n"})
        EXPECT_NE(env.find(want), std::string::npos) << want << " in\n" << env;
    EXPECT_EQ(env.find("PI_STALE"), std::string::npos);
    EXPECT_EQ(env.find("PI_RECEIVER"), std::string::npos); // a received document has none
}

TEST_F(PiJobs, AFailedRunParksTheJobWithoutFurtherCopies) {
    omega_double->put("BAD", 0, "cat >> $T/out.prn; exit 1", 9);
    job("3c", "BAD", 1, 1, 3, 1, received);
    std::string line;
    EXPECT_EQ(run("3c", &line), pi::JobResult::Parked);
    EXPECT_NE(line.find("not ok"), std::string::npos) << line;
    EXPECT_EQ(sim::read_file(t + "/out.prn"), "page1"); // one copy, not three
    EXPECT_TRUE(exists(dir + "/e/3c.mox"));
    EXPECT_FALSE(exists(dir + "/e/3c.mok"));
    EXPECT_TRUE(exists(dir + "/e/3c.1a"));

    // A fax printer: theta reserves no line; parked at once, not retried.
    omega_double->put("FAX", 1, "", 0);
    job("4d", "FAX", 1, 1, 1, 1, received);
    EXPECT_EQ(run("4d", &line), pi::JobResult::Parked) << line;
    EXPECT_TRUE(exists(dir + "/e/4d.mox"));
}

TEST_F(PiJobs, FaxPrintingWithAReservedLineWritesADriverSet) {
    omega_double->put("FAXL", 1, "", 0);
    job("c5", "FAXL", 2, 3, 1, 3, received);
    std::string line;
    EXPECT_EQ(run("c5", &line), pi::JobResult::Printed) << line;
    std::string s = root + "/gamma/s/";
    EXPECT_EQ(sim::read_file(s + "c5.1a"), "page2"); // renumbered from 1
    EXPECT_EQ(sim::read_file(s + "c5.2a"), "page3");
    EXPECT_EQ(sim::read_file(s + "c5.inf"), std::string("\0\0\0\1\0\0\0\1", 8));
    EXPECT_EQ(sim::read_file(s + "c5.kom"),
              "localhost\ndriver\nFAXL\nP\n2\n0\nlocalhost\n \n0\n8\n0\n");
    EXPECT_FALSE(exists(dir + "/e/c5.mok"));
    EXPECT_FALSE(exists(dir + "/e/c5.kom"));
}

TEST_F(PiJobs, BrokenJobsEndAsTheirFaultSays) {
    omega_double->put("LP0", 0, "cat >> $T/out.prn", 9);
    std::string line;
    write_bytes(dir + "/e/zz.mok", "x\n");
    EXPECT_EQ(run("zz", &line), pi::JobResult::Kept);
    EXPECT_EQ(line, "print job zz : illegal number!");
    EXPECT_TRUE(exists(dir + "/e/zz.mok"));

    EXPECT_EQ(run("5e", &line), pi::JobResult::Kept);
    EXPECT_EQ(line, "print job 5e : error opening .mok file!");

    write_bytes(dir + "/e/6f.mok", "here\npi\nLP0\n1\n");
    EXPECT_EQ(run("6f", &line), pi::JobResult::Removed);
    EXPECT_EQ(line, "print job 6f : error in .mok file");
    EXPECT_FALSE(exists(dir + "/e/6f.mok"));

    job("7a", "LP0", 2, 1, 1, 2, received); // last page before the first
    EXPECT_EQ(run("7a", &line), pi::JobResult::Removed);
    EXPECT_EQ(line, "print job 7a : error in .mok file");

    job("8b", "LP0", 1, 4, 1, 2, received);
    EXPECT_EQ(run("8b", &line), pi::JobResult::Removed);
    EXPECT_EQ(line, "print job 8b : .inf incomplete: only 2 out of 4 pages");
    EXPECT_FALSE(exists(dir + "/e/8b.mok"));

    job("9c", "NONE", 1, 1, 1, 1, received);
    EXPECT_EQ(run("9c", &line), pi::JobResult::Removed);
    EXPECT_EQ(line.rfind("print job 9c : unknown printer: NONE", 0), 0u) << line;
    EXPECT_FALSE(exists(dir + "/e/9c.mok"));
    EXPECT_FALSE(exists(dir + "/e/9c.1a"));
    EXPECT_FALSE(exists(t + "/out.prn"));

    // More pages than one command takes: parked, nothing printed.
    job("bd", "LP0", 1, 900, 1, 900, received);
    EXPECT_EQ(run("bd", &line), pi::JobResult::Parked) << line;
    EXPECT_TRUE(exists(dir + "/e/bd.mox"));
    EXPECT_TRUE(exists(dir + "/e/bd.900a"));
    EXPECT_FALSE(exists(t + "/out.prn"));

    // A printer type above 11: the job's files go.
    omega_double->put("T12", 12, "lpr", 0);
    job("be", "T12", 1, 1, 1, 1, received);
    EXPECT_EQ(run("be", &line), pi::JobResult::Removed);
    EXPECT_EQ(line.rfind("print job be : illegal printer type!", 0), 0u) << line;
    EXPECT_FALSE(exists(dir + "/e/be.mok"));

    job("ac", "LP0", 1, 1, 1, 1, received);
    EXPECT_EQ(pi::process_job("ac", nullptr, &line), pi::JobResult::Kept);
    EXPECT_EQ(line, "print job ac : no connection to omega server!");
    EXPECT_TRUE(exists(dir + "/e/ac.mok"));
}

TEST_F(PiJobs, RunningPiPrintsItsJobsAndEndsWhenItsStatusFileGoes) {
    omega_double->put("LP0", 0, "cat >> $T/out.prn", 9);
    job("b1", "LP0", 1, 1, 1, 1, received);
    std::vector<std::string> env = {"FAXROOT=" + root, "QUORIXRPCPORT=" + std::to_string(port_base),
                                    "LAMBDAHOST=127.0.0.1", "T=" + t};
    sim::Proc lambda = sim::start({QX_TESTLAMBDA, root + "/records"}, env, root, "testlambda");
    ASSERT_TRUE(sim::wait_for_tcp(port_base + 3, 20)) << lambda.err();
    symlink(QX_PI, (dir + "/pi").c_str());
    sim::Proc p = sim::start({dir + "/pi"}, env, dir, "pi");
    std::string pidfile = dir + "/PID" + std::to_string(p.pid) + ".pid";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until &&
           (!exists(pidfile) || exists(dir + "/e/b1.mok")))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sim::read_file(t + "/out.prn"), "page1") << p.err();
    unlink(pidfile.c_str());
    EXPECT_EQ(p.wait_exit(20), 0);
    lambda.stop();
    EXPECT_EQ(sim::run({QX_PI, "?"}).first, 1); // the usage line
}

} // namespace
