// lambda, the supervisor: the state of its one serving thread and the
// entry points of its modules (request loop, central log, process table,
// server starts, file procedures).  Everything here runs in the serving
// thread; the few helper threads hand over single values only.
#pragma once

#include <rpc/rpc.h>

#include <csignal>
#include <string>

#include "proto/lambda.h"

// ---------------------------------------------------------------- control flags

extern int start_request;  // -start and l_startfax
extern int stop_request;   // l_stopfax
extern int lambda_stop;    // l_exit and the ordered end after SIGTERM
extern int emergency_mode; // "EMERGENCY" existed at start: no file-system watch
// Set by SIGTERM (daemon) or Ctrl-C (-debug): stop the system in order,
// wait for the processes, then end lambda.
extern volatile std::sig_atomic_t term_request;

// FAXROOT at start ("." when unset); every path lambda builds starts here.
extern char faxroot[1024];
// This host's name as lambda passes it to the servers.
extern char szLocalHostName[1024];

// "<faxroot>/<rel>".
std::string root_path(const std::string& rel);
// The build text: "BUILD: <version>; DATE: <date>".
const char* lambda_build_text();

// ---------------------------------------------------------------- request loop

// The program entry: environment file, working directory, arguments,
// transports, start-up, loop.  Never returns.
[[noreturn]] void lambda_main(int argc, char** argv);
void init_lambda();
// The orderly end: every live process with signal 9, port-mapper entries,
// the central log closed, the process-table dump; ends with the code.
[[noreturn]] void exit_lambda(int code);
void lambda_svc_run();

// A procedure's connection leaves the watched set while it runs, so that a
// connection never gets a second request served before its first answer.
void svc_exclude(SVCXPRT* transp);
void svc_include(SVCXPRT* transp);
// Serves what is ready within the time; false when the wait failed for a
// reason other than a signal.  A zero time serves what is pending.
bool serve_round(double seconds);
// Waits the seconds, serving requests all the while.
void wait_request(double seconds);
// Waits up to the seconds, serving requests, until done() holds; answers
// done() at the end.  Callers re-read their state in done(): a request
// served meanwhile may have changed it.
template <class F> bool wait_until(F done, double seconds);
double monotonic_seconds();

// Collects ended children (procwatch, stop commands, log hooks).
void reap_children();
// A child to collect later.
void note_child(pid_t pid);

// The dispatcher of the lambda program.
void lambda_dispatch(struct svc_req* request, SVCXPRT* transp);

// ---------------------------------------------------------------- central log

constexpr int LOGBUCH_RECLEN = 168;
constexpr long LOGBUCH_MAX_RECS = 100000;

// Opens "logbuch" (created when missing); ends lambda when it cannot.
void init_logbuch();
void close_logbuch();
// Appends a record (rotation, repair, hook) as l_log_1 does.
void logbuch_append(const l_log_rec* rec);
long logbuch_count();
// Record n (from 1) with its numbers in host order; zeros outside the file.
void logbuch_read(long n, l_log_rec* rec);
// The two forms of a record in the file.
void logbuch_encode(const l_log_rec* rec, unsigned char out[LOGBUCH_RECLEN]);
void logbuch_decode(const unsigned char in[LOGBUCH_RECLEN], l_log_rec* rec);
// LOGCMD and LOGLEV, read once at start.
void init_loghook();
// lambda's own entries: origin "lambda", class 10.
void write_log(long severity, long message_class, const char* text);
void writef_log(long severity, long message_class, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ---------------------------------------------------------------- process table

constexpr int MAX_PROCS = 100;

extern l_procentry procs[MAX_PROCS];
extern int nprocs;

l_procentry* AddProc(const char* dir, const char* cmd);
l_procentry* FindProc(const char* dir, const char* cmd);
bool LivesProc(const char* dir, const char* cmd);
bool ProcDead(const l_procentry* entry);
void RunProc(l_procentry* entry);
// Waits for the announcement of a started server (registered flag).
void WaitForOk(l_procentry* entry, const int* registered, const char* dir);
bool IsConverting(const char* dir);
void ProcStat(l_procentry* entry);
void DoKill(l_procentry* entry, int sig);
void KillProc(const char* dir, const char* cmd, int sig);
void WaitTerminate(const char* dir, const char* cmd);
void StopProc(const char* stop_cmd, int pid);
void KillAll(int sig);
int count_alive();
void DumpFileTable();
void KillFileTable();
// A status report (l_set_stat_1).
void set_proc_status(const l_pstat* report);
// Identity of a running process: boot id and start time, "" when the
// process does not exist.  Recorded with the pid so that a pid reused by
// another process (after a reboot) is never signalled.
std::string process_start_key(int pid);

// ---------------------------------------------------------------- servers

enum LambdaServer { SRV_NUE, SRV_OMEGA, SRV_ALPHA, SRV_SIGMA, SRV_THETA, SRV_GAMMA, SRV_COUNT };
extern int registered[SRV_COUNT];
// The registered flag of a server by its announced name, or null.
int* registered_flag(const char* name);
void drop_client(LambdaServer server);
// The server whose process runs in the directory, or SRV_COUNT.
LambdaServer server_of_dir(const char* dir);
unsigned long server_program(LambdaServer server);

void startquorix();
void stopquorix();
// l_startserver / l_stopserver by name; -1 for an unknown name.
int start_server_by_name(const char* name);
int stop_server_by_name(const char* name);
void stopalpha();
void stopomega();
void unset_server_entries();

// ---------------------------------------------------------------- files

// The names l_statfile and l_readfile serve: the log files the tools show.
bool servable_log_name(const char* name);
l_statfile_o stat_log_file(const char* name);
void read_log_file(const l_readfile_i* request, l_readfile_o* out);

// ---------------------------------------------------------------- templates

template <class F> bool wait_until(F done, double seconds) {
    double until = monotonic_seconds() + seconds;
    while (!done()) {
        double left = until - monotonic_seconds();
        if (left <= 0) return done();
        serve_round(left < 1.0 ? left : 1.0);
    }
    return true;
}
