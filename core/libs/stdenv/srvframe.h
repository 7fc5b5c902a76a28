// The request frame the servers share: their procedure tables, the
// registration of both transports (fixed port or port mapper) and the
// dispatcher that decodes a call, runs its procedure and replies.
#pragma once

#include <rpc/rpc.h>

#include <cstddef>

#include "stdenv/srvpeer.h"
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

// The limits every server keeps on its connections, read once from the
// environment (etc/config reaches it through SetStdEnv):
//   QX_RPC_MAX_CONNECTIONS  open TCP connections at most (2000, and never
//                           more than the descriptor limit leaves room for)
//   QX_RPC_IDLE_TIMEOUT     seconds a connection may stay silent between
//                           requests (3600)
//   QX_RPC_REQUEST_TIMEOUT  seconds a begun request may take to arrive
//                           whole, however slowly its bytes trickle in (30)
//   QX_RPC_WRITE_TIMEOUT    seconds an answer may wait for its client to
//                           take it before the connection is closed (30)
//   QX_RPC_MAX_RECORD       bytes of one request at most (4 MiB)
struct SrvLimits {
    int max_connections;
    double idle_seconds;
    double request_seconds;
    double write_seconds;
    int max_record;
};
const SrvLimits& srv_limits();
// A number setting of the environment (etc/config): fallback when it is
// unset, not a number, or below least.
double srv_setting(const char* name, double fallback, double least);

// Readies the process for serving before its first transport is made:
// raises the descriptor limit to its ceiling and caps what one field of a
// request may claim.  The connections of the TCP transports are accepted
// by the serving loop itself and read and written without blocking
// (srvstream.h), so that no single client can hold the server.
// RegisterServer calls it; calling it again does nothing.
void srv_prepare_transports();

// Where the frame writes its own lines (a refused connection); the error
// stream until a server names its log.
void srv_set_frame_log(void (*log)(const char* text));

// A call of this connection reached its procedure: the connection is busy,
// not idle.  srv_dispatch notes every call; servers with a dispatcher of
// their own call it first thing.
void srv_note_call(SVCXPRT* transp);

// One round of serving: waits at most timeout_ms (negative: without limit)
// for requests on every RPC socket except those held(fd) keeps back (a
// request of theirs is still being served further up the stack), serves
// what is ready, closes connections past their limits and refuses those
// above the cap.  Answers the count of ready sockets, 0 when the time-out
// passed, -1 when the wait failed (errno; EINTR after a signal, so that a
// loop sees its stop flag at once).
//
// `stop`, when given, is the server's stop flag: it is looked at with every
// signal held back, and the wait lets signals in only while it waits, so a
// handler that sets the flag at any moment ends the round at once (-1,
// EINTR) instead of leaving the server asleep until the next request.
int srv_serve_round(int timeout_ms, bool (*held)(int fd) = nullptr, const int* stop = nullptr);

// A stop asked of the frame itself, for signal handlers (async-signal-safe):
// every round ends at once from then on, and srv_serve_until returns.
void srv_request_stop();
bool srv_stop_requested();

// Open TCP connections (the listening sockets not counted).
int srv_open_connections();

// The serving loop of the servers that do nothing between requests: waits
// without time-out for requests on every RPC socket and serves them until
// *stop is set (true), or until the wait fails for another reason than a
// signal (false, after "<name>: poll in svc_run()" on the error stream).
// The stop flag is checked after every round, and a signal ends the wait:
// a handler that only sets the flag ends the server from its loop.
bool srv_serve_until(const int* stop, const char* name);

// The same for servers with timed work between requests: each wait lasts
// at most timeout_ms, and after every round `tick` is called with the
// round's result (0 when the wait ran out, else the number of sockets
// served).
bool srv_serve_ticking(const int* stop, const char* name, int timeout_ms, void (*tick)(int served));

// The caller of a request as the kernel knows it: where it is (another
// host, or this one with its account or without), and whether that account
// is one of the installation's trusted accounts (peer_account_trusted).  A
// connection's caller is looked up when it is accepted, a datagram's when
// first asked; the account's trust is asked once for each.
struct SrvCaller {
    PeerAccount peer;
    bool account_trusted = false;
};
SrvCaller srv_caller_account(const struct svc_req* request);

// Serves one request: the null procedure answers empty; a number outside
// the table gets "no such procedure"; arguments that do not decode (or reach
// past a datagram) get the decode error; a number in the table without a
// body (serve_of answers null) gets "procedure unavailable" once its
// arguments have decoded; otherwise the body runs and its result is sent.
// The decoded arguments live in one buffer of the process, so a server that
// serves requests inside a procedure needs a frame of its own.  Whatever a
// decode made is freed, also when the decode failed half-way.
void srv_dispatch(struct svc_req* request, SVCXPRT* transp, const SrvProcEntry* table, size_t count,
                  SrvServe (*serve_of)(unsigned long number));
