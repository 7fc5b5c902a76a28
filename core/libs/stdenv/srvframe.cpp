#include "stdenv/srvframe.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <rpc/pmap_clnt.h>
#include <rpc/svc_dg.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "base/rpcsettings.h"
#include "base/termsignal.h"
#include "base/xdrtext.h"
#include "stdenv/srvpeer.h"
#include "stdenv/srvstream.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void end_with(ServerExit server_exit, int status) {
    if (server_exit) server_exit(status);
    std::exit(status);
}

std::string upper(const char* name) {
    std::string s(name);
    for (char& c : s)
        c = (char)std::toupper((unsigned char)c);
    return s;
}

// One buffer for the arguments of every procedure, sized once per table for
// its largest record; the part a call's record takes is cleared before its
// decode so that the runtime allocates what the record's pointers need.
caddr_t argument_buffer(const SrvProcEntry* table, size_t count, const SrvProcEntry* entry) {
    static std::vector<std::max_align_t> words;
    static const SrvProcEntry* sized_for = nullptr;
    if (table != sized_for) {
        size_t need = 1;
        for (size_t i = 0; i < count; i++)
            need = std::max(need, table[i].arg_size);
        size_t n = (need + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
        if (words.size() < n) words.resize(n);
        sized_for = table;
    }
    std::memset(words.data(), 0, std::max<size_t>(entry->arg_size, 1));
    return reinterpret_cast<caddr_t>(words.data());
}

} // namespace

const SrvProcEntry* srv_proc_entry(const SrvProcEntry* table, size_t count, unsigned long number) {
    for (size_t i = 0; i < count; i++)
        if (table[i].number == number) return &table[i];
    return nullptr;
}

bool srv_instance_running(long prog_base, unsigned long version) {
    if (rpc_fixed_port_base() < 0)
        return server_already_serving(static_cast<unsigned long>(rpc_prog_nr(prog_base)), version);
    // A running server serves TCP and UDP on its port; TCP tells at once.
    CLIENT* c = qx_clnt_create_on("127.0.0.1", prog_base, version, "tcp");
    if (c == nullptr) return false;
    timeval wait{3, 0};
    clnt_stat st = clnt_call(c, NULLPROC, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr,
                             reinterpret_cast<xdrproc_t>(xdr_empty), nullptr, wait);
    qx_clnt_destroy(c);
    return st == RPC_SUCCESS;
}

void srv_register_transports(const char* name, unsigned long prognum, unsigned long version,
                             int port_offset, ServerDispatch dispatch, ServerExit server_exit) {
    if (RegisterServer(prognum, version, port_offset, dispatch, server_exit)) return;
    std::string up = upper(name);
    // A running server keeps its entries: a second one started by mistake
    // must not take them over and leave the first unreachable.
    if (server_already_serving(prognum, version)) {
        std::fprintf(stderr, "%s server already running (program %lu).\n", name, prognum);
        end_with(server_exit, 1);
    }
    pmap_unset(prognum, version);
    SVCXPRT* udp = svcudp_create(RPC_ANYSOCK);
    if (udp == nullptr) {
        std::fprintf(stderr, "cannot create udp service.\n");
        end_with(server_exit, 1);
    }
    if (!svc_register(udp, prognum, version, dispatch, IPPROTO_UDP)) {
        std::fprintf(stderr, "unable to register (%s_PROGRAM, %s_VERSION, udp).\n", up.c_str(),
                     up.c_str());
        end_with(server_exit, 1);
    }
    SVCXPRT* tcp = svctcp_create(RPC_ANYSOCK, 0, 0);
    if (tcp == nullptr) {
        std::fprintf(stderr, "cannot create tcp service.\n");
        end_with(server_exit, 1);
    }
    if (!svc_register(tcp, prognum, version, dispatch, IPPROTO_TCP)) {
        std::fprintf(stderr, "unable to register (%s_PROGRAM, %s_VERSION, tcp).\n", up.c_str(),
                     up.c_str());
        end_with(server_exit, 1);
    }
}

bool srv_serve_until(const int* stop, const char* name) {
    return srv_serve_ticking(stop, name, -1, nullptr);
}

bool srv_serve_ticking(const int* stop, const char* name, int timeout_ms,
                       void (*tick)(int served)) {
    // The terminate signal ends the loop as the stop flag does: its pipe
    // wakes the round, which looks at it every time.
    while (!*stop && !srv_stop_requested() && !term_signal_pending()) {
        int n = srv_serve_round(timeout_ms, nullptr, stop);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string what = std::string(name) + ": poll in svc_run()";
            std::perror(what.c_str());
            return false;
        }
        if (tick != nullptr) tick(n);
    }
    return true;
}

