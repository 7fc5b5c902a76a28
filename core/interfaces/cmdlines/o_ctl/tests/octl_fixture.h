// The o_ctl test fixture: omega and testlambda in a fresh FAXROOT with the
// tools installed in cmdline, each tool run as a real process; rpcfilter
// can stand between the tools and omega.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "omega_fixture.h"

namespace octl_test {

struct Result {
    int status = -1;
    std::string out, err;
};

inline std::string pad(const std::string& s, size_t n) {
    std::string r = s;
    r.resize(std::max(n, s.size()), ' ');
    return r;
}

inline bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The command names of a tool's listing (standard error of "-?").
inline std::vector<std::string> listed(const std::string& err) {
    std::vector<std::string> names;
    std::istringstream in(err.substr(err.find("valid commands :")));
    for (std::string l; std::getline(in, l);)
        if (l.rfind("     ", 0) == 0) names.push_back(l.substr(5));
    return names;
}

inline int count_lines(const std::string& text, const std::string& line) {
    int n = 0;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        n += l == line;
    return n;
}

class Octl : public omega_test::Omega {
  protected:
    std::string work;
    std::vector<std::string> extra; // further environment of the runs
    sim::Proc filter;

    void SetUp() override {
        Omega::SetUp();
        if (HasFatalFailure()) return;
        start_omega();
        if (HasFatalFailure()) return;
        chmod(root.c_str(), 0755);
        // o_ctl last: the check commands both have are linked to o_ctl.
        auto [rc, text] = sim::run({QX_INSTALL_TOOLS, root, QX_O_CTL_SPEC, QX_O_CTL});
        ASSERT_EQ(rc, 0) << text;
        work = root + "/work";
        mkdir(work.c_str(), 0777);
        chmod(work.c_str(), 0777);
    }
    void TearDown() override {
        filter.stop();
        Omega::TearDown();
    }

    std::string cmdline(const std::string& name = "o_ctl") const { return root + "/cmdline/" + name; }

    // Runs the program (o_ctl unless named) with the arguments and input;
    // prefix (setpriv) goes in front.
    Result run(const std::vector<std::string>& args, const std::string& input = "",
               const std::string& program = "", const std::vector<std::string>& prefix = {}) {
        std::vector<std::string> argv = prefix;
        argv.push_back(program.empty() ? cmdline() : program);
        argv.insert(argv.end(), args.begin(), args.end());
        // A command that does not end within 20 s is stopped (status -1).
        sim::Ran r = sim::run_in(work, argv, input, {&env, &extra}, 20);
        return {r.status, r.out, r.err};
    }
    Result as_daemon(const std::vector<std::string>& args, const std::string& input = "") {
        return run(args, input, "", {"setpriv", "--reuid", "daemon", "--regid", "daemon", "--clear-groups"});
    }

    // rpcfilter between o_ctl and omega: o_ctl's ports move to a block of
    // their own, omega's port stays.
    std::string record;
    void start_filter(const std::vector<std::string>& options) {
        int fbase = sim::free_port_base();
        ASSERT_GT(fbase, 0);
        record = root + "/filter.rec";
        std::vector<std::string> argv = {"/usr/bin/python3", QX_RPCFILTER, std::to_string(fbase + 5),
                                         std::to_string(base + 5), record};
        argv.insert(argv.end(), options.begin(), options.end());
        filter = sim::start(argv, env, root, "rpcfilter");
        ASSERT_TRUE(sim::wait_for([&] { return sim::tcp_answers(fbase + 5); }, 10)) << filter.err();
        extra = {"QUORIXRPCPORT=" + std::to_string(fbase)};
    }
};

} // namespace octl_test
