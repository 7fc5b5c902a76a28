// Where the servers are, which program numbers and transport the programs
// use, and the locks the system adds to the RPC runtime.
#pragma once

#include <string>

#include <rpc/rpc.h>

#include "base/rpclock.h"

// Base program numbers; every program number in use is rpc_prog_nr(base).
constexpr long ALPHA_PROG_BASE = 16011967;
constexpr long GAMMA_PROG_BASE = 1481537;
constexpr long THETA_PROG_BASE = 1102104009;
constexpr long LAMBDA_PROG_BASE = 26011932;
constexpr long NUE_PROG_BASE = 302095104;
constexpr long OMEGA_PROG_BASE = 16011931;
constexpr long SIGMA_PROG_BASE = 9081975;

// Server host names.  localhost() reads LOCALHOST once (first 35 characters,
// "localhost" when unset or empty); the others read their variable on every
// call and fall back to localhost().
const char* localhost();
const char* alphahost();
const char* omegahost();
const char* lambdahost();
const char* gammahost();
const char* thetahost();
const char* pihost();

// base + QUORIXRPCOFFSET; the offset is read once per process.
long rpc_prog_nr(long base);

// RPCTRANSPORT, else "tcp"; read on every call.
const char* rpc_transport();

// Fixed-port offset of a server by its base program number (alpha 0, gamma 1,
// theta 2, lambda 3, nue 4, omega 5, sigma 6); -1 for an unknown program.
int rpc_port_offset(long base);

// QUORIXRPCPORT as a number, or -1 when it is unset, has no digits or is
// negative.
long rpc_fixed_port_base();

// What is wrong with the RPC settings a server works by (QUORIXRPCPORT,
// QUORIXRPCOFFSET, RPCTRANSPORT), naming the setting; empty when they can be
// used as they are.  A server that went on with a port base of text would
// serve where no client looks for it.
std::string rpc_settings_problem();

// The kernel's ephemeral port range (ip_local_port_range); false when it
// cannot be read.
bool rpc_ephemeral_range(int* low, int* high);

// Creates a client handle to a server: program rpc_prog_nr(base), the given
// version, the transport rpc_transport() and a 25-second total time-out
// (5-second retries over UDP).  With QUORIXRPCPORT set, the handle goes
// straight to the server's fixed port instead of asking the port mapper, so
// that an installation on fixed ports works without one.  Answers null when
// the handle cannot be made; the reason is kept for clnt_pcreateerror.
CLIENT* qx_clnt_create(const char* host, long base, unsigned long version);
// The same with an explicit transport name ("tcp" or "udp").
CLIENT* qx_clnt_create_on(const char* host, long base, unsigned long version,
                          const char* transport);
// The same for the servers of an installation whose settings are given
// rather than taken from this process's environment: its program-number
// offset (QUORIXRPCOFFSET) and its port base (QUORIXRPCPORT, -1 for the
// port mapper).
CLIENT* qx_clnt_create_for(const char* host, long base, unsigned long version,
                           const char* transport, long offset, long fixed_base);
// Bounds the TCP connect of the handles this process makes from now on to
// ms milliseconds (0, the default: as long as the kernel tries), and with
// it the port mapper's lookup of the server's port.  A server
// that serves many callers from one thread sets it, so that a host that
// does not answer holds it only that long.
void rpc_set_connect_timeout(int ms);
// Destroys a handle made by qx_clnt_create together with its lock.
void qx_clnt_destroy(CLIENT* clnt);

// Process-wide lock over the server side's table of transports.
void lockXPRT();
void unlockXPRT();

// Start and end of the socket layer: once per process; rpc_exit allows a
// later rpc_init to start it again.
void rpc_init();
void rpc_exit();
bool rpc_started();