// ---------------------------------------------------------------- connections

namespace {

double now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double setting(const char* name, double fallback, double least) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v >= least)) return fallback;
    return v;
}

// Descriptors kept free for the server's own files and client handles.
constexpr int RESERVED_FDS = 64;

SrvLimits read_limits() {
    SrvLimits l{};
    rlimit r{};
    long room = 1024;
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
        room = static_cast<long>(r.rlim_cur);
    else if (getrlimit(RLIMIT_NOFILE, &r) == 0)
        room = 1L << 20;
    long cap = static_cast<long>(setting("QX_RPC_MAX_CONNECTIONS", 2000, 1));
    cap = std::min(cap, std::max(1L, room - RESERVED_FDS));
    l.max_connections = static_cast<int>(std::min(cap, 1L << 20));
    l.idle_seconds = setting("QX_RPC_IDLE_TIMEOUT", 3600, 0.1);
    l.request_seconds = setting("QX_RPC_REQUEST_TIMEOUT", 30, 0.1);
    l.write_seconds = setting("QX_RPC_WRITE_TIMEOUT", 30, 0.1);
    double rec = setting("QX_RPC_MAX_RECORD", 4 << 20, 1024);
    l.max_record = static_cast<int>(std::min(rec, 256.0 * 1024 * 1024));
    return l;
}

bool limits_read = false;
SrvLimits limits{};

enum ConnKind : unsigned char { UNKNOWN = 0, DATAGRAM, LISTENER, STREAM };

// What the loop knows of one RPC socket, by descriptor.  A socket's type is
// asked once, when the socket first turns up among the runtime's sockets,
// not on every round.
struct Conn {
    ConnKind kind = UNKNOWN;
    bool closing = false;      // ended; the runtime destroys it on its next look
    bool called = false;       // a call reached its procedure in this round
    bool present = false;      // scratch: still among the runtime's sockets
    double last_call = 0;      // the last call, or the accept
    double partial_since = 0;  // bytes of a request waiting since (0: none)
    double stalled_since = 0;  // an answer waiting for its client since
    bool waiting = false;      // not served until its client takes the answer
    ssize_t datagram = -1;     // length of the waiting datagram
    SVCXPRT* stream = nullptr; // the connection's transport (srvstream)
    bool handed = false;       // a whole request went to the runtime this round
    // The caller's account: a connection's looked up once (at its accept),
    // a datagram's when a procedure first asks, for that datagram only.
    bool peer_asked = false;
    PeerAccount peer;
    signed char account_trusted = -1; // asked of the account once
    unsigned long datagrams = 0;      // datagrams noted on the socket
    unsigned long peer_datagram = 0;  // the datagram `peer` is for
    sockaddr_storage peer_from{};
};

std::vector<Conn> conns;
int open_streams = 0;
void (*frame_log)(const char*) = nullptr;
double last_refusal_line = -1e9;
long refusals_unlogged = 0;

Conn& conn(int fd) {
    if (static_cast<size_t>(fd) >= conns.size()) conns.resize(static_cast<size_t>(fd) + 64);
    return conns[static_cast<size_t>(fd)];
}

void frame_line(const char* text) {
    if (frame_log != nullptr)
        frame_log(text);
    else
        std::fprintf(stderr, "%s\n", text);
}

std::string peer_text(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    char text[INET6_ADDRSTRLEN] = "?";
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0) {
        if (ss.ss_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr, text, sizeof(text));
        else if (ss.ss_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr, text,
                      sizeof(text));
    }
    return text;
}

// Ends a connection: the runtime sees the end on its next read and frees
// the transport, so that nothing of the runtime's is closed behind its back.
void shut(int fd, Conn& c) {
    if (c.closing) return;
    if (c.stream != nullptr) srv_stream_end(c.stream);
    shutdown(fd, SHUT_RDWR);
    c.closing = true;
    if (c.kind == STREAM) --open_streams;
}

void forget(Conn& c) {
    if (c.kind == STREAM && !c.closing) --open_streams;
    c = Conn{};
}

// A connection above the cap: closed at once, never counted as open.
void refuse(int fd, double now) {
    ++refusals_unlogged;
    // One line per ten seconds, so that a flood cannot fill the log.
    if (now - last_refusal_line >= 10) {
        char text[160];
        std::snprintf(text, sizeof(text),
                      "connection from %s refused: %d connections open (%ld refused)",
                      peer_text(fd).c_str(), open_streams, refusals_unlogged);
        frame_line(text);
        last_refusal_line = now;
        refusals_unlogged = 0;
    }
    close(fd);
}

