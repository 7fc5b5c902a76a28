// omega, the configuration and directory server: its process state, the
// call log with its ring of recent lines, start-up and shut-down.
#pragma once

#include <rpc/rpc.h>

#include <cstdarg>
#include <cstddef>

#include "stdenv/srvframe.h"

namespace omega {

// Set by o_exit_1, a failed table open or an illegal conversion; the
// serving loop ends when it is set.
extern int stop_omega;
// A table could not be opened or is damaged: omega ends with status 1.
extern int tables_unusable;
// Whether writelog lines also go to the log file.
extern int logon;

constexpr int RING_SLOTS = 21;
constexpr int RING_WIDTH = 100;
// The last lines of writelog, slot = line number modulo 21, and the count
// of lines since start.
extern char ring[RING_SLOTS][RING_WIDTH + 1];
extern long line_counter;

// One line to the call log (while logging is on) and to the ring.
void writelog(const char* text);
void writelogf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Switches file logging, with the lines that say so.
void set_logging(int on);

// Start-up up to the open tables; shut-down with an optional last line,
// ending the process with status 0.
void initO();
[[noreturn]] void endO(const char* text);
void server_exit(int status);

int omega_main(int argc, char** argv);
void svc_run();
void omega_program_1(struct svc_req* request, SVCXPRT* transp);

// The procedure table and the bodies this server provides.
const SrvProcEntry* omega_proc_table(size_t* count);
SrvServe omega_serve_of(unsigned long number);

// A writing procedure's guard: true for a trusted caller; otherwise logs
// the refusal (call log and central log, severity 3) and answers false.
bool trusted(struct svc_req* request, const char* procedure);
// The same test without a log line: whether the caller may speak for the
// users it names (alpha relays for its logged-in users).
bool caller_trusted(struct svc_req* request);
// Hands the hosts of the server tables (ALPHA, THETA, PI) to the trusted
// hosts; at open and after every change of those tables.
void refresh_trusted_tables();

// True when the host name resolves on this host.
bool hostcheck(const char* host);

} // namespace omega
