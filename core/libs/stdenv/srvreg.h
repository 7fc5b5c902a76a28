// Transport registration of the RPC servers and their logging switch.
#pragma once

#include <rpc/rpc.h>
#include <sys/select.h>

// The empty record of replies without a result, typed for svc_sendreply
// (the runtime declares xdr_void without parameters).
bool_t xdr_empty(XDR* xdrs, void* unused);

using ServerDispatch = void (*)(struct svc_req*, SVCXPRT*);
using ServerExit = void (*)(int);

// Registers the server's TCP and UDP transports on its fixed port
// (QUORIXRPCPORT plus port_offset) when the installation asks for one.
// Answers 0 when no fixed port is configured: the caller then registers
// through the port mapper itself.  Otherwise answers non-zero with both
// transports serving, or ends the server through server_exit (std::exit
// when none) with status 1.
//
// Both sockets are bound and both transports created before the port
// mapper's entry is touched, so a second instance started by mistake fails
// at "bind" and leaves the running one reachable.  When no port mapper is
// reachable the server still serves on its fixed port, where the clients of
// a fixed-port installation go directly.
int RegisterServer(unsigned long prognum, unsigned long version, int port_offset,
                   ServerDispatch dispatch, ServerExit server_exit = nullptr);

// True when the port mapper of this host lists the program and version and
// the server behind the entry answers the null procedure: a server that is
// already running, whose entries a second instance must leave alone.
bool server_already_serving(unsigned long prognum, unsigned long version);

// Sends a reply; the dispatchers of all the servers reply through it.
bool_t adis_svc_sendreply(SVCXPRT* transp, xdrproc_t xdr_result, void* result);

// The runtime decodes a datagram request from its whole receive buffer, so
// a request shorter than its arguments would be completed with the bytes of
// an earlier, longer one.  The server loop notes the length of every waiting
// datagram before it serves the ready sockets, and the dispatchers refuse
// arguments that reach past the end of their datagram.
void srv_note_datagrams(const fd_set* ready, int maxfd);
// After svc_getargs: true when the arguments lay within the request.
bool srv_arguments_complete(SVCXPRT* transp);

// 1 when logging is switched on: "logging.on" in the working directory, or
// QUORIXLOG holding "ON" or "EIN" (upper-cased, first four characters).
int srvLogCheckLogging();

// 1 when "logging.on" exists in the working directory.
int check_logging();

// Creates (flag true) or deletes (flag false) "logging.on", so that the
// switch survives a restart.
void write_logging(int flag);
