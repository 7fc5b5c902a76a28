/*
 * Brings an RPC server up on its fixed port, keeps its call log and decides how far a caller is to
 * be trusted. The log functions share one SrvCallLog: srvLogOpen has to fill it first, and a
 * rotation replaces the stream inside it while the server runs. The log and its switch are
 * relative file names, so the working directory decides which ones are used. The caller checks
 * start from the address the transport recorded, and the trust decision and the log text share one
 * test for ordinary accounts, so both see a caller alike.
 */
#include "stdenv/srvreg.h"

#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <rpc/svc_dg.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <cstdarg>
#include <ctime>
#include <string>

#include <arpa/inet.h>
#include <netdb.h>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "base/timetext.h"
#include "stdenv/srvframe.h"
#include "stdenv/trusthosts.h"

namespace {

// The hook may clean up and end the process itself; if it returns, std::exit follows, which keeps
// the noreturn promise. Callers therefore need no error path after it.
[[noreturn]] void fail(const char* step, ServerExit server_exit) {
    std::perror(step);
    if (server_exit != nullptr) server_exit(1);
    std::exit(1);
}

// The descriptor comes back bound, and for TCP already listening; a failure ends the process here,
// so the result needs no check.
int bound_socket(int type, int port, ServerExit server_exit) {
    int sock = socket(AF_INET, type, 0);
    if (sock < 0) fail("socket", server_exit);
    // UDP goes without the option: on Linux two datagram sockets that both set it may share a
    // port, and a second instance would then no longer fail at bind.
    if (type == SOCK_STREAM) {
        // Lets a restarted server take its port while connections of the
        // previous run linger; a port still being listened on stays refused.
        int on = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0) {
        // Which port, which protocol and why: the administrator sees at once
        // whether another program holds it.
        int e = errno;
        std::fprintf(stderr, "bind: port %d/%s %s\n", port, type == SOCK_STREAM ? "tcp" : "udp",
                     e == EADDRINUSE ? "in use" : std::strerror(e));
        if (server_exit != nullptr) server_exit(1);
        std::exit(1);
    }
    // The runtime listens only on sockets it made itself.
    if (type == SOCK_STREAM && listen(sock, SOMAXCONN) < 0) fail("listen", server_exit);
    return sock;
}

} // namespace

// Everything up to the settings check also runs for a server that then gets 0 and registers its
// transports itself, so the preparation and the ignored SIGPIPE hold for both ways.
int RegisterServer(unsigned long prognum, unsigned long version, int port_offset,
                   ServerDispatch dispatch, ServerExit server_exit) {
    srv_prepare_transports();
    rpc_init();
    // The trusted hosts are resolved before the first request needs them.
    srv_trust_start();
    // The runtime writes replies with plain write(); a client that goes
    // away before reading its replies must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    std::string problem = rpc_settings_problem();
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        if (server_exit != nullptr) server_exit(1);
        std::exit(1);
    }
    // A negative base means no fixed port is configured. Otherwise the offset is added: base 5000
    // with offset 3 serves on port 5003.
    long base = rpc_fixed_port_base();
    if (base < 0) return 0;
    int port = static_cast<int>(base + port_offset);
    std::fprintf(stderr, "Port = %d\n", port);
    int low = 0, high = 0;
    // Only a warning, both bounds included: with a range of 32768-60999, port 40000 is reported
    // and startup goes on. If the range can't be read, nothing is said.
    if (rpc_ephemeral_range(&low, &high) && port >= low && port <= high)
        std::fprintf(stderr,
                     "QUORIXRPCPORT=%ld: port %d lies in the kernel's ephemeral range %d-%d; "
                     "any program's outgoing connection may take it\n",
                     base, port, low, high);

    int tcp_sock = bound_socket(SOCK_STREAM, port, server_exit);
    int udp_sock = bound_socket(SOCK_DGRAM, port, server_exit);
    lockXPRT();
    // The zero sizes leave the choice of the send and receive buffers to the runtime.
    SVCXPRT* tcp = svctcp_create(tcp_sock, 0, 0);
    if (tcp == nullptr) fail("svctcp_create", server_exit);
    SVCXPRT* udp = svcudp_create(udp_sock);
    if (udp == nullptr) fail("svcudp_create", server_exit);
    // Protocol 0: the dispatcher only; the port mapper is told below, once
    // both transports are sure to serve.
    if (!svc_register(tcp, prognum, version, dispatch, 0)) fail("svc_register", server_exit);
    if (!svc_register(udp, prognum, version, dispatch, 0)) fail("svc_register", server_exit);
    unlockXPRT();

    // The port mapper refuses to replace an entry that names another port, so one left by an
    // earlier run has to go before the new ones are set.
    pmap_unset(prognum, version);
    bool tcp_mapped = pmap_set(prognum, version, IPPROTO_TCP, port);
    bool udp_mapped = pmap_set(prognum, version, IPPROTO_UDP, port);
    if (!tcp_mapped || !udp_mapped)
        std::fprintf(stderr, "no port mapper entry for program %lu: serving on port %d only\n",
                     prognum, port);
    return 1;
}

