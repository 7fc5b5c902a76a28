// The request frame the servers share: their procedure tables, the
// registration of both transports (fixed port or port mapper) and the
// dispatcher that decodes a call, runs its procedure and replies.
#pragma once

#include <rpc/rpc.h>

#include <cstddef>

#include "stdenv/srvreg.h"

// One entry of a procedure table: the procedure's number and stub name, the
// routine and in-memory size of its argument record, and the routine of its
// result record.  The tables are generated from the .x files.
struct SrvProcEntry {
    unsigned long number;
    const char* name;
    xdrproc_t xdr_arg;
    size_t arg_size;
    xdrproc_t xdr_res;
};

// A procedure body: decoded arguments and the request in, a pointer to the
// procedure's own static result out, or null for no reply at all.
using SrvServe = void* (*)(void* argument, struct svc_req* request);

// The entry of a number in the table, or null.
const SrvProcEntry* srv_proc_entry(const SrvProcEntry* table, size_t count, unsigned long number);

// True when an instance of the server already answers on this host: on its
// fixed port when the installation has one, else through the port mapper.
// A server asks before it touches its log, status file or tables, so that
// a second one started by mistake leaves the running one's files alone.
bool srv_instance_running(long prog_base, unsigned long version);

// Registers the server's transports: on its fixed port when the
// installation has one (RegisterServer), else through the port mapper,
// refusing to start beside a running instance.  `name` is the server's name
// in the messages ("alpha", "omega" ...).  Failures end the process through
// server_exit with status 1.
void srv_register_transports(const char* name, unsigned long prognum, unsigned long version,
                             int port_offset, ServerDispatch dispatch, ServerExit server_exit);

// The serving loop of the servers that do nothing between requests: waits
// without time-out for requests on every RPC socket and serves them until
// *stop is set (true), or until the wait fails for another reason than a
// signal (false, after "<name>: select in svc_run()" on the error stream).
bool srv_serve_until(const int* stop, const char* name);

// Serves one request: the null procedure answers empty; a number outside
// the table gets "no such procedure"; arguments that do not decode (or reach
// past a datagram) get the decode error; a number in the table without a
// body (serve_of answers null) gets "procedure unavailable" once its
// arguments have decoded; otherwise the body runs and its result is sent.
// The decoded arguments live in one buffer of the process, so a server that
// serves requests inside a procedure needs a frame of its own.
void srv_dispatch(struct svc_req* request, SVCXPRT* transp, const SrvProcEntry* table,
                  size_t count, SrvServe (*serve_of)(unsigned long number));
