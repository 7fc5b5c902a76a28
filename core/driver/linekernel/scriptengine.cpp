#include "scriptengine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "lktrace.h"
#include "os/os.h"
#include "qxtrace.h"
#include "scriptjob.h"
#include "scriptrpc.h"
#include "session.h"

namespace {

constexpr uint32_t kConnectWaitMS = 60000;

// The engine serving in this thread: the dispatcher finds the job through
// it, and the transport's destroy is held back for it.
thread_local ScriptEngine* t_engine = nullptr;
thread_local uint32_t t_handle = 0;
thread_local ScriptJob* t_job = nullptr;
thread_local bool t_died = false;

// libtirpc destroys a transport inside svc_getreq when a read finds the
// connection gone.  The engine keeps it until it is done with it: each
// transport gets a copy of its operations whose destroy only notes the end.
using XpOps = std::remove_cv_t<std::remove_pointer_t<decltype(SVCXPRT::xp_ops)>>;
struct HeldOps {
    XpOps ops;
    void (*destroy)(SVCXPRT*);
};
void held_destroy(SVCXPRT*) {
    t_died = true;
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
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    else if (listen(s, 2) != 0)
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
    int c = accept4(sock, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
        report("accept");
        return -1;
    }
    SVCXPRT* x = svc_fd_create(c, 0, 0);
    if (x == nullptr) {
        report("svctcp_create");
        close(c);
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
    int flags = fcntl(m_sock, F_GETFL);
    fcntl(m_sock, F_SETFL, flags | O_NONBLOCK);
    for (int c; (c = accept4(m_sock, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        LKTRACE(1, nr, "stale scriptrun connection closed.\n");
        close(c);
    }
    fcntl(m_sock, F_SETFL, flags);
}

ScriptJob* ScriptEngine::ServedJob(uint32_t handle) {
    return t_engine != nullptr && handle == t_handle ? t_job : nullptr;
}

uint32_t ScriptEngine::Serve(SVCXPRT* xprt) {
    const int fd = xprt->xp_fd;
    while (!t_died) {
        pollfd p{fd, POLLIN, 0};
        int n = poll(&p, 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return QXSysError(errno);
        }
        // The runner's end shows as a readable socket with nothing to read;
        // the engine ends the transport itself.
        char b;
        ssize_t got = recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
        if (got < 0) continue;
        svc_getreq_common(fd);
    }
    return 0;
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
    SVCXPRT* xprt = nullptr;
    if (!OSProcessStart(program, argv, OS_PROC_CLOSE_HANDLES, &pid)) {
        rc = QXSysError(errno);
        LKTRACE(0, nr, "OSSpawnl() failed: %s\n", LKErr(rc).str());
    } else {
        OSProcessRelease(pid);
        LKTRACE(2, nr, "waiting for connection..\n");
        pollfd p{m_sock, POLLIN, 0};
        int n;
        do
            n = poll(&p, 1, static_cast<int>(QXDrvWaitMS(kConnectWaitMS)));
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            rc = QXSysError(errno);
            LKTRACE(0, nr, "select() failed: %s\n", LKErr(rc).str());
        } else if (n == 0) {
            rc = QXERR_TIMEOUT;
            LKTRACE(0, nr, "timeout while waiting for scriptrun.\n");
        } else {
            LKTRACE(2, nr, "engine connected.\n");
            if (AcceptXPRT(m_sock, &xprt) != 0) {
                rc = QXSysError(errno);
                LKTRACE(0, nr, "AcceptXPRT() failed: %s\n", LKErr(rc).str());
                xprt = nullptr;
            } else {
                t_engine = this;
                t_handle = m_handle;
                t_job = job;
                t_died = false;
                rc = Serve(xprt);
            }
        }
    }
    if (xprt != nullptr) {
        // The program stays registered: other channels' transports serve it.
        auto* held = reinterpret_cast<HeldOps*>(const_cast<XpOps*>(xprt->xp_ops));
        held->destroy(xprt);
        delete held;
    }
    t_engine = nullptr;
    t_job = nullptr;
    t_handle = 0;
    m_job = nullptr;
    CleanupZombies();
    OSUnlink(cin);
    return rc;
}