// Succeeds without touching the stream, so it stands for zero bytes in either direction and
// accepts a null data pointer, as the null procedure call below passes.
bool_t xdr_empty(XDR*, void*) {
    return TRUE;
}

bool_t adis_svc_sendreply(SVCXPRT* transp, xdrproc_t xdr_result, void* result) {
    return svc_sendreply(transp, xdr_result, static_cast<caddr_t>(result));
}

// An entry can outlive its server, so being listed isn't enough: the null procedure has to answer.
// TCP is tried first, then UDP, and one answer suffices.
bool server_already_serving(unsigned long prognum, unsigned long version) {
    for (int proto : {IPPROTO_TCP, IPPROTO_UDP}) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        u_short port = pmap_getport(&addr, prognum, version, static_cast<u_int>(proto));
        // Port 0 means there is no entry for this protocol or the port mapper gave no answer;
        // either way the other protocol is still tried.
        if (port == 0) continue;
        addr.sin_port = htons(port);
        // Has to be reset for each protocol, because the create call stores its new descriptor
        // here. The client made that socket itself, so clnt_destroy closes it too.
        int sock = RPC_ANYSOCK;
        // Applies to UDP only: the request is sent again after each second without an answer,
        // until the 3 seconds of the call are over.
        timeval retry{1, 0};
        CLIENT* clnt = proto == IPPROTO_TCP ? clnttcp_create(&addr, prognum, version, &sock, 0, 0)
                                            : clntudp_create(&addr, prognum, version, retry, &sock);
        if (clnt == nullptr) continue;
        timeval wait{3, 0};
        clnt_stat st = clnt_call(clnt, NULLPROC, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr,
                                 reinterpret_cast<xdrproc_t>(xdr_empty), nullptr, wait);
        clnt_destroy(clnt);
        if (st == RPC_SUCCESS) return true;
    }
    return false;
}

int check_logging() {
    return access("logging.on", F_OK) == 0 ? 1 : 0;
}

// The file is asked first, so the environment can switch logging on but can't switch it off while
// "logging.on" exists.
int srvLogCheckLogging() {
    if (check_logging()) return 1;
    const char* value = std::getenv("QUORIXLOG");
    if (value == nullptr) return 0;
    // Four characters and the terminator. The whole word must match: "on" becomes "ON" and counts,
    // while "only" becomes "ONLY" and "einfach" becomes "EINF", and neither does.
    char word[5] = {};
    for (int i = 0; i < 4 && value[i] != '\0'; ++i)
        word[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(value[i])));
    return std::strcmp(word, "ON") == 0 || std::strcmp(word, "EIN") == 0 ? 1 : 0;
}

