// The process table: every process lambda runs, started through procwatch
// and followed through its status reports; the ends of processes; the dump
// "proc.table" that lets the next run clean up after a crash.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/qxutil.h"
#include "lambda.h"
#include "os/os.h"

l_procentry procs[MAX_PROCS];
int nprocs = 0;

namespace {

int killed[MAX_PROCS];
// Identity of the process behind each entry's pid (process_start_key);
// empty while no reported pid has been accepted.
std::string start_key[MAX_PROCS];
// The process group lambda made for each entry: its procwatch's pid.
pid_t watch_group[MAX_PROCS];

constexpr double START_REPORT_WAIT = 10.0;
constexpr double ANNOUNCE_WAIT = 180.0;
constexpr double END_WAIT = 10.0;

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The three forms of the start and end messages: a line by its directory,
// a gamma process by its command less "../", any other by both.
std::string proc_name(const l_procentry* e) {
    if (starts_with(e->dir, "theta/")) return e->dir;
    if (starts_with(e->dir, "gamma/")) {
        const char* cmd = e->cmd;
        if (starts_with(cmd, "../")) cmd += 3;
        return std::string("gamma/") + cmd;
    }
    return std::string(e->dir) + "/" + e->cmd;
}

const std::string& boot_id() {
    static std::string id;
    if (id.empty()) {
        std::ifstream in("/proc/sys/kernel/random/boot_id");
        std::getline(in, id);
        if (id.empty()) id = "-";
    }
    return id;
}

// Signals the process only while it is still the one lambda accepted from
// a status report: one of its own process group, with the start time seen
// then.
bool signal_entry(l_procentry* e, int sig) {
    if (e->pid <= 0) return false;
    int slot = static_cast<int>(e - procs);
    if (start_key[slot].empty() || process_start_key(e->pid) != start_key[slot]) return false;
    return kill(e->pid, sig) == 0;
}

// The process group of a running process, 0 when it does not exist.
pid_t process_group(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    long ppid = 0, pgrp = 0;
    if (!(fields >> state >> ppid >> pgrp)) return 0;
    return static_cast<pid_t>(pgrp);
}

[[noreturn]] void corrupted() {
    write_log(4, 8, "corrupted process table!");
    std::abort();
}

} // namespace

std::string process_start_key(int pid) {
    if (pid <= 0) return "";
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return "";
    // Fields after the name: state is field 3, the start time field 22.
    std::istringstream fields(stat.substr(close + 1));
    std::string f;
    for (int field = 3; field <= 22; ++field)
        if (!(fields >> f)) return "";
    return boot_id() + ":" + f;
}

l_procentry* FindProc(const char* dir, const char* cmd) {
    for (int i = 0; i < nprocs; ++i)
        if (std::strcmp(procs[i].dir, dir) == 0 && std::strcmp(procs[i].cmd, cmd) == 0)
            return &procs[i];
    return nullptr;
}

bool ProcDead(const l_procentry* e) {
    return e->pid == -1 || e->status >= 0 || e->status < -2;
}

bool LivesProc(const char* dir, const char* cmd) {
    const l_procentry* e = FindProc(dir, cmd);
    return e != nullptr && !ProcDead(e);
}

int count_alive() {
    int n = 0;
    for (int i = 0; i < nprocs; ++i)
        if (!ProcDead(&procs[i])) ++n;
    return n;
}

l_procentry* AddProc(const char* dir, const char* cmd) {
    l_procentry* e = FindProc(dir, cmd);
    if (e != nullptr && !ProcDead(e)) return e;
    if (e == nullptr) {
        if (std::strlen(dir) >= sizeof(LambdaDirStr) || std::strlen(cmd) >= sizeof(LambdaCmdStr)) {
            writef_log(3, 8, "%s/%s: name too long, not started.", dir, cmd);
            return nullptr;
        }
        if (nprocs >= MAX_PROCS) {
            writef_log(3, 8, "process table full, %s/%s not started.", dir, cmd);
            return nullptr;
        }
        e = &procs[nprocs];
        std::memset(e, 0, sizeof(*e));
        e->slot = nprocs++;
    }
    e->pid = 0;
    e->status = -1;
    my_strncpy(e->cmd, cmd, sizeof(e->cmd) - 1);
    my_strncpy(e->dir, dir, sizeof(e->dir) - 1);
    killed[e->slot] = 0;
    start_key[e->slot].clear();
    watch_group[e->slot] = 0;
    RunProc(e);
    AddFs(e->slot);
    return e;
}