void classify(int fd, Conn& c, double now) {
    int type = 0;
    socklen_t len = sizeof(type);
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0) type = 0;
    if (type == SOCK_DGRAM) {
        c.kind = DATAGRAM;
        return;
    }
    int listening = 0;
    len = sizeof(listening);
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening) {
        // The loop accepts its connections itself, as many as wait.
        c.kind = LISTENER;
        int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        return;
    }
    // A connection the runtime made on its own: served as it serves it.
    c.kind = STREAM;
    c.last_call = now;
    ++open_streams;
}

// A connection the runtime destroyed: its descriptor starts afresh.
void stream_gone(int fd) {
    if (fd >= 0 && static_cast<size_t>(fd) < conns.size()) forget(conns[static_cast<size_t>(fd)]);
}

// Accepts what waits on a listening socket: a connection of our own
// transport each, or refused above the cap.
void accept_on(int listen_fd, double now) {
    for (int i = 0; i < 256; ++i) {
        int fd = srv_stream_accept(listen_fd);
        if (fd < 0) return;
        Conn& c = conn(fd);
        if (c.kind != UNKNOWN) forget(c);
        if (open_streams >= srv_limits().max_connections) {
            refuse(fd, now);
            continue;
        }
        srv_stream_on_destroy(stream_gone);
        SVCXPRT* x = srv_stream_make(fd);
        if (x == nullptr) continue;
        c.kind = STREAM;
        c.stream = x;
        c.last_call = now;
        // Asked while the caller surely still holds its end open.
        c.peer = peer_account_stream(fd);
        c.peer_asked = true;
        ++open_streams;
    }
}

// Bytes of answers the client has not taken yet: in the connection's own
// buffer, and in the kernel's queue not yet sent.
size_t unsent(int fd, const Conn& c) {
    size_t mine = c.stream != nullptr ? srv_stream_unsent(c.stream) : 0;
    int queued = 0;
    if (ioctl(fd, SIOCOUTQNSD, &queued) != 0) queued = 0;
    return mine + static_cast<size_t>(std::max(queued, 0));
}

// How often a connection whose answer waits in the kernel's queue is looked
// at again (the kernel tells when there is room, not when the queue is
// empty).
constexpr double WAITING_RECHECK = 0.2;

// The next moment a limit of this connection falls due, or 0.
double deadline_of(const Conn& c) {
    if (c.kind != STREAM || c.closing) return 0;
    const SrvLimits& l = srv_limits();
    if (c.waiting) return c.stalled_since + l.write_seconds;
    if (c.partial_since > 0) return c.partial_since + l.request_seconds;
    return c.last_call + l.idle_seconds;
}

// The poll sets of one round; a procedure that serves further requests
// while it waits runs a round of its own one level deeper.
struct RoundSets {
    std::vector<pollfd> poll;
    std::vector<pollfd> accept;
};
std::vector<RoundSets> round_sets;
size_t round_depth = 0;

} // namespace

const SrvLimits& srv_limits() {
    if (!limits_read) {
        limits = read_limits();
        limits_read = true;
    }
    return limits;
}

void srv_prepare_transports() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    // The runtime sizes its table of transports by the descriptor limit it
    // sees first: raise it before any transport exists.
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
    limits_read = false;
    // No field of a request may claim more than the request itself.
    qx_xdr_max_bytes = static_cast<u_int>(srv_limits().max_record);
}

void srv_set_frame_log(void (*log)(const char* text)) {
    frame_log = log;
}

void srv_note_call(SVCXPRT* transp) {
    if (transp == nullptr || transp->xp_fd < 0) return;
    if (static_cast<size_t>(transp->xp_fd) < conns.size()) conns[transp->xp_fd].called = true;
}

int srv_open_connections() {
    return open_streams;
}

void srv_note_datagrams(const fd_set* ready, int maxfd) {
    for (int fd = 0; fd <= maxfd && fd < FD_SETSIZE; ++fd) {
        if (!FD_ISSET(fd, ready)) continue;
        Conn& c = conn(fd);
        if (c.kind == UNKNOWN) classify(fd, c, now_seconds());
        c.datagram =
            c.kind == DATAGRAM ? recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT) : -1;
        ++c.datagrams;
    }
}

