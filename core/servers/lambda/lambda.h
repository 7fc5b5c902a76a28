// lambda, the supervisor: the state of its one serving thread and the
// entry points of its modules (request loop, central log, process table,
// server starts, file procedures).  Everything here runs in the serving
// thread; the few helper threads hand over single values only.
#pragma once

#include <rpc/rpc.h>

#include <csignal>
#include <functional>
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
// A record of a caller: appended unless its source (caller address and
// origin) has used up its records of this second (per_second, 0: the
// rate of every source); false when suppressed.
bool logbuch_take(const l_log_rec* rec, const std::string& source, int per_second = 0);
// Hook runs queued or suppressed counts still to be noted: the loop then
// comes round again soon and calls logbuch_tick.
bool logbuch_pending();
void logbuch_tick();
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
// Starts omega where it is local and renews the omega client; need_omega
// does so unless the start of the whole system has just done it.
bool startomega();
bool need_omega();
CLIENT* server_client(LambdaServer server);
const char* server_host(LambdaServer server);
// A client to the program of `base` on `host`, made in a thread of its own
// (10 tries one second apart) while requests are served; null after 10 s.
CLIENT* create_client_serving(const char* host, long base);
// Runs one call to a server in a thread of its own while this thread goes
// on serving requests: a server that logs to lambda during the call must
// not wait for a lambda that waits for it.
void call_serving(const std::function<void()>& call);
// The database check of omega's or alpha's directory after an unclean end.
void dcheck_dir(const char* dir);
// Removes the pool documents of ".winpr" on the local alpha.
void cleanwinpr();

// ---------------------------------------------------------------- file-system watch

// Records a started process in the file-system entry.
void AddFs(int slot);
// The test every 60 s: warnings, and the emergency stop at 2 % or less.
void TestAllFs();
// Runs TestAllFs when 60 s have passed since the last one.
void fs_watch_tick();
// The measure of the free share (0 to 1) of the drive of a path; false when
// it cannot be read.  Tests install their own.
using FsMeasure = bool (*)(const char* path, double* share, int* error);
void set_fs_measure(FsMeasure measure);
int fs_warning_counter();

// ---------------------------------------------------------------- instances

void startsmtp();
void stopsmtp();
bool startSmtpInstance(const char* name, const char* host, const char* user);
bool stopSmtpInstance(const char* name);
// All SAP server (true) or client destinations.
void startsap(bool server);
bool startsap_one(const char* id, bool server);
void stopsap();
bool start_gateway(const char* name);
bool stop_gateway(const char* name);
void startdaemons();
void stopdaemons();
bool startDaemonInstance(const char* command);
bool stopDaemonInstance(const char* command);
void InitDaemonList();
void startdrivers();
bool start1driver(const char* lineid);
bool stopdriver(const char* lineid);
// A name from a request or a configuration entry that becomes part of a
// path: relative, without "..", "\" and, for ids, without "/".  Logs the
// refusal.
bool path_name_ok(const char* what, const char* value, bool id);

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