void write_logging(int flag) {
    // Only the file's existence counts. It is opened without truncation, so switching on twice
    // leaves an existing file as it is.
    if (flag) {
        int fd = open("logging.on", O_WRONLY | O_CREAT, S_IRUSR | S_IWUSR);
        if (fd >= 0) close(fd);
    } else {
        unlink("logging.on");
    }
}

#ifndef QX_BUILD_VERSION
// Has to be a string literal, since srvBuildText joins it to its neighbours at compile time.
#define QX_BUILD_VERSION "dev"
#endif

namespace {

// Names under which one server kind's files are linked. The rows below are filled by position and
// the names share one type, so the compiler won't notice two swapped entries.
struct LogLinks {
    int kind;
    const char* server;
    const char* old_log;
    const char* log;
    const char* out;
    const char* old_out;
};

const LogLinks log_links[] = {
    {SRV_KIND_ALPHA, "alpha server", "a_logfile.old", "a_logfile", "a_errfile", "a_errfile.old"},
    {SRV_KIND_GAMMA, "gamma server", "g_logfile.old", "g_logfile", "g_errfile", "g_errfile.old"},
    {SRV_KIND_THETA, "theta server", "t_logfile.old", "t_logfile", "t_errfile", "t_errfile.old"},
    {SRV_KIND_OMEGA, "omega server", "o_logfile.old", "o_logfile", "o_errfile", "o_errfile.old"},
    {SRV_KIND_SIGMA, "sigma server", "s_logfile.old", "s_logfile", "s_errfile", "s_errfile.old"},
    {SRV_KIND_PI, "pi server", "p_logfile.old", "p_logfile", "p_errfile", "p_errfile.old"},
};

// The kind numbers have gaps (0, 2, 3, 5, 18, 19), so the table is searched and not indexed. Null
// means a kind without a row: it gets no links and an empty server name.
const LogLinks* links_of(int kind) {
    for (const auto& l : log_links)
        if (l.kind == kind) return &l;
    return nullptr;
}

// A null stream is skipped, which lets the rotation write its header lines without asking whether
// the open succeeded.
void log_line(FILE* f, const char* text) {
    if (f == nullptr) return;
    char now[ZEIT_LEN];
    std::fprintf(f, "%s %s\n", ZeitString(static_cast<long>(std::time(nullptr)), now), text);
}

} // namespace

const char* srvLogServerName(int kind) {
    const LogLinks* l = links_of(kind);
    return l != nullptr ? l->server : "";
}

const char* srvBuildText() {
    return "BUILD: " QX_BUILD_VERSION "; DATE: " __DATE__;
}

// The rename is tried only when the old generation is gone, and a missing file is no error, as on
// a first run. An already open stream follows the renamed file until freopen moves it to the new
// one.
int srvLogLinkLogFiles(int kind, FILE** log, int started) {
    // One older generation: the previous "logbuch" replaces "logbuch.old".
    if (unlink("logbuch.old") != 0 && errno != ENOENT)
        std::fprintf(stderr, "can't remove %s, errno=%d\n", "logbuch.old", errno);
    else if (rename("logbuch", "logbuch.old") != 0 && errno != ENOENT)
        std::fprintf(stderr, "can't rename %s to %s, errno=%d\n", "logbuch", "logbuch.old", errno);

    std::setvbuf(stdout, nullptr, _IONBF, 0);
    FILE* f = nullptr;
    if (log != nullptr && *log != nullptr)
        f = std::freopen("logbuch", "w", *log);
    else
        f = std::fopen("logbuch", "w");
    // Stored on failure as well: freopen has closed the old stream by then, and keeping its
    // pointer would let later writes use a dead stream.
    if (log != nullptr) *log = f;
    // Buffering has to be set before the first output to the stream. Without a buffer each line
    // reaches the file even if the server ends abruptly.
    if (f != nullptr)
        std::setvbuf(f, nullptr, _IONBF, 0);
    else
        std::fprintf(stderr, "cannot open logbuch\n");

    const LogLinks* links = links_of(kind);
    if (links != nullptr) {
        LinkToLogging("logbuch.old", links->old_log);
        LinkToLogging("logbuch", links->log);
        LinkToLogging("nohup.out", links->out);
        LinkToLogging("nohup.old", links->old_out);
    }
    const char* name = srvLogServerName(kind);
    std::string header = std::string(name) + " " + srvBuildText();
    log_line(f, header.c_str());
    if (started) {
        log_line(f, (std::string(name) + " started").c_str());
        std::fprintf(stderr, "%s %s\n", name, srvBuildText());
    } else {
        log_line(f, "logfile continued");
    }
    return f != nullptr ? 1 : 0;
}