bool srv_arguments_complete(SVCXPRT* transp) {
    int fd = transp->xp_fd;
    if (fd < 0 || static_cast<size_t>(fd) >= conns.size()) return true;
    const Conn& c = conns[static_cast<size_t>(fd)];
    if (c.kind != DATAGRAM || c.datagram < 0) return true;
    auto* data = static_cast<svc_dg_data*>(transp->xp_p2);
    return static_cast<ssize_t>(XDR_GETPOS(&data->su_xdrs)) <= c.datagram;
}

SrvCaller srv_caller_account(const struct svc_req* request) {
    SrvCaller answer;
    if (request == nullptr || request->rq_xprt == nullptr || request->rq_xprt->xp_fd < 0)
        return answer;
    int fd = request->rq_xprt->xp_fd;
    Conn& c = conn(fd);
    if (c.kind == UNKNOWN) classify(fd, c, now_seconds());
    if (c.kind == STREAM) {
        if (!c.peer_asked) {
            c.peer = peer_account_stream(fd);
            c.peer_asked = true;
            c.account_trusted = -1;
        }
    } else if (c.kind == DATAGRAM) {
        netbuf* nb = svc_getrpccaller(request->rq_xprt);
        if (nb == nullptr || nb->buf == nullptr || nb->len > sizeof(c.peer_from)) return answer;
        bool same = c.peer_asked && c.peer_datagram == c.datagrams &&
                    std::memcmp(&c.peer_from, nb->buf, nb->len) == 0;
        if (!same) {
            std::memset(&c.peer_from, 0, sizeof(c.peer_from));
            std::memcpy(&c.peer_from, nb->buf, nb->len);
            c.peer = peer_account_datagram(fd, static_cast<const sockaddr*>(nb->buf));
            c.peer_asked = true;
            c.peer_datagram = c.datagrams;
            c.account_trusted = -1;
        }
    } else {
        return answer;
    }
    answer.peer = c.peer;
    if (c.peer.kind == PeerKind::LOCAL) {
        if (c.account_trusted < 0) c.account_trusted = peer_account_trusted(c.peer.uid) ? 1 : 0;
        answer.account_trusted = c.account_trusted == 1;
    }
    return answer;
}

