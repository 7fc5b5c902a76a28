// procwatch: lambda starts it, as a process group of its own, in front of
// every process.  It changes into the process's directory, prepares the
// environment, starts the program in its group, reports the pid and later
// the exit code to lambda, and finally tells whatever the program left in
// the group to end.  A stop that reaches procwatch itself is passed on to
// the program.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/qxutil.h"
#include "clients/faxl_text.h"
#include "base/rpcsettings.h"
#include "os/os.h"
#include "proto/lambda.h"
#include "shell.h"
#include "stdenv/envfile.h"
#include "stdenv/srvreg.h"
#include "stdenv/storemode.h"

namespace {

volatile pid_t child_pid = 0;

bool starts_with(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

void pass_stop(int sig) {
    if (child_pid > 0) kill(child_pid, sig);
}

// The fields of a line record that procwatch sets up the line with, from
// the text form of "faxl.sys" in either record version.
struct LineFields {
    std::string lineid, thetaid, typid, device;
    long hwallow = 0;
};

bool read_faxl(const char* path, LineFields* out) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    o_faxl_v1 line;
    bool ok = frd_o_faxl_new_v1(f, &line) == 1;
    std::fclose(f);
    if (!ok) return false;
    out->lineid = line.lineid;
    out->thetaid = line.thetaid;
    out->typid = line.typid;
    out->hwallow = line.hwallow;
    out->device = line.device;
    return true;
}

void plan_line(WatchPlan* plan, const char* root, int slot) {
    if (access("faxl.sys", F_OK) != 0) return;
    LineFields f;
    if (!read_faxl("faxl.sys", &f)) {
        plan->bad_faxl = true;
        return;
    }
    std::string type = f.typid;
    auto& env = plan->env;
    env.push_back({"THETAHOST", f.thetaid});
    env.push_back({"QX_DR_LINEID", f.lineid});
    if (starts_with(type, "fm-")) {
        env.push_back({"QX_FM_NAME", type.substr(3)});
        type = "faxmodem";
    } else if (starts_with(type, "faxmodem")) {
        env.push_back({"QX_FM_NAME", type});
        type = "faxmodem";
    } else if (starts_with(type, "gd-")) {
        env.push_back({"QX_GD_DLL", type.substr(3)});
        type = "linekernel";
    }
    env.push_back({"QX_DR_TYPID", type});
    char hex[32];
    std::snprintf(hex, sizeof(hex), "%lx",
                  static_cast<unsigned long>(static_cast<uint32_t>(f.hwallow)));
    env.push_back({"QX_DR_HWALLOW", hex});
    env.push_back({"QX_DR_DEVICE", f.device});
    env.push_back({"QX_DR_NOHUP", "y"});
    env.push_back({"FAXL", "faxl.sys"});
    env.push_back({"DRIVERTYP", "QX_DR_TYPID"});
    env.push_back({"QX_LAMBDA_ID", std::to_string(slot)});
    plan->line_id = f.lineid;
    plan->program = std::string(root) + "/driver/" + type + "/etc/linestart";
}

void plan_mail(WatchPlan* plan, const char* root, const std::string& cmd, const char* program) {
    plan->program = std::string(root) + "/gateway/smtp/" + program;
    int n = 0;
    char rest = 0;
    if (std::sscanf(cmd.c_str() + 4, "%d%c", &n, &rest) == 1)
        plan->env.push_back({"QX_SMINST", "SMTP" + std::to_string(n)});
}

clnt_stat report(CLIENT* clnt, int slot, int pid, int status) {
    l_pstat st{slot, pid, status};
    return l_set_stat_1(&st, clnt) != nullptr ? RPC_SUCCESS : RPC_FAILED;
}

} // namespace

WatchPlan procwatch_plan(const char* root, int slot, const char* dir_arg, const char* cmd_arg) {
    WatchPlan plan;
    std::string dir(dir_arg), cmd(cmd_arg);
    if (starts_with(dir, "gamma/")) {
        plan.program =
            std::string(root) + "/gamma/" + (starts_with(cmd, "../") ? cmd.substr(3) : cmd);
    } else if (starts_with(dir, "theta/")) {
        plan_line(&plan, root, slot);
    } else if (starts_with(cmd, "smdm")) {
        plan_mail(&plan, root, cmd, "daemon");
    } else if (starts_with(cmd, "smgw")) {
        plan_mail(&plan, root, cmd, "gateway");
    } else if (starts_with(dir, "gateway/sapconnect")) {
        if (access("SVRIDS", F_OK) == 0 || access("CLNIDS", F_OK) == 0) {
            plan.program = "./sap_starter";
            plan.env.push_back({"SAP_CON_DEST", cmd});
        }
    } else {
        plan.program = std::string(root) + "/" + dir + "/" + cmd;
    }
    return plan;
}

int procwatch_main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <slot> <dir> <cmd>\n", argv[0]);
        return 1;
    }
    CLIENT* clnt = qx_clnt_create(localhost(), LAMBDA_PROG_BASE, LAMBDA_VERSION);
    if (clnt == nullptr) {
        clnt_pcreateerror(localhost());
        std::fprintf(stderr, "%s: cannot contact lambda!\n", argv[0]);
        return 1;
    }
    // A report to a lambda that has gone must not end procwatch.
    std::signal(SIGPIPE, SIG_IGN);
    // The process's output file and what it writes stay the installation's.
    set_store_umask();
    int slot = std::atoi(argv[1]);
    const char* root_env = std::getenv("FAXROOT");
    std::string root = root_env != nullptr && *root_env != '\0' ? root_env : ".";
    std::string path = root + "/" + argv[2];
    if (chdir(path.c_str()) != 0) {
        std::perror(path.c_str());
    } else {
        unlink("nohup.old");
        rename("nohup.out", "nohup.old");
        StdOutErr2File("nohup.out");
    }

    WatchPlan plan = procwatch_plan(root.c_str(), slot, argv[2], argv[3]);
    if (plan.bad_faxl) {
        std::fprintf(stderr, "*** Error in faxl.sys!\n");
        return 1;
    }
    for (const auto& [name, value] : plan.env)
        SetEnv(name.c_str(), value.c_str());
    if (!plan.line_id.empty()) {
        std::string link = "drv_" + plan.line_id;
        std::fprintf(stderr, "%s %s\n", link.c_str(), srvBuildText());
        LinkToLogging("nohup.out", link.c_str());
        LinkToLogging("nohup.old", (link + ".old").c_str());
    }

    struct sigaction sa {};
    sa.sa_handler = pass_stop;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &sa, nullptr);

    pid_t pid = -1;
    if (!plan.program.empty()) {
        const char* args[] = {plan.program.c_str(), nullptr};
        pid_t started = 0;
        if (OSProcessStart(plan.program.c_str(), args, 0, &started)) {
            pid = started;
            child_pid = started;
        } else {
            std::fprintf(stderr, "%s: %s\n", plan.program.c_str(), std::strerror(OSErrorGet()));
        }
    }
    report(clnt, slot, pid, -1);
    if (pid > 0) {
        int status = 0;
        if (!OSProcessWait(pid, OS_INFINITE, &status)) status = 255;
        child_pid = 0;
        // A program ended by a signal reports the signal's number, so that
        // lambda tells its own stop (9 or 15) from an exit of the program.
        if (status > 128 && status < 128 + 65) status -= 128;
        report(clnt, slot, pid, status);
    }
    // Whatever the program left in the group is told to end.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    OSProcessGroupSignal(getpgrp(), SIGINT);
    OSProcessGroupSignal(getpgrp(), SIGTERM);
    qx_clnt_destroy(clnt);
    return 0;
}