// Sets every field it needs except the stream and the kept lines. log->file must be null or an
// open stream, because the rotation reopens whatever is there.
int srvLogOpen(SrvCallLog* log, int kind, long size_limit, int keep) {
    log->kind = kind;
    log->size_limit = size_limit;
    // Bounded by the 32 rows of lines: 50 becomes 32, and -1 becomes 0, which keeps nothing.
    log->keep = keep < 0 ? 0 : (keep > 32 ? 32 : keep);
    log->count = 0;
    log->on = srvLogCheckLogging();
    // If the file can't be opened, the switch stays on with a null stream; the writers therefore
    // test both.
    if (log->on) srvLogLinkLogFiles(kind, &log->file, 1);
    return log->on;
}

// The text goes two ways: cut to 159 characters, time included, into memory, and uncut into the
// file.
void srvLogWrite(SrvCallLog* log, const char* text) {
    // Nothing to keep and nothing to write: no time text either.
    if (log->keep == 0 && (!log->on || log->file == nullptr)) return;
    char now[ZEIT_LEN];
    char line[sizeof(log->lines[0])];
    std::snprintf(line, sizeof(line), "%s %s",
                  ZeitString(static_cast<long>(std::time(nullptr)), now), text);
    if (log->keep > 0) {
        // When full, the oldest line drops out. With keep 3, rows 1 and 2 move to 0 and 1, count
        // falls to 2 and the new line lands in row 2. With keep 1 nothing moves and row 0 is
        // overwritten.
        if (log->count == log->keep) {
            std::memmove(log->lines[0], log->lines[1], sizeof(log->lines[0]) * (log->keep - 1));
            --log->count;
        }
        std::strcpy(log->lines[log->count++], line);
    }
    if (!log->on || log->file == nullptr) return;
    log_line(log->file, text);
    // Tested after the write, so the log passes the limit by its last line before it is rotated.
    // The rotation puts the new stream into log->file.
    if (log->size_limit > 0 && std::ftell(log->file) > log->size_limit)
        srvLogLinkLogFiles(log->kind, &log->file, 0);
}

// Repeats the test of srvLogWrite to spare the formatting when nobody wants the line. Text beyond
// 1023 characters is cut.
void srvLogWritef(SrvCallLog* log, const char* format, ...) {
    if (log->keep == 0 && (!log->on || log->file == nullptr)) return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    srvLogWrite(log, text);
}

void srvLogSwitch(SrvCallLog* log, int on) {
    write_logging(on);
    log->on = on ? 1 : 0;
    // Acts only on a change, so switching on twice doesn't rotate. Switching on does rotate: an
    // earlier "logbuch" becomes "logbuch.old". The lines in memory stay either way.
    if (log->on && log->file == nullptr) {
        srvLogLinkLogFiles(log->kind, &log->file, 0);
    } else if (!log->on && log->file != nullptr) {
        std::fclose(log->file);
        log->file = nullptr;
    }
}