void RunProc(l_procentry* e) {
    writef_log(1, 8, "starting %s.", proc_name(e).c_str());
    int slot = e->slot;
    std::string path = root_path("lambda/procwatch");
    std::string slot_text = std::to_string(slot);
    const char* argv[] = {path.c_str(), slot_text.c_str(), e->dir, e->cmd, nullptr};
    pid_t pid = 0;
    if (!OSProcessStart(path.c_str(), argv, OS_PROC_NEW_GROUP | OS_PROC_CLOSE_HANDLES, &pid)) {
        std::fprintf(stderr, "%s %s %s %s: %s\n", path.c_str(), slot_text.c_str(), e->dir, e->cmd,
                     std::strerror(OSErrorGet()));
        e->pid = -1;
        e->status = -1;
        return;
    }
    note_child(pid);
    watch_group[slot] = pid; // procwatch leads a process group of its own
    if (!wait_until([slot] { return procs[slot].pid != 0; }, START_REPORT_WAIT))
        writef_log(3, 8, "%s/%s not responding!", procs[slot].dir, procs[slot].cmd);
}

bool IsConverting(const char* dir) {
    std::ifstream in(root_path(std::string(dir) + "/server.sta"));
    if (!in) return false;
    std::string line, state;
    for (int i = 0; i < 3 && std::getline(in, line); ++i)
        state = line.substr(0, 63);
    if (state.rfind("converting", 0) == 0) {
        writef_log(1, 8, "%s is converting. waiting for completion.", dir);
        return true;
    }
    if (state.rfind("dbcheck", 0) == 0) {
        writef_log(1, 8, "%s dcheck. waiting for completion.", dir);
        return true;
    }
    return false;
}

void WaitForOk(l_procentry* entry, const int* reg, const char* dir) {
    int slot = entry->slot;
    bool trace = getdebuglevel() > 3;
    if (procs[slot].status == -1) procs[slot].status = -2;
    double begun = monotonic_seconds();
    while (true) {
        double left = ANNOUNCE_WAIT - (monotonic_seconds() - begun);
        if (trace) std::fprintf(stderr, "wait %d secs for %s \n", static_cast<int>(left), dir);
        wait_until(
            [&] {
                return *reg || ProcDead(&procs[slot]) || lambda_stop || stop_request ||
                       term_request;
            },
            left > 0 ? left : 0);
        if (*reg) {
            if (trace) std::fprintf(stderr, "OK reached\n");
            if (procs[slot].status == -2) procs[slot].status = -1;
            return;
        }
        if (ProcDead(&procs[slot]) || lambda_stop || stop_request || term_request) {
            if (trace) std::fprintf(stderr, "ProcDead or stop\n");
            return;
        }
        if (IsConverting(dir)) {
            if (trace) std::fprintf(stderr, "IsConverting\n");
            begun = monotonic_seconds();
            continue;
        }
        double diff = monotonic_seconds() - begun;
        if (trace) std::fprintf(stderr, "diff %d %s \n", static_cast<int>(diff), dir);
        if (diff < ANNOUNCE_WAIT) {
            if (trace) std::fprintf(stderr, "goto again\n");
            continue;
        }
        if (trace) std::fprintf(stderr, "fallthrough\n");
        return;
    }
}

void set_proc_status(const l_pstat* report) {
    if (getdebuglevel() > 3)
        std::fprintf(stderr, "set status slot %d, status %d\n", report->slot, report->status);
    if (report->slot < 0 || report->slot >= nprocs) {
        writef_log(2, 8, "l_set_stat_1(%d) ?", report->slot);
    } else {
        l_procentry* e = &procs[report->slot];
        if (report->pid > 0 && report->pid != e->pid) {
            // Any local account can send a report: its pid is signalled
            // later only when it is a process of the group lambda started
            // for this entry.  A process already gone, or one of another
            // group, is never signalled under that pid.
            std::string key = process_start_key(report->pid);
            bool ours = !key.empty() && watch_group[e->slot] > 0 &&
                        process_group(report->pid) == watch_group[e->slot];
            if (!ours && !key.empty()) {
                // A live process of another group is not the entry's: the
                // table keeps the entry's own process, which a stop then
                // reaches.
                writef_log(3, 8, "l_set_stat_1(%d): pid %d is not a process of lambda's.",
                           report->slot, report->pid);
                return;
            }
            start_key[e->slot] = ours ? key : "";
        }
        e->pid = report->pid;
        e->status = report->status;
        ProcStat(e);
    }
    DumpFileTable();
}