namespace {

// Forgets the sockets the runtime has closed since the last look, so that
// a descriptor that is handed out again starts afresh.
void sweep() {
    for (Conn& c : conns)
        c.present = false;
    lockXPRT();
    for (int i = 0; i < svc_max_pollfd; ++i)
        if (svc_pollfd[i].fd >= 0) conn(svc_pollfd[i].fd).present = true;
    unlockXPRT();
    for (Conn& c : conns)
        if (!c.present && c.kind != UNKNOWN) forget(c);
}

// The events a connection of our own transport is watched for; answers the
// earliest moment it must be looked at again (0: none of its own).
short stream_events(int fd, Conn& c, double now, double* recheck) {
    if (c.closing) return POLLIN; // its end is seen at once
    if (c.waiting && unsent(fd, c) == 0) {
        c.waiting = false;
        c.stalled_since = 0;
    }
    if (c.waiting) {
        // No further request until the answer is taken; only room to write
        // (or the kernel's queue emptying, looked at now and then) counts.
        if (srv_stream_unsent(c.stream) > 0) return POLLOUT;
        *recheck = now + WAITING_RECHECK;
        return 0;
    }
    // A request read in an earlier round and still waiting is served at once.
    if (srv_stream_state(c.stream) == SrvFill::WHOLE) *recheck = now;
    return POLLIN | POLLRDHUP;
}

// Builds this round's poll set from the runtime's sockets; answers the
// earliest limit that falls due (0: none).
double build_poll_set(std::vector<pollfd>& poll_set, bool (*held)(int), double now) {
    poll_set.clear();
    double next = 0;
    auto sooner = [&next](double d) {
        if (d > 0 && (next == 0 || d < next)) next = d;
    };
    sweep();
    lockXPRT();
    for (int i = 0; i < svc_max_pollfd; ++i) {
        int fd = svc_pollfd[i].fd;
        if (fd < 0) continue;
        Conn& c = conn(fd);
        if (c.kind == UNKNOWN) classify(fd, c, now);
        if (held != nullptr && held(fd)) continue;
        short events = POLLIN;
        if (c.kind == STREAM && c.stream != nullptr) {
            double recheck = 0;
            events = stream_events(fd, c, now, &recheck);
            sooner(recheck);
            sooner(deadline_of(c));
        } else if (c.kind == STREAM) {
            sooner(deadline_of(c));
        }
        poll_set.push_back(pollfd{fd, events, 0});
    }
    unlockXPRT();
    return next;
}

// Closes the connections whose limits have passed.
void enforce_limits(const std::vector<pollfd>& poll_set, double now) {
    for (const pollfd& p : poll_set) {
        Conn& c = conn(p.fd);
        double d = deadline_of(c);
        if (d > 0 && now >= d) shut(p.fd, c);
    }
}

// Whether a connection of our own transport has something for the runtime
// in this round: a whole request (read now or earlier), or its end.  What it
// has sent is read without waiting; a request not yet whole stays in its
// buffer, however slowly the rest arrives.
bool stream_ready(pollfd& p, Conn& c, double now) {
    if (c.closing) return true;
    if ((p.revents & POLLOUT) != 0 || c.waiting) {
        srv_stream_flush(c.stream);
        if (unsent(p.fd, c) > 0) {
            if (c.stalled_since == 0) c.stalled_since = now;
            c.waiting = true;
            // A client that has gone is destroyed even so.
            return (p.revents & (POLLERR | POLLHUP)) != 0;
        }
        c.waiting = false;
        c.stalled_since = 0;
    }
    SrvFill state = srv_stream_state(c.stream);
    if (state != SrvFill::WHOLE && (p.revents & (POLLIN | POLLRDHUP | POLLERR | POLLHUP)) != 0)
        state = srv_stream_fill(c.stream, static_cast<size_t>(srv_limits().max_record));
    switch (state) {
    case SrvFill::WHOLE:
        return true;
    case SrvFill::PARTIAL:
        if (c.partial_since == 0) c.partial_since = now;
        return false;
    case SrvFill::EMPTY:
        return false;
    case SrvFill::TOO_LARGE:
        shut(p.fd, c);
        return true;
    case SrvFill::ENDED:
        return true;
    }
    return false;
}

// Ready sockets before serving: a datagram's length is noted, the listening
// sockets are set aside, a connection is passed on only with a whole request
// or its end.  Connections whose request waits from an earlier round are
// ready without any event.
int sort_ready(std::vector<pollfd>& poll_set, std::vector<pollfd>& accept_set, double now) {
    int ready = 0;
    accept_set.clear();
    for (pollfd& p : poll_set) {
        Conn& c = conn(p.fd);
        if (c.kind == STREAM && c.stream != nullptr) {
            bool waiting_request = p.revents == 0 && !c.waiting && !c.closing &&
                                   srv_stream_state(c.stream) == SrvFill::WHOLE;
            if (p.revents == 0 && !waiting_request) continue;
            c.called = false;
            c.handed = false;
            if (!stream_ready(p, c, now)) {
                p.revents = 0;
                continue;
            }
            c.handed = srv_stream_state(c.stream) == SrvFill::WHOLE;
            if (p.revents == 0) p.revents = POLLIN;
            ++ready;
            continue;
        }
        if (p.revents == 0) continue;
        c.called = false;
        if (c.kind == DATAGRAM) {
            c.datagram = recv(p.fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
            ++c.datagrams;
        } else if (c.kind == LISTENER) {
            // Accepted after the connections are served, so that a
            // descriptor freed in this round starts afresh in the table.
            accept_set.push_back(p);
            p.revents = 0;
            continue;
        }
        ++ready;
    }
    return ready;
}

void after_serving(const std::vector<pollfd>& poll_set, double now) {
    sweep();
    for (const pollfd& p : poll_set) {
        Conn& c = conn(p.fd);
        if (p.revents == 0 || c.kind != STREAM) continue;
        SrvFill state = c.stream != nullptr ? srv_stream_state(c.stream) : SrvFill::PARTIAL;
        // Any request served counts, also the null procedure's.
        if (c.called || c.handed) {
            c.handed = false;
            c.last_call = now;
            c.partial_since = state == SrvFill::PARTIAL ? now : 0;
            c.called = false;
            // An answer its client does not take starts the write clock.
            if (!c.closing && unsent(p.fd, c) > 0) {
                c.waiting = true;
                if (c.stalled_since == 0) c.stalled_since = now;
            }
        } else if (c.partial_since == 0 && state == SrvFill::PARTIAL) {
            c.partial_since = now;
        }
    }
}

} // namespace

namespace {

volatile sig_atomic_t stop_asked = 0;

// Signals stay held back while the round looks at the stop flags and
// builds its set; the wait alone lets them in.
struct HeldSignals {
    sigset_t before;
    HeldSignals() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &before);
    }
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};

