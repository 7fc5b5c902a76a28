#include "base/rpcsettings.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <rpc/clnt.h>
#include <rpc/pmap_clnt.h>
#include <rpc/pmap_prot.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

char localhost_buf[36];
bool localhost_read = false;

const char* server_host(const char* variable) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
    return localhost();
}

bool offset_read = false;
long offset = 0;

std::mutex& handle_table_lock() {
    static std::mutex m;
    return m;
}
std::map<CLIENT*, std::unique_ptr<std::mutex>>& handle_table() {
    static std::map<CLIENT*, std::unique_ptr<std::mutex>> t;
    return t;
}

std::mutex& lock_of(CLIENT* clnt) {
    std::lock_guard<std::mutex> g(handle_table_lock());
    auto& slot = handle_table()[clnt];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

std::recursive_mutex* xprt_lock = nullptr;
bool started = false;

// Resolves a host name to an IPv4 address the way the runtime does.
bool resolve_ipv4(const char* host, in_addr* out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return false;
    *out = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

// The socket of a new handle, on a port the kernel picks.  Left to the
// runtime, a process running as root binds its client sockets to a
// reserved port, searched one by one from 600 up; with the many short
// connections of a busy installation in TIME_WAIT that range is soon used
// up, and every new handle then pays some 650 failed binds before it
// connects from an ordinary port after all.  A TCP socket is not bound
// here but takes its port as it connects (connect_in_time): a bind would need a port that
// nothing holds, not even a connection to another server in TIME_WAIT, and
// on a busy machine those can hold every port of the range.  A UDP socket
// is bound (it has no TIME_WAIT) so that it has its port from the start.
// No server here looks at the caller's port.  -1 with rpc_createerr set
// when there is no socket.
int client_socket(bool udp) {
    int s = socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (s >= 0 && !udp) {
        int one = 1; // as the runtime sets it on the sockets it makes
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return s;
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0) return s;
    rpc_createerr.cf_stat = RPC_SYSTEMERROR;
    rpc_createerr.cf_error.re_errno = errno;
    if (s >= 0) close(s);
    return -1;
}

std::atomic<int> connect_timeout_ms{0};

// Connects a TCP socket, within the bounded time when one is set (else as
// long as the kernel tries).  The runtime gets it connected: handed an
// unconnected socket it would bind it to a reserved port first.  False with
// rpc_createerr set, the socket still open.
bool connect_in_time(int sock, const sockaddr* addr, socklen_t length) {
    int ms = connect_timeout_ms.load();
    if (ms <= 0) ms = -1;
    int flags = fcntl(sock, F_GETFL);
    fcntl(sock, F_SETFL, flags | O_NONBLOCK);
    int err = connect(sock, addr, length) == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
        pollfd p{sock, POLLOUT, 0};
        int n;
        while ((n = poll(&p, 1, ms)) < 0 && errno == EINTR) {
        }
        err = ETIMEDOUT;
        socklen_t len = sizeof err;
        if (n > 0 && getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    }
    fcntl(sock, F_SETFL, flags);
    if (err == 0) return true;
    rpc_createerr.cf_stat = RPC_SYSTEMERROR;
    rpc_createerr.cf_error.re_errno = err;
    return false;
}

// The handle owns the socket from here on; a failed create closes it.
CLIENT* owning(CLIENT* clnt, int sock) {
    if (clnt == nullptr) {
        close(sock);
        return nullptr;
    }
    clnt_control(clnt, CLSET_FD_CLOSE, nullptr);
    return clnt;
}

// A handle on a socket of our own to the server at addr.
CLIENT* create_at(sockaddr_in addr, long prognum, unsigned long version, bool udp, int port) {
    addr.sin_port = htons(static_cast<uint16_t>(port));
    int sock = client_socket(udp);
    if (sock < 0) return nullptr;
    if (udp) {
        timeval wait{5, 0};
        return owning(clntudp_create(&addr, prognum, version, wait, &sock), sock);
    }
    if (!connect_in_time(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr)) {
        close(sock);
        return nullptr;
    }
    return owning(clnttcp_create(&addr, prognum, version, &sock, 0, 0), sock);
}

bool host_address(const char* host, sockaddr_in* addr) {
    *addr = sockaddr_in{};
    addr->sin_family = AF_INET;
    if (resolve_ipv4(host, &addr->sin_addr)) return true;
    rpc_createerr.cf_stat = RPC_UNKNOWNHOST;
    return false;
}

CLIENT* create_fixed(const char* host, long prognum, unsigned long version, bool udp, int port) {
    sockaddr_in addr;
    if (!host_address(host, &addr)) return nullptr;
    return create_at(addr, prognum, version, udp, port);
}

// The server's port from the port mapper at addr, asked over a connection
// made within the bounded time and answered within it: the runtime's own
// lookup connects as the kernel does, some two minutes for a host that
// does not answer, once for each version of the port mapper's protocol.
// 0 with rpc_createerr set when there is none.
int mapped_port(sockaddr_in addr, long prognum, unsigned long version, bool udp, int ms) {
    addr.sin_port = htons(PMAPPORT);
    int sock = client_socket(false);
    if (sock < 0) return 0;
    if (!connect_in_time(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr)) {
        close(sock);
        return 0;
    }
    CLIENT* mapper = owning(clnttcp_create(&addr, PMAPPROG, PMAPVERS, &sock, 0, 0), sock);
    if (mapper == nullptr) return 0;
    pmap asked{static_cast<u_long>(prognum), version,
               static_cast<u_long>(udp ? IPPROTO_UDP : IPPROTO_TCP), 0};
    u_long port = 0;
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    clnt_stat st =
        clnt_call(mapper, PMAPPROC_GETPORT, reinterpret_cast<xdrproc_t>(xdr_pmap),
                  reinterpret_cast<caddr_t>(&asked), reinterpret_cast<xdrproc_t>(xdr_u_long),
                  reinterpret_cast<caddr_t>(&port), wait);
    if (st != RPC_SUCCESS) {
        // As the runtime's own lookup tells them: a port mapper that does
        // not serve the call is a port-mapper failure; a call that got no
        // answer in time or lost its connection says so itself.
        rpc_createerr.cf_stat =
            st == RPC_PROGUNAVAIL || st == RPC_PROGVERSMISMATCH ? RPC_PMAPFAILURE : st;
        clnt_geterr(mapper, &rpc_createerr.cf_error);
        clnt_destroy(mapper);
        return 0;
    }
    clnt_destroy(mapper);
    if (port == 0 || port > 65535) {
        rpc_createerr.cf_stat = RPC_PROGNOTREGISTERED;
        return 0;
    }
    return static_cast<int>(port);
}

// The server's address from the port mapper of its host, then a handle on
// a socket of our own, as create_fixed makes it.  With a bounded connect
// the lookup is bounded as well; else it is the runtime's own, with its
// time-outs and errors.
CLIENT* create_mapped(const char* host, long prognum, unsigned long version, bool udp) {
    if (int ms = connect_timeout_ms.load(); ms > 0) {
        sockaddr_in addr;
        if (!host_address(host, &addr)) return nullptr;
        int port = mapped_port(addr, prognum, version, udp, ms);
        return port != 0 ? create_at(addr, prognum, version, udp, port) : nullptr;
    }
    netconfig* nconf = getnetconfigent(udp ? "udp" : "tcp");
    if (nconf == nullptr) {
        rpc_createerr.cf_stat = RPC_UNKNOWNPROTO;
        return nullptr;
    }
    sockaddr_storage ss{};
    netbuf addr{sizeof ss, 0, &ss};
    CLIENT* clnt = nullptr;
    if (rpcb_getaddr(static_cast<rpcprog_t>(prognum), static_cast<rpcvers_t>(version), nconf, &addr,
                     host)) {
        int sock = ss.ss_family == AF_INET ? client_socket(udp) : -1;
        if (sock >= 0 && !udp &&
            !connect_in_time(sock, reinterpret_cast<sockaddr*>(&ss), sizeof(sockaddr_in))) {
            close(sock);
        } else if (sock >= 0) {
            clnt = owning(clnt_tli_create(sock, nconf, &addr, static_cast<rpcprog_t>(prognum),
                                          static_cast<rpcvers_t>(version), 0, 0),
                          sock);
        } else if (ss.ss_family != AF_INET) {
            clnt = clnt_tli_create(RPC_ANYFD, nconf, &addr, static_cast<rpcprog_t>(prognum),
                                   static_cast<rpcvers_t>(version), 0, 0);
        }
    }
    freenetconfigent(nconf);
    return clnt;
}

}  // namespace

const char* localhost() {
    if (!localhost_read) {
        localhost_read = true;
        const char* value = std::getenv("LOCALHOST");
        if (value == nullptr || *value == '\0') value = "localhost";
        std::strncpy(localhost_buf, value, 35);
        localhost_buf[35] = '\0';
    }
    return localhost_buf;
}

const char* alphahost() { return server_host("ALPHAHOST"); }
const char* omegahost() { return server_host("OMEGAHOST"); }
const char* lambdahost() { return server_host("LAMBDAHOST"); }
const char* gammahost() { return server_host("GAMMAHOST"); }
const char* thetahost() { return server_host("THETAHOST"); }
const char* pihost() { return server_host("PIHOST"); }

long rpc_prog_nr(long base) {
    if (!offset_read) {
        offset_read = true;
        const char* value = std::getenv("QUORIXRPCOFFSET");
        long parsed = 0;
        if (value != nullptr && std::sscanf(value, "%ld", &parsed) == 1) offset = parsed;
    }
    return base + offset;
}

const char* rpc_transport() {
    const char* value = std::getenv("RPCTRANSPORT");
    return value != nullptr ? value : "tcp";
}

int rpc_port_offset(long base) {
    switch (base) {
    case ALPHA_PROG_BASE: return 0;
    case GAMMA_PROG_BASE: return 1;
    case THETA_PROG_BASE: return 2;
    case LAMBDA_PROG_BASE: return 3;
    case NUE_PROG_BASE: return 4;
    case OMEGA_PROG_BASE: return 5;
    case SIGMA_PROG_BASE: return 6;
    default: return -1;
    }
}

long rpc_fixed_port_base() {
    const char* value = std::getenv("QUORIXRPCPORT");
    long port = -1;
    if (value == nullptr || std::sscanf(value, "%ld", &port) != 1 || port < 0) return -1;
    return port;
}

namespace {

// A decimal number, optionally signed, that fits a long.
bool whole_number(const char* text, bool sign, long* value) {
    const char* p = text;
    if (sign && (*p == '-' || *p == '+')) ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *value = v;
    return true;
}

} // namespace

std::string rpc_settings_problem() {
    long v = 0;
    const char* port = std::getenv("QUORIXRPCPORT");
    // The highest server offset is sigma's, 6.
    if (port != nullptr && *port != '\0' && (!whole_number(port, false, &v) || v < 1 || v > 65535 - 6))
        return std::string("QUORIXRPCPORT=") + port + ": not a port base (1 to 65529)";
    const char* offset = std::getenv("QUORIXRPCOFFSET");
    if (offset != nullptr && *offset != '\0' && !whole_number(offset, true, &v))
        return std::string("QUORIXRPCOFFSET=") + offset + ": not a whole number";
    const char* transport = std::getenv("RPCTRANSPORT");
    if (transport != nullptr && std::strcmp(transport, "tcp") != 0 &&
        std::strcmp(transport, "udp") != 0)
        return std::string("RPCTRANSPORT=") + transport + ": neither tcp nor udp";
    return "";
}

bool rpc_ephemeral_range(int* low, int* high) {
    FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r");
    if (f == nullptr) return false;
    bool ok = std::fscanf(f, "%d %d", low, high) == 2;
    std::fclose(f);
    return ok;
}

void rpc_set_connect_timeout(int ms) {
    connect_timeout_ms.store(ms);
}

CLIENT* qx_clnt_create(const char* host, long base, unsigned long version) {
    return qx_clnt_create_on(host, base, version, rpc_transport());
}

CLIENT* qx_clnt_create_on(const char* host, long base, unsigned long version,
                          const char* transport) {
    return qx_clnt_create_for(host, base, version, transport, rpc_prog_nr(base) - base,
                              rpc_fixed_port_base());
}

CLIENT* qx_clnt_create_for(const char* host, long base, unsigned long version,
                           const char* transport, long prog_offset, long fixed) {
    rpc_init();
    bool udp = std::strcmp(transport, "udp") == 0;
    if (!udp && std::strcmp(transport, "tcp") != 0) {
        rpc_createerr.cf_stat = RPC_UNKNOWNPROTO;
        return nullptr;
    }
    long prognum = base + prog_offset;
    CLIENT* clnt = nullptr;
    int offset_of_server = rpc_port_offset(base);
    if (fixed >= 0 && offset_of_server >= 0)
        clnt = create_fixed(host, prognum, version, udp, static_cast<int>(fixed + offset_of_server));
    else
        clnt = create_mapped(host, prognum, version, udp);
    if (clnt == nullptr) return nullptr;
    timeval total{25, 0};
    clnt_control(clnt, CLSET_TIMEOUT, reinterpret_cast<char*>(&total));
    if (udp) {
        timeval retry{5, 0};
        clnt_control(clnt, CLSET_RETRY_TIMEOUT, reinterpret_cast<char*>(&retry));
    }
    lock_of(clnt);
    return clnt;
}

void qx_clnt_destroy(CLIENT* clnt) {
    if (clnt == nullptr) return;
    std::unique_ptr<std::mutex> lock;
    {
        std::lock_guard<std::mutex> g(handle_table_lock());
        auto it = handle_table().find(clnt);
        if (it != handle_table().end()) {
            lock = std::move(it->second);
            handle_table().erase(it);
        }
    }
    if (lock) {
        // Wait for a call still running on another thread.
        std::lock_guard<std::mutex> g(*lock);
        clnt_destroy(clnt);
    } else {
        clnt_destroy(clnt);
    }
}

extern "C" enum clnt_stat LOCKED_CLNT_CALL(CLIENT* clnt, rpcproc_t proc, xdrproc_t xargs,
                                           void* argsp, xdrproc_t xres, void* resp,
                                           struct timeval timeout) {
    std::lock_guard<std::mutex> g(lock_of(clnt));
    return clnt_call(clnt, proc, xargs, static_cast<caddr_t>(argsp), xres,
                     static_cast<caddr_t>(resp), timeout);
}

void rpc_init() {
    if (started) return;
    // Sockets need no start on this platform; only the transport lock.
    xprt_lock = new std::recursive_mutex;
    started = true;
}

void rpc_exit() {
    if (!started) return;
    delete xprt_lock;
    xprt_lock = nullptr;
    started = false;
}

bool rpc_started() { return started; }

void lockXPRT() {
    rpc_init();
    xprt_lock->lock();
}

void unlockXPRT() {
    if (xprt_lock != nullptr) xprt_lock->unlock();
}
