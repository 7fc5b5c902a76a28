#include "scriptengine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "lktrace.h"
#include "os/os.h"
#include "qxtrace.h"
#include "scriptjob.h"
#include "scriptrpc.h"
#include "session.h"
#include "stdenv/srvframe.h"
#include "stdenv/srvstream.h"

namespace {

constexpr uint32_t kConnectWaitMS = 60000;
// Connections served at once in one run: the runner's, and room for a few
// others that reach the loopback port meanwhile.
constexpr size_t kMaxPeers = 16;

// One connection to the engine's socket during a run, read and written
// without blocking (the servers' own transport), so that a caller who
// sends half a request holds only its own connection.
struct Peer {
    SVCXPRT* xprt = nullptr;
    void* held = nullptr;     // the transport's own operations (HeldOps)
    bool died = false;        // the runtime wanted it destroyed
    double partial_since = 0; // bytes of a request waiting since
    double stalled_since = 0; // an answer waiting for its client since
};

// The engine serving in this thread: the dispatcher finds the job through
// it, and the transports' destroy is held back for it.
thread_local ScriptEngine* t_engine = nullptr;
thread_local uint32_t t_handle = 0;
thread_local ScriptJob* t_job = nullptr;
thread_local std::vector<Peer>* t_peers = nullptr;
thread_local SVCXPRT* t_serving = nullptr; // the connection whose request runs
thread_local SVCXPRT* t_bound = nullptr;   // the first that carried the handle

// libtirpc destroys a transport inside svc_getreq when it finds the
// connection gone.  The engine keeps it until it is done with it: each
// transport gets a copy of its operations whose destroy only notes the end.
using XpOps = std::remove_cv_t<std::remove_pointer_t<decltype(SVCXPRT::xp_ops)>>;
struct HeldOps {
    XpOps ops;
    void (*destroy)(SVCXPRT*);
};
void held_destroy(SVCXPRT* x) {
    if (t_peers == nullptr) return;
    for (Peer& p : *t_peers)
        if (p.xprt == x) p.died = true;
}

uint32_t random_handle() {
    uint32_t h = 0;
    while (h == 0)
        if (getrandom(&h, sizeof h, 0) != sizeof h)
            h = static_cast<uint32_t>(std::rand()) ^ 0x5a5a5a5au;
    return h;
}

void report(const char* step) {
    std::fprintf(stderr, "%s: %s\n", step, std::strerror(errno));
}

double now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void drop(Peer& p) {
    auto* held = static_cast<HeldOps*>(p.held);
    held->destroy(p.xprt);
    delete held;
    p = Peer{};
}

// What a connection has sent, read without waiting; a whole request is
// served at once.  False when the connection has ended.
bool serve_peer(Peer& p, double now) {
    const SrvLimits& l = srv_limits();
    if (srv_stream_flush(p.xprt) > 0) {
        if (p.stalled_since == 0) p.stalled_since = now;
        return now - p.stalled_since < l.write_seconds;
    }
    p.stalled_since = 0;
    for (;;) {
        SrvFill state = srv_stream_fill(p.xprt, static_cast<size_t>(l.max_record));
        if (state == SrvFill::PARTIAL) {
            if (p.partial_since == 0) p.partial_since = now;
            return now - p.partial_since < l.request_seconds;
        }
        p.partial_since = 0;
        if (state != SrvFill::WHOLE) return state == SrvFill::EMPTY;
        t_serving = p.xprt;
        svc_getreq_common(p.xprt->xp_fd);
        t_serving = nullptr;
        if (p.died) return false;
        // An answer its client does not take waits; nothing more is read
        // from it meanwhile.
        if (srv_stream_unsent(p.xprt) > 0) {
            p.stalled_since = now;
            return true;
        }
    }
}

} // namespace

ScriptEngine::ScriptEngine(Session* session) : m_session(session) {}

ScriptEngine::~ScriptEngine() {
    if (m_sock >= 0) close(m_sock);
}

uint32_t ScriptEngine::Create() {
    uint32_t rc = 0;
    LKSCOPE("Create", QXTRACE_GENERAL, &rc);
    if (CreateServer(&m_sock, &m_port) != 0) {
        rc = QXSysError(errno);
        LKTRACE(0, QXTRACE_GENERAL, "CreateServer() failed: %s\n", LKErr(rc).str());
    }
    return rc;
}

int ScriptEngine::CreateServer(int* sock, uint16_t* port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) {
        report("socket");
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const char* step = nullptr;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        step = "bind";
    else if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        step = "getsockname";
    else if (listen(s, 8) != 0)
        step = "listen";
    if (step != nullptr) {
        int e = errno;
        report(step);
        close(s);
        errno = e;
        return -1;
    }
    *sock = s;
    *port = ntohs(a.sin_port);
    return 0;
}

int ScriptEngine::AcceptXPRT(int sock, SVCXPRT** xprt) {
    int c = srv_stream_accept(sock);
    if (c < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) report("accept");
        return -1;
    }
    SVCXPRT* x = srv_stream_make(c);
    if (x == nullptr) {
        report("svctcp_create");
        return -1;
    }
    if (!svc_register(x, QXSCRIPT_PROG, QXSCRIPT_VERS, ScriptDispatch, 0)) {
        report("svc_register");
        svc_destroy(x);
        return -1;
    }
    auto* held = new (std::nothrow) HeldOps;
    if (held == nullptr) {
        svc_destroy(x);
        return -1;
    }
    held->ops = *x->xp_ops;
    held->destroy = x->xp_ops->xp_destroy;
    held->ops.xp_destroy = held_destroy;
    x->xp_ops = &held->ops;
    *xprt = x;
    return 0;
}