// Can be called twice, since the pointer is cleared. The switch and the kept lines are left alone.
void srvLogClose(SrvCallLog* log) {
    if (log->file != nullptr) std::fclose(log->file);
    log->file = nullptr;
}

// ---------------------------------------------------------------- trusted callers

namespace {

// Points into the transport's own record and is no copy, so it is for use while the request is
// being served. The length test makes sure that at least the address family can be read.
const sockaddr* caller_address(const struct svc_req* request, socklen_t* len) {
    if (request == nullptr || request->rq_xprt == nullptr) return nullptr;
    netbuf* nb = svc_getrpccaller(request->rq_xprt);
    if (nb == nullptr || nb->buf == nullptr || nb->len < sizeof(sa_family_t)) return nullptr;
    *len = nb->len;
    return static_cast<const sockaddr*>(nb->buf);
}

// An ordinary caller of this host: an account the installation does not
// trust, or one whose account the kernel could not tell (name empty).
bool ordinary(const struct svc_req* request, const sockaddr* caller, std::string* account) {
    SrvCaller who = srv_caller_account(request);
    // Cleared up front, so a name is left only for a local account that isn't trusted.
    if (account != nullptr) account->clear();
    switch (who.peer.kind) {
    case PeerKind::REMOTE:
        // A loopback caller the frame knows nothing of is no other host.
        return peer_is_loopback(caller);
    case PeerKind::LOCAL_UNKNOWN:
        return true;
    case PeerKind::LOCAL:
        if (who.account_trusted) return false;
        if (account != nullptr) {
            char name[64];
            peer_account_name(who.peer.uid, name, sizeof(name));
            *account = name;
        }
        return true;
    }
    // Reached only by a value outside the enumeration, which gets the restrictive answer.
    return true;
}

} // namespace

bool srv_caller_trusted(const struct svc_req* request) {
    socklen_t len = 0;
    const sockaddr* caller = caller_address(request, &len);
    if (caller == nullptr) return false;
    // Has to come before the loopback test, which would otherwise accept every account of this
    // host.
    if (ordinary(request, caller, nullptr)) return false;
    // A trusted account, or another host: loopback callers need nothing
    // more, the others a place on the trusted hosts' list.
    if (peer_is_loopback(caller)) return true;
    return trusted_address(caller);
}

// False doesn't mean trusted: another host and a request without an address get it too.
// srv_caller_trusted answers that question.
bool srv_caller_ordinary(const struct svc_req* request, std::string* account) {
    socklen_t len = 0;
    const sockaddr* caller = caller_address(request, &len);
    if (caller == nullptr) {
        if (account != nullptr) account->clear();
        return false;
    }
    return ordinary(request, caller, account);
}

bool srv_caller_is_host(const struct svc_req* request, const char* host) {
    socklen_t len = 0;
    const sockaddr* caller = caller_address(request, &len);
    if (caller == nullptr || host == nullptr || *host == '\0') return false;
    return address_of_host(caller, host);
}

// The result lives in one static buffer that the next call overwrites, so it has to be used or
// copied before then. The longest text fits: 63 characters of account, the "@" and 45 of address
// make 109 of the 125 available.
const char* srv_caller_text(const struct svc_req* request) {
    static char text[INET6_ADDRSTRLEN + 80];
    char address[INET6_ADDRSTRLEN] = "?";
    socklen_t len = 0;
    const sockaddr* caller = caller_address(request, &len);
    std::strcpy(text, "?");
    if (caller == nullptr) return text;
    // An address of another family leaves the "?" in place.
    if (caller->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(caller)->sin_addr, address,
                  sizeof(address));
    else if (caller->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(caller)->sin6_addr, address,
                  sizeof(address));
    std::string account;
    if (ordinary(request, caller, &account))
        std::snprintf(text, sizeof(text), "%s@%s", account.empty() ? "?" : account.c_str(),
                      address);
    else
        std::snprintf(text, sizeof(text), "%s", address);
    return text;
}
