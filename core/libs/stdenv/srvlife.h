// What the small single-threaded servers (theta, sigma, gamma) share around their
// procedures: the clock of their time rules, which tests replace, the end
// on a terminate signal, and the exit through the log client.
#pragma once

#include <rpc/rpc.h>

// Seconds since 1970 from the installed clock (the system's by default).
long srv_now();
// Installs a clock; null restores the system's.
void srv_set_clock(long (*clock)());
// A terminate signal (lambda's stop without the stop command) sets *flag:
// the serving loop ends after the request in progress.
void srv_stop_on_terminate(int* flag);
// Ends the log client, then the process.
[[noreturn]] void srv_log_exit(int status);

// True (after "<name> server already running (program <n>)." on the error
// stream) when an instance of the server answers on this host already.
bool srv_small_already_running(const char* name, long prog_base, unsigned long version);
// Ends the server on a terminate signal through *stop, registers its
// transports (on its fixed-port offset) and announces it to lambda.
void srv_small_register(const char* name, long prog_base, unsigned long version,
                        void (*dispatch)(struct svc_req*, SVCXPRT*), int* stop);
