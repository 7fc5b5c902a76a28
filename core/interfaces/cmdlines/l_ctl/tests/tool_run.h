// An installation with the server tools in its cmdline folder; each tool
// runs as a process of its own, its output and its error stream apart.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "system/installation.h"

namespace tools_test {

using Result = sim::Ran;

inline const std::vector<std::string>& tool_paths() {
    static const std::vector<std::string> paths = {
        "l_ctl/l_ctl",        "t_ctl/t_ctl",    "t_ctl/t_ctl_spec",   "n_ctl/n_ctl",
        "g_tools/g_log_put",  "g_tools/g_stop", "g_tools/g_log_tail", "s_tools/s_log_put",
        "s_tools/s_log_tail", "s_tools/s_stop", "p_tools/p_log_put",  "hostcheck/hostcheck"};
    return paths;
}

struct ToolRoot : sys_test::Installation {
    std::string work = path("work");
    explicit ToolRoot(bool with_alpha = true) : Installation(with_alpha) {
        std::vector<std::string> argv = {QX_INSTALL_TOOLS, root};
        for (const auto& p : tool_paths())
            argv.push_back(std::string(QX_TOOL_DIR) + "/" + p);
        auto r = sim::run(argv);
        EXPECT_EQ(r.first, 0) << r.second;
        mkdir(work.c_str(), 0755);
    }
    // Runs cmdline/<command> with the arguments, in the folder work of
    // the installation; stdin from the text.
    Result tool(const std::string& command, const std::vector<std::string>& args = {},
                const std::string& input = "") {
        std::vector<std::string> argv = {path("cmdline/" + command)};
        argv.insert(argv.end(), args.begin(), args.end());
        return sim::run_in(work, argv, input);
    }
    // gamma's folders and program, for lambda to start.
    void add_gamma() {
        for (const char* d : {"gamma", "gamma/e", "gamma/s"})
            mkdir(path(d).c_str(), 0755);
        link(QX_GAMMA_SERVER, "gamma/gamma_server");
    }
    // gamma is not among the programs listed(): this says whether the
    // port mapper lists it.
    bool gamma_listed() {
        std::string prog = " " + std::to_string(rpc_prog_nr(GAMMA_PROG_BASE)) + " ";
        return sim::run({"rpcinfo", "-p", "127.0.0.1"}).second.find(prog) != std::string::npos;
    }
    // Starts a server through lambda and waits for its program.
    bool up(const std::string& server) {
        Result r = tool("l_ctl", {"startserver", server});
        if (r.status != 0) return false;
        return sim::wait_for(
            [&] {
                for (const auto& s : listed())
                    if (s == server) return true;
                return false;
            },
            30);
    }
};

} // namespace tools_test
