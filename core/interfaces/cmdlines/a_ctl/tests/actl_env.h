// An installation with lambda, nue, omega and alpha running and a_ctl
// installed in its cmdline folder, and a_ctl run as a real process.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alpha_env.h"
#include "server.h"
#include "stdenv/mvk_crypt.h"

namespace actltest {

struct Result {
    int status = -1;
    std::string out, err;
};

inline std::string read_all(const std::string& path) {
    return sim::read_file(path);
}

class Alpha {
  public:
    alphatest::Installation inst;
    sim::Proc alpha;
    std::string work; // the working directory of the runs
    // Rows put into alpha's tables before it starts.
    std::function<bool()> tables = [] { return true; };

    bool start() {
        if (!inst.start_all(true)) return false;
        // Other accounts run the tools too.
        chmod(inst.root.c_str(), 0755);
        bool users = alphatest::with_tables(inst.root + "/alpha", [&] {
                         for (const char* name : {"root", "daemon", "nobody"}) {
                             a_user_rec r{};
                             strcpy(r.userid, name);
                             mvk_cryptpw(name, "alphahost", "pw", r.password);
                             if (db_put_a_user_rec(&r) != 0) return false;
                         }
                         return tables();
                     }) == 0;
        if (!users) return false;
        for (const char* name : {"root", "daemon", "nobody"})
            if (!inst.put_o_user("alphahost", name, 16000)) return false;
        alpha = sim::start({inst.root + "/alpha/alpha"}, inst.env, inst.root + "/alpha", "alpha");
        if (!sim::wait_for(
                [&] { return logbuch().find("registered at lambda") != std::string::npos; },
                alphatest::kStartSeconds))
            return false;
        auto [rc, text] = sim::run({QX_INSTALL_TOOLS, inst.root, QX_A_CTL});
        work = inst.root + "/work";
        mkdir(work.c_str(), 0777);
        chmod(work.c_str(), 0777);
        return rc == 0;
    }

    void stop() {
        CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
        if (c) {
            a_exit_1(nullptr, c);
            alpha.wait_exit(20);
            qx_clnt_destroy(c);
        }
        alpha.stop();
        inst.teardown();
    }

    std::string logbuch() const { return sim::read_file(inst.root + "/alpha/logbuch"); }
    std::string cmdline(const std::string& name = "a_ctl") const {
        return inst.root + "/cmdline/" + name;
    }

    // Runs the program with the arguments; argv0 replaces the name the
    // program sees, prefix (e.g. setpriv) goes in front, env is added.
    Result run(const std::vector<std::string>& args, const std::string& input = "",
               const std::vector<std::string>& env = {}, const std::string& program = "",
               const std::string& argv0 = "", const std::vector<std::string>& prefix = {}) const {
        std::vector<std::string> argv = prefix;
        argv.push_back(program.empty() ? cmdline() : program);
        argv.insert(argv.end(), args.begin(), args.end());
        sim::Ran r = sim::run_in(work, argv, input, {&inst.env, &env}, 0, prefix.size(), argv0);
        return {r.status, r.out, r.err};
    }

    // A login id of the user, for the lists by login.
    int login(const char* user) const {
        CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
        if (!c) return 0;
        a_login_i in{};
        strcpy(in.userid, user);
        strcpy(in.password, "pw");
        a_login_o* r = a_login_1(&in, c);
        int id = r ? r->loginid : 0;
        qx_clnt_destroy(c);
        return id;
    }
};

// The double in front of alpha, on a port block of its own; its record
// lists every call.
struct Filter {
    sim::Proc proc;
    int base = 0;
    std::string record;

    bool start(const Alpha& a, const std::vector<std::string>& rules) {
        base = sim::free_port_base();
        record = a.inst.root + "/filter." + std::to_string(base);
        std::vector<std::string> argv = {"/usr/bin/python3", QX_RPCFILTER, std::to_string(base),
                                         std::to_string(a.inst.base), record};
        for (const std::string& r : rules)
            argv.push_back(r);
        proc = sim::start(argv, {}, a.inst.root, "filter" + std::to_string(base));
        return sim::wait_for_tcp(base, 10);
    }
    std::vector<std::string> env() const { return {"QUORIXRPCPORT=" + std::to_string(base)}; }
    std::string calls() const { return sim::read_file(record); }
    void stop() { proc.stop(); }
};

} // namespace actltest