int serve_round(std::vector<pollfd>& poll_set, std::vector<pollfd>& accept_set, int timeout_ms,
                bool (*held)(int fd), const int* stop) {
    double start = now_seconds();
    double until = timeout_ms < 0 ? 0 : start + timeout_ms / 1000.0;
    for (;;) {
        int n = 0;
        {
            HeldSignals signals;
            if (stop_asked || (stop != nullptr && *stop) || term_signal_pending()) {
                errno = EINTR;
                return -1;
            }
            double now = now_seconds();
            double next = build_poll_set(poll_set, held, now);
            // The terminate signal's pipe wakes the wait; it is taken out
            // of the set again before anything is served.
            int term_fd = term_signal_fd();
            if (term_fd >= 0) poll_set.push_back(pollfd{term_fd, POLLIN, 0});
            double wake = next;
            if (until > 0 && (wake == 0 || until < wake)) wake = until;
            int wait = -1;
            if (wake > 0) wait = wake <= now ? 0 : static_cast<int>((wake - now) * 1000.0) + 1;
            if (timeout_ms == 0) wait = 0;
            timespec ts{wait / 1000, static_cast<long>(wait % 1000) * 1000000L};
            n = ppoll(poll_set.data(), static_cast<nfds_t>(poll_set.size()),
                      wait < 0 ? nullptr : &ts, &signals.before);
            if (n < 0) return -1;
            if (term_fd >= 0) {
                if (poll_set.back().revents != 0) --n;
                poll_set.pop_back();
                if (term_signal_pending()) {
                    errno = EINTR;
                    return -1;
                }
            }
        }
        // Requests are served with signals let in again.
        double now = now_seconds();
        int ready = sort_ready(poll_set, accept_set, now);
        if (n == 0 && ready == 0) {
            enforce_limits(poll_set, now);
            if (timeout_ms == 0 || (until > 0 && now >= until)) return 0;
            continue;
        }
        if (ready > 0) svc_getreq_poll(poll_set.data(), ready);
        after_serving(poll_set, now);
        for (const pollfd& p : accept_set)
            accept_on(p.fd, now);
        enforce_limits(poll_set, now);
        return std::max(n, ready);
    }
}

} // namespace

void srv_request_stop() {
    stop_asked = 1;
}

bool srv_stop_requested() {
    return stop_asked != 0;
}

int srv_serve_round(int timeout_ms, bool (*held)(int fd), const int* stop) {
    if (round_sets.size() <= round_depth) round_sets.resize(round_depth + 1);
    // Taken out for the length of the round: a deeper round may grow the
    // list of sets while this one still walks its own.
    RoundSets sets = std::move(round_sets[round_depth]);
    ++round_depth;
    int n = serve_round(sets.poll, sets.accept, timeout_ms, held, stop);
    --round_depth;
    round_sets[round_depth] = std::move(sets);
    return n;
}

void srv_dispatch(struct svc_req* request, SVCXPRT* transp, const SrvProcEntry* table, size_t count,
                  SrvServe (*serve_of)(unsigned long number)) {
    if (request->rq_proc == NULLPROC) {
        adis_svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr);
        return;
    }
    const SrvProcEntry* entry = srv_proc_entry(table, count, request->rq_proc);
    if (entry == nullptr) {
        svcerr_noproc(transp);
        return;
    }
    srv_note_call(transp);
    caddr_t argument = argument_buffer(table, count, entry);
    if (!svc_getargs(transp, entry->xdr_arg, argument)) {
        // What the decoder made before it failed (the nodes of a list cut
        // short) is freed like any decoded argument.
        svc_freeargs(transp, entry->xdr_arg, argument);
        svcerr_decode(transp);
        return;
    }
    SrvServe serve = serve_of(entry->number);
    if (!srv_arguments_complete(transp)) {
        svcerr_decode(transp);
    } else if (serve == nullptr) {
        // Known to the protocol, not served here: the caller falls back as
        // it would against an older server.
        svcerr_noproc(transp);
    } else {
        void* result = serve(argument, request);
        if (result != nullptr && !adis_svc_sendreply(transp, entry->xdr_res, result))
            svcerr_systemerr(transp);
    }
    if (!svc_freeargs(transp, entry->xdr_arg, argument)) {
        std::fprintf(stderr, "unable to free arguments\n");
        std::exit(1);
    }
}

double srv_setting(const char* name, double fallback, double least) {
    return setting(name, fallback, least);
}
