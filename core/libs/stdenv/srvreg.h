// Transport registration of the RPC servers and their logging switch.
#pragma once

#include <rpc/rpc.h>
#include <sys/select.h>

#include <cstdio>
#include <string>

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
// a fixed-port installation go directly.  Either way the server ignores
// SIGPIPE from then on, so that a client that leaves early cannot end it.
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

// Server kinds of srvLogLinkLogFiles (the names of the links in
// FAXROOT/logging follow the kind).
enum : int {
    SRV_KIND_ALPHA = 0,
    SRV_KIND_GAMMA = 2,
    SRV_KIND_THETA = 3,
    SRV_KIND_OMEGA = 5,
    SRV_KIND_SIGMA = 18,
    SRV_KIND_PI = 19,
};

// The server name of a kind ("alpha server" ...), "" for other kinds.
const char* srvLogServerName(int kind);

// The build text of the header lines: "BUILD: <version>; DATE: <date>".
const char* srvBuildText();

// Rotates the call log "logbuch" to "logbuch.old" (one older generation),
// opens a new "logbuch" into *log (reusing the stream when there is one),
// links logbuch, logbuch.old, nohup.out and nohup.old into FAXROOT/logging
// under the kind's names and writes the header lines: "<server name>
// <build text>", then "<server name> started" (started true, also to the
// error stream) or "logfile continued" (a rotation during the run).
// Answers 1 when the new "logbuch" could be opened, else 0.
int srvLogLinkLogFiles(int kind, FILE** log, int started);

// The call log of one server: the line writer the servers share.  Every
// line is "<time text> <text>"; the last `keep` lines stay in memory for
// the servers' status procedures; past `size_limit` bytes the log is
// rotated through srvLogLinkLogFiles.
struct SrvCallLog {
    int kind = -1;
    FILE* file = nullptr;
    int on = 0;               // logging switched on
    long size_limit = 0;      // 0: never rotate
    int keep = 0;             // lines kept in memory (at most 32)
    char lines[32][160] = {}; // the last lines, oldest first
    int count = 0;
};

// Starts the call log: reads the logging switch, and when it is on opens
// the log with srvLogLinkLogFiles (started true).  Answers the switch.
int srvLogOpen(SrvCallLog* log, int kind, long size_limit, int keep);
// Writes one line while logging is on (and keeps it in memory always).
void srvLogWrite(SrvCallLog* log, const char* text);
// printf form of srvLogWrite.
void srvLogWritef(SrvCallLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Switches logging on or off (write_logging, so that it survives a
// restart) and opens or closes the file.
void srvLogSwitch(SrvCallLog* log, int on);
void srvLogClose(SrvCallLog* log);

// Trusted callers of the procedures that stop or steer a server.  A caller
// on this host is known by its account, which the kernel names (srvpeer.h):
// root, the installation's own account (the owner of FAXROOT, which the
// servers run as) and the members of the group QX_ADMIN_GROUP are trusted,
// over loopback without more, over another address of this host when that
// address is also a trusted host's.  Every other account of this host, and
// a caller whose account the kernel could not tell, is an ordinary caller.
// Other hosts are trusted when named in QX_TRUSTED_HOSTS (the
// space-separated list of etc/config).  Other callers get the procedure's
// refusal and a log line of severity 3.
bool srv_caller_trusted(const struct svc_req* request);
// True for an ordinary caller of this host (see above); *account, when
// given, is its account's name ("" when the kernel could not tell it).
bool srv_caller_ordinary(const struct svc_req* request, std::string* account = nullptr);
// True when the caller's address is one of the addresses of host (servers
// that also trust the hosts of their own tables ask this per host).
bool srv_caller_is_host(const struct svc_req* request, const char* host);
// The caller's address as text ("?" when unknown), for the log lines; an
// ordinary caller of this host as "<account>@<address>" ("?@<address>"
// when its account is not known).
const char* srv_caller_text(const struct svc_req* request);