void ProcStat(l_procentry* e) {
    if (e->status < 0) return;
    LambdaServer server = server_of_dir(e->dir);
    if (server == SRV_GAMMA && std::strcmp(e->cmd, "../gamma_server") != 0) server = SRV_COUNT;
    if (server != SRV_COUNT) {
        pmap_unset(server_program(server), 1);
        drop_client(server);
    }
    // A line signs off at theta through the line module.
    if ((e->status == 9 || e->status == 15) && killed[e->slot]) e->status = 0;
    std::string name = proc_name(e);
    if (e->status != 0) {
        writef_log(3, 8, "%s exit code %d.", name.c_str(), e->status);
        // What the program said last (procwatch sends its output to
        // nohup.out in its directory): for one that ended with an error,
        // why, in its own words ("bind: port 27005/udp in use").
        char why[101];
        last_text_line(root_path(std::string(e->dir) + "/nohup.out").c_str(), why, 100);
        if (why[0] != '\0') writef_log(3, 8, "%s: %s", name.c_str(), why);
    } else {
        writef_log(1, 8, "%s terminated.", name.c_str());
    }
}

void DoKill(l_procentry* e, int sig) {
    int slot = e->slot;
    killed[slot] = 1;
    signal_entry(e, sig);
    wait_until([slot] { return ProcDead(&procs[slot]); }, END_WAIT);
}

void KillProc(const char* dir, const char* cmd, int sig) {
    l_procentry* e = FindProc(dir, cmd);
    if (e == nullptr || ProcDead(e)) return;
    DoKill(e, sig == 15 ? 15 : 9);
}

void WaitTerminate(const char* dir, const char* cmd) {
    l_procentry* e = FindProc(dir, cmd);
    if (e == nullptr) corrupted();
    int slot = e->slot;
    if (wait_until([slot] { return ProcDead(&procs[slot]); }, END_WAIT)) return;
    writef_log(2, 8, "%s/%s does not want to go down.", dir, cmd);
    KillProc(dir, cmd, 9);
}

void StopProc(const char* stop_cmd, int pid) {
    std::string path = root_path(std::string("cmdline/") + stop_cmd);
    std::fprintf(stderr, "%s\n", path.c_str());
    const char* argv[] = {path.c_str(), nullptr};
    pid_t child = 0;
    if (access(path.c_str(), X_OK) == 0 &&
        OSProcessStart(path.c_str(), argv, OS_PROC_NEW_GROUP | OS_PROC_CLOSE_HANDLES, &child)) {
        note_child(child);
        return;
    }
    if (pid == 0) return;
    // Without its stop command lambda ends the process itself.
    for (int i = 0; i < nprocs; ++i)
        if (procs[i].pid == pid && !ProcDead(&procs[i])) {
            killed[i] = 1;
            signal_entry(&procs[i], 15);
            return;
        }
}

void KillAll(int sig) {
    for (int i = 0; i < nprocs; ++i)
        if (procs[i].pid > 0 && !ProcDead(&procs[i])) DoKill(&procs[i], sig == 15 ? 15 : 9);
}

void DumpFileTable() {
    std::string text;
    for (int i = 0; i < nprocs; ++i) {
        const l_procentry& e = procs[i];
        if (e.pid <= 0 || e.status >= 0) continue;
        char line[256];
        std::snprintf(line, sizeof(line), "%d %s %s %s\n", e.pid, e.dir, e.cmd,
                      start_key[i].empty() ? "-" : start_key[i].c_str());
        text += line;
    }
    int ok = 0;
    wr_file("proc.table.tmp", static_cast<long>(text.size()), text.data(), &ok);
    if (ok) mv_file("proc.table.tmp", "proc.table", &ok);
    if (!ok) std::perror("proc.table");
}

void KillFileTable() {
    std::ifstream in("proc.table");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int pid = 0;
        std::string dir, cmd, key;
        if (!(fields >> pid >> dir >> cmd)) continue;
        fields >> key;
        // Only a process that is still the one recorded is ended: after a
        // reboot its pid may belong to another process.
        if (pid <= 0 || key.empty() || key == "-" || process_start_key(pid) != key) continue;
        if (cmd == "alpha" || cmd == "omega") {
            bool alpha = cmd == "alpha";
            StopProc(alpha ? "a_exit" : "o_exit", 0);
            std::fprintf(stderr, alpha ? "a_exit: wait 1s\n" : "o_exit: wait 1s\n");
            sleep(1);
        }
        writef_log(2, 8, "process %s was left of last run. terminated.", cmd.c_str());
        if (process_start_key(pid) == key) kill(pid, 9);
    }
    in.close();
    unlink("proc.table");
}
