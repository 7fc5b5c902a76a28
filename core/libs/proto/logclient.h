// The log client: every process sends its log lines to the lambda
// supervisor, one l_log_rec per line.  When lambda cannot be reached the
// line goes to the standard error stream as text instead of being lost.
// Servers also announce themselves to lambda through it.
//
// The state (origin id, origin class, the one lambda handle) is process-wide
// and unlocked; only the RPC call itself is serialised per handle.
#pragma once

#include <rpc/rpc.h>

#include "proto/lambda.h"

// Longest message text that travels in one record; longer texts are cut.
constexpr int LOG_TEXT_MAX = 120;

// Sets the origin id (at most 10 characters) and class of the process and
// writes "$log_begin_log:".  Called once near the start of a program.
void init_log(const char* origin_id, long origin_class);

// Writes "$log_end_log:" and drops the lambda handle.
void exit_log();

// Sends one line.  Non-zero when lambda took it; otherwise the number of
// characters written to the standard error stream.
int write_log(long severity, long message_class, const char* text);

// printf-style form of write_log; the formatted text must stay below 1024
// characters, and only its first 120 travel.
int writef_log(long severity, long message_class, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Creates the lambda handle when it can; on failure prints the runtime's
// reason after "init_log: logdaemon (lambda) is down!!".
void try_create();

// Tell lambda that the named server (at most 10 characters) is up, or that
// its start failed.  Answer lambda's boolean, or null when the call failed.
// Without any handle to lambda: "cannot contact lambda!!!" and exit 1.
bool_t* register_server(const char* name);
bool_t* register_server_fail(const char* name);

// Text form of a record in a static buffer that the next call overwrites.
const char* l_log_rec_2_str(const l_log_rec* rec);

// Fills a record as write_log sends it (exposed for the tests).
void fill_log_rec(l_log_rec* rec, long severity, long message_class, const char* text);