void ScriptEngine::DropPending(uint16_t nr) {
    for (int c; (c = accept4(m_sock, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        LKTRACE(1, nr, "stale scriptrun connection closed.\n");
        close(c);
    }
}

ScriptJob* ScriptEngine::ServedJob(uint32_t handle) {
    if (t_engine == nullptr || handle != t_handle) return nullptr;
    if (t_bound == nullptr) t_bound = t_serving;
    return t_job;
}

uint32_t ScriptEngine::Serve(uint16_t nr, int pidfd) {
    std::vector<Peer> peers;
    t_peers = &peers;
    t_bound = nullptr;
    const double connect_until = now_seconds() + QXDrvWaitMS(kConnectWaitMS) / 1000.0;
    uint32_t rc = 0;
    bool connected = false, runner_gone = false;
    std::vector<pollfd> set;
    for (;;) {
        double now = now_seconds();
        // Served one by one as they are found ready; one that ends (or
        // passes its limits) is dropped, and with the runner's the run ends.
        bool bound_ended = false;
        for (Peer& p : peers) {
            if (p.xprt == nullptr) continue;
            if (serve_peer(p, now)) continue;
            if (p.xprt == t_bound) {
                bound_ended = true;
                t_bound = nullptr;
            }
            drop(p);
        }
        std::erase_if(peers, [](const Peer& p) { return p.xprt == nullptr; });
        if (bound_ended || runner_gone) break;
        for (SVCXPRT* x = nullptr; peers.size() < kMaxPeers && AcceptXPRT(m_sock, &x) == 0;) {
            if (!connected) LKTRACE(2, nr, "engine connected.\n");
            connected = true;
            Peer p;
            p.xprt = x;
            p.held = const_cast<XpOps*>(x->xp_ops); // the first member of its HeldOps
            peers.push_back(p);
        }
        double wake = t_bound == nullptr ? connect_until : 0;
        if (t_bound == nullptr && now >= connect_until) {
            rc = QXERR_TIMEOUT;
            LKTRACE(0, nr, "timeout while waiting for scriptrun.\n");
            break;
        }
        set.clear();
        set.push_back(pollfd{m_sock, static_cast<short>(peers.size() < kMaxPeers ? POLLIN : 0), 0});
        if (pidfd >= 0) set.push_back(pollfd{pidfd, POLLIN, 0});
        const SrvLimits& l = srv_limits();
        for (const Peer& p : peers) {
            bool unsent = srv_stream_unsent(p.xprt) > 0;
            set.push_back(pollfd{p.xprt->xp_fd, static_cast<short>(unsent ? POLLOUT : POLLIN | POLLRDHUP), 0});
            double due = unsent ? p.stalled_since + l.write_seconds
                                : p.partial_since > 0 ? p.partial_since + l.request_seconds : 0;
            if (due > 0 && (wake == 0 || due < wake)) wake = due;
        }
        int wait = wake == 0 ? -1 : std::max(0, static_cast<int>((wake - now) * 1000.0) + 1);
        int n = poll(set.data(), set.size(), wait);
        if (n < 0 && errno != EINTR) {
            rc = QXSysError(errno);
            LKTRACE(0, nr, "select() failed: %s\n", LKErr(rc).str());
            break;
        }
        // A runner that has ended is served what it left, then the run ends.
        if (pidfd >= 0 && n > 0 && (set[1].revents & POLLIN) != 0) runner_gone = true;
    }
    for (Peer& p : peers)
        if (p.xprt != nullptr) drop(p);
    t_peers = nullptr;
    t_bound = nullptr;
    return rc;
}

uint32_t ScriptEngine::RunScript(ScriptJob* job, const char* script) {
    uint32_t rc = 0;
    const uint16_t nr = job->GetNr();
    LKSCOPE("RunScript", nr, &rc);
    const char* root = m_session->Root();
    static std::once_flag env_once;
    std::call_once(env_once, [root] {
        char value[400];
        std::snprintf(value, sizeof value, "%s/driver/linekernel/etc", root);
        setenv("CINTSYSDIR", value, 1);
    });
    char cin[300] = {};
    if (OSGetTempFile(cin, "CIN", nullptr) == 0) {
        rc = QXSysError(errno);
        LKTRACE(0, nr, "OSGetTempFile() failed: %s\n", LKErr(rc).str());
        return rc;
    }
    DropPending(nr);
    m_job = job;
    m_handle = random_handle();
    char program[400], port[16], handle[16], channel[16];
    std::snprintf(program, sizeof program, "%s/driver/linekernel/bin/scriptrun", root);
    std::snprintf(port, sizeof port, "%hd", static_cast<short>(m_port));
    std::snprintf(handle, sizeof handle, "%ld", static_cast<long>(m_handle));
    std::snprintf(channel, sizeof channel, "%02hd", static_cast<short>(nr));
    const char* argv[] = {"cint",  "-X",   cin,    m_session->DataDir(), port, handle,
                          channel, script, nullptr};
    pid_t pid = 0;
    if (!OSProcessStart(program, argv, OS_PROC_CLOSE_HANDLES, &pid)) {
        rc = QXSysError(errno);
        LKTRACE(0, nr, "OSSpawnl() failed: %s\n", LKErr(rc).str());
    } else {
        // Opened before the child is handed on, while it cannot yet have
        // been collected.
        int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        OSProcessRelease(pid);
        LKTRACE(2, nr, "waiting for connection..\n");
        t_engine = this;
        t_handle = m_handle;
        t_job = job;
        rc = Serve(nr, pidfd);
        if (pidfd >= 0) close(pidfd);
    }
    t_engine = nullptr;
    t_job = nullptr;
    t_handle = 0;
    m_job = nullptr;
    CleanupZombies();
    OSUnlink(cin);
    return rc;
}
