#include "resident.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// The C library's declarations of these lack C linkage in C++.
int pidfd_open(pid_t pid, unsigned flags) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, flags));
}
int pidfd_send_signal(int fd, int sig, siginfo_t* info, unsigned flags) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, fd, sig, info, flags));
}

constexpr char kMagic[8] = {'Q', 'X', 'G', 'S', 'D', 'O', 'C', '1'};
constexpr uint32_t kMaxRequest = 16u << 20;
// How long a client waits for a resident to take its document before it
// runs the document itself (a fresh start takes a tenth of that).
constexpr int kTakeSeconds = 3;

// The environment the interpreter and the libraries it loads (fontconfig,
// libpaper, the C library's locale and time zone, the dynamic loader) read
// when they start.
bool start_variable(const char* e) {
    static const char* const prefixes[] = {"GS_",  "XDG_",    "FONTCONFIG_", "FC_",
                                           "LC_",  "LD_",     "MALLOC_",     "CUPS_",
                                           "QX_GS_RESIDENT"};
    static const char* const names[] = {"TMPDIR", "TEMP",      "TMP",      "HOME",
                                        "LANG",   "LANGUAGE",  "PAPERCONF", "PAPERSIZE",
                                        "TZ",     "TZDIR",     "GLIBC_TUNABLES"};
    for (const char* p : prefixes)
        if (strncmp(e, p, strlen(p)) == 0) return true;
    const char* eq = strchr(e, '=');
    size_t n = eq ? static_cast<size_t>(eq - e) : strlen(e);
    for (const char* name : names)
        if (strlen(name) == n && strncmp(e, name, n) == 0) return true;
    return false;
}

uint64_t fnv1a(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

socklen_t socket_name(const std::string& key, sockaddr_un* addr) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // An abstract name: nothing in the file tree to go stale.
    int n = snprintf(addr->sun_path + 1, sizeof addr->sun_path - 1, "qx-gs-%u-%016llx",
                     static_cast<unsigned>(geteuid()),
                     static_cast<unsigned long long>(fnv1a(key)));
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

bool peer_is_us(int fd) {
    ucred cr{};
    socklen_t len = sizeof cr;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cr, &len) == 0 && cr.uid == geteuid();
}

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- the wire: length-prefixed fields -----------------------------------------

void put_field(std::string& out, const std::string& f) {
    uint32_t n = static_cast<uint32_t>(f.size());
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    out += f;
}

struct Reader {
    const std::string& in;
    size_t at = 0;
    bool ok = true;
    std::string field() {
        uint32_t n = 0;
        if (!ok || in.size() - at < sizeof n) return ok = false, std::string();
        memcpy(&n, in.data() + at, sizeof n);
        at += sizeof n;
        if (in.size() - at < n) return ok = false, std::string();
        std::string f = in.substr(at, n);
        at += n;
        return f;
    }
    long number() {
        std::string f = field();
        char* end = nullptr;
        long v = strtol(f.c_str(), &end, 10);
        if (f.empty() || *end) ok = false;
        return v;
    }
};

bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool read_all(int fd, char* p, size_t n) {
    while (n > 0) {
        ssize_t r = recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// A reply: 'S' with the document process's id once it is ready, 'X' with
// the wait status once it has ended.  The client answers 'S' with 'G': only
// then does the document run, so that a client that has given up and runs
// the document itself never has it run twice.
bool send_reply(int fd, char kind, int32_t value) {
    char buf[5] = {kind};
    memcpy(buf + 1, &value, sizeof value);
    return write_all(fd, buf, sizeof buf);
}

// ---- the client ---------------------------------------------------------------

std::atomic<int> forward_to{-1}; // the document process's pidfd
volatile sig_atomic_t pending_signal = 0;
const int forwarded[] = {SIGTERM, SIGINT, SIGHUP};

void forward(int sig) {
    int fd = forward_to.load();
    if (fd >= 0)
        pidfd_send_signal(fd, sig, nullptr, 0);
    else
        pending_signal = sig;
}

// 'S' or 'X' and its value; false at the end of the connection.
bool read_reply(int fd, char* kind, int32_t* value) {
    char buf[5];
    size_t got = 0;
    while (got < sizeof buf) {
        ssize_t r = recv(fd, buf + got, sizeof buf - got, 0);
        if (r < 0 && errno == EINTR) {
            int fwd = forward_to.load();
            if (pending_signal && fwd >= 0) {
                pidfd_send_signal(fwd, pending_signal, nullptr, 0);
                pending_signal = 0;
            }
            continue;
        }
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    *kind = buf[0];
    memcpy(value, buf + 1, sizeof *value);
    return true;
}

std::string request(const std::string& key, int argc, char** argv, uint64_t ignored) {
    std::string out;
    put_field(out, key);
    put_field(out, std::to_string(argc));
    for (int i = 0; i < argc; ++i)
        put_field(out, argv[i]);
    size_t envc = 0;
    for (char** e = environ; e && *e; ++e)
        ++envc;
    put_field(out, std::to_string(envc));
    for (char** e = environ; e && *e; ++e)
        put_field(out, *e);
    char cwd[4096];
    put_field(out, getcwd(cwd, sizeof cwd) ? cwd : "");
    mode_t mask = umask(0);
    umask(mask);
    put_field(out, std::to_string(mask));
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    put_field(out, std::string(reinterpret_cast<const char*>(&blocked), sizeof blocked));
    put_field(out, std::to_string(ignored));
    return out;
}

uint64_t ignored_signals() {
    uint64_t set = 0;
    for (int s = 1; s < 64 && s < NSIG; ++s) {
        struct sigaction sa{};
        if (sigaction(s, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN) set |= uint64_t(1) << s;
    }
    return set;
}

// ---- the resident -------------------------------------------------------------

volatile sig_atomic_t stop_requested = 0;
void on_stop(int) {
    stop_requested = 1;
}

struct Doc {
    pid_t pid;
    int pidfd;
    int conn; // -1 once the client has gone
};

struct Request {
    std::vector<std::string> argv, env;
    std::string cwd;
    mode_t mask = 022;
    sigset_t blocked{};
    uint64_t ignored = 0;
    int fds[3] = {-1, -1, -1};
};

// The client's request, in the document's process.  False: malformed,
// short, or for another key.
bool take_request(int conn, const std::string& key, Request* rq) {
    timeval tv{10, 0}; // a client sends its request at once
    setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char head[sizeof kMagic + sizeof(uint32_t)];
    iovec iov{head, sizeof head};
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t r;
    while ((r = recvmsg(conn, &msg, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (r <= 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            int got[3];
            memcpy(got, CMSG_DATA(c), std::min(n, size_t(3)) * sizeof(int));
            for (size_t k = 0; k < n && k < 3; ++k)
                rq->fds[k] = got[k];
        }
    if ((msg.msg_flags & MSG_CTRUNC) || rq->fds[2] < 0) return false;
    if (r < static_cast<ssize_t>(sizeof head) &&
        !read_all(conn, head + r, sizeof head - static_cast<size_t>(r)))
        return false;
    if (memcmp(head, kMagic, sizeof kMagic) != 0) return false;
    uint32_t len;
    memcpy(&len, head + sizeof kMagic, sizeof len);
    if (len > kMaxRequest) return false;
    std::string body(len, '\0');
    if (!read_all(conn, body.data(), len)) return false;
    Reader in{body};
    if (in.field() != key || !in.ok) return false;
    long argc = in.number();
    for (long i = 0; in.ok && i < argc && i < 100000; ++i)
        rq->argv.push_back(in.field());
    long envc = in.number();
    for (long i = 0; in.ok && i < envc && i < 100000; ++i)
        rq->env.push_back(in.field());
    rq->cwd = in.field();
    rq->mask = static_cast<mode_t>(in.number()) & 0777;
    std::string blocked = in.field();
    std::string ignored = in.field();
    if (!in.ok || in.at != body.size() || rq->argv.empty() ||
        static_cast<long>(rq->argv.size()) != argc || static_cast<long>(rq->env.size()) != envc ||
        blocked.size() != sizeof(sigset_t))
        return false;
    memcpy(&rq->blocked, blocked.data(), sizeof(sigset_t));
    rq->ignored = strtoull(ignored.c_str(), nullptr, 10);
    return true;
}

// The document's process: forked from the resident with the client's
// connection; becomes the process a fresh start would have been.
[[noreturn]] void document(int conn, const std::string& key, const ResidentHooks& hooks) {
    Request rq;
    if (!take_request(conn, key, &rq) || chdir(rq.cwd.c_str()) != 0) _exit(125);
    for (int k = 0; k < 3; ++k)
        if (dup2(rq.fds[k], k) < 0) _exit(125);
    for (int fd : rq.fds)
        if (fd > 2) close(fd);
    clearenv();
    static std::vector<std::string> env;
    env = std::move(rq.env);
    for (auto& e : env)
        if (e.find('=') != std::string::npos) putenv(e.data());
    umask(rq.mask);
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP)
            signal(s, s < 64 && (rq.ignored >> s & 1) ? SIG_IGN : SIG_DFL);
    sigprocmask(SIG_SETMASK, &rq.blocked, nullptr);
    clearerr(stdin);
    clearerr(stdout);
    clearerr(stderr);
    char go = 0;
    // The client's answer comes at once, or its end.
    timeval forever{0, 0};
    setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &forever, sizeof forever);
    if (!send_reply(conn, 'S', getpid()) || !read_all(conn, &go, 1) || go != 'G') _exit(125);
    close(conn);
    static std::vector<std::string> args;
    args = std::move(rq.argv);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    exit(hooks.run(static_cast<int>(args.size()), argv.data()));
}

double idle_seconds() {
    const char* v = getenv("QX_GS_RESIDENT_IDLE");
    if (!v || !*v) return kResidentIdleSeconds;
    char* end;
    double d = strtod(v, &end);
    return *end || d <= 0 ? kResidentIdleSeconds : d;
}

// The listening socket of the key, or -1 when another resident holds it.
int listen_on(const std::string& key) {
    int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr;
    socklen_t alen = socket_name(key, &addr);
    if (lfd >= 0 && (bind(lfd, reinterpret_cast<sockaddr*>(&addr), alen) != 0 ||
                     listen(lfd, 128) != 0)) {
        close(lfd);
        lfd = -1;
    }
    return lfd;
}

[[noreturn]] void serve(int lfd, const std::string& key, const ResidentHooks& hooks) {
    struct sigaction sa{};
    sa.sa_handler = on_stop;
    sigaction(SIGTERM, &sa, nullptr); // no SA_RESTART: the wait ends at once
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    // Clients that come during the start wait in the queue; a start that
    // fails closes it and they run their documents themselves.
    if (!hooks.start()) _exit(0);

    const double idle = idle_seconds();
    double last = now_s();
    std::vector<Doc> docs;
    for (;;) {
        struct stat cwd;
        // The working directory removed (a test's tree): no document of
        // this key can come any more.
        if (stop_requested || stat(".", &cwd) != 0 || cwd.st_nlink == 0) {
            if (lfd >= 0) close(lfd);
            lfd = -1;
        }
        double left = idle - (now_s() - last);
        if (docs.empty() && (lfd < 0 || left <= 0)) break;
        std::vector<pollfd> pfds;
        if (lfd >= 0) pfds.push_back({lfd, POLLIN, 0});
        for (auto& d : docs) {
            pfds.push_back({d.pidfd, POLLIN, 0});
            // Only the client's end, not its data (the document's process
            // reads that).
            pfds.push_back({d.conn, POLLRDHUP, 0});
        }
        int timeout = 1000;
        if (docs.empty()) timeout = std::clamp(static_cast<int>(left * 1000) + 1, 1, 1000);
        if (poll(pfds.data(), pfds.size(), timeout) < 0 && errno != EINTR) _exit(1);
        size_t at = 0;
        if (lfd >= 0 && (pfds[at++].revents & POLLIN))
            for (int conn; (conn = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                last = now_s();
                if (!peer_is_us(conn)) {
                    close(conn);
                    continue;
                }
                pid_t pid = fork();
                if (pid == 0) {
                    close(lfd);
                    for (auto& d : docs) {
                        close(d.pidfd);
                        if (d.conn >= 0) close(d.conn);
                    }
                    document(conn, key, hooks);
                }
                int pidfd = pid > 0 ? pidfd_open(pid, 0) : -1;
                if (pid > 0 && pidfd < 0) { // cannot watch it: end it at once
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                }
                if (pidfd < 0) {
                    close(conn); // the client runs the document itself
                    continue;
                }
                docs.push_back({pid, pidfd, conn});
            }
        // The new documents are behind the polled ones: only those are
        // looked at here.
        size_t polled = (pfds.size() - at) / 2;
        for (size_t k = 0, i = 0; k < polled; ++k, at += 2) {
            Doc& d = docs[i];
            short ended = pfds[at].revents, client = pfds[at + 1].revents;
            if (client & (POLLRDHUP | POLLHUP | POLLERR)) {
                // The client was ended (a time-out): so is its document,
                // as when a fresh interpreter is killed.
                if (d.conn >= 0) pidfd_send_signal(d.pidfd, SIGKILL, nullptr, 0);
                if (d.conn >= 0) close(d.conn);
                d.conn = -1;
            }
            if (ended & POLLIN) {
                int status = 0;
                while (waitpid(d.pid, &status, 0) < 0 && errno == EINTR) {
                }
                if (d.conn >= 0) {
                    send_reply(d.conn, 'X', status);
                    close(d.conn);
                }
                close(d.pidfd);
                docs.erase(docs.begin() + static_cast<long>(i));
                last = now_s();
                continue;
            }
            ++i;
        }
    }
    _exit(0);
}

} // namespace

bool resident_enabled() {
    const char* v = getenv("QX_GS_RESIDENT");
    return !v || strcmp(v, "0") != 0;
}

std::string resident_key(int revision, const std::vector<std::string>& start_args) {
    std::string k;
    auto add = [&k](const std::string& name, const std::string& value) {
        put_field(k, name);
        put_field(k, value);
    };
    add("revision", std::to_string(revision));
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    struct stat st{};
    if (n > 0) exe[n] = 0, stat(exe, &st);
    // A rebuilt or reinstalled host is another key.
    add("exe", std::string(n > 0 ? exe : "") + ":" + std::to_string(st.st_dev) + ":" +
                   std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
                   std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
    for (auto& a : start_args)
        add("arg", a);
    char cwd[4096];
    add("cwd", getcwd(cwd, sizeof cwd) ? cwd : "");
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (start_variable(*e)) env.push_back(*e);
    std::sort(env.begin(), env.end());
    for (auto& e : env)
        add("env", e);
    add("ids", std::to_string(getuid()) + " " + std::to_string(getgid()) + " " +
                   std::to_string(getegid()));
    gid_t groups[256];
    int ng = getgroups(256, groups);
    std::string g;
    for (int i = 0; i < ng; ++i)
        g += std::to_string(groups[i]) + " ";
    add("groups", ng < 0 ? "?" : g);
    for (int r = 0; r < RLIM_NLIMITS; ++r) {
        rlimit rl{};
        getrlimit(static_cast<__rlimit_resource>(r), &rl);
        add("limit", std::to_string(rl.rlim_cur) + " " + std::to_string(rl.rlim_max));
    }
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, 0);
    add("nice", std::to_string(nice));
    return k;
}

bool resident_run(const std::string& key, int argc, char** argv, int* status) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A resident that does not take the document in time (stopped, or its
    // queue full) is passed by.
    timeval take{kTakeSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &take, sizeof take);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &take, sizeof take);
    sockaddr_un addr;
    socklen_t alen = socket_name(key, &addr);
    // The name is no proof: the one who holds it must be of our user id.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), alen) != 0 || !peer_is_us(fd)) {
        close(fd);
        return false;
    }
    // The signal state of this process as the document finds it.
    std::string body = request(key, argc, argv, ignored_signals());
    char head[sizeof kMagic + sizeof(uint32_t)];
    memcpy(head, kMagic, sizeof kMagic);
    uint32_t len = static_cast<uint32_t>(body.size());
    memcpy(head + sizeof kMagic, &len, sizeof len);
    int fds[3] = {0, 1, 2};
    iovec iov{head, sizeof head};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof fds);
    memcpy(CMSG_DATA(c), fds, sizeof fds);
    ssize_t w;
    while ((w = sendmsg(fd, &msg, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    if (w < 0 || !write_all(fd, head + w, sizeof head - static_cast<size_t>(w)) ||
        !write_all(fd, body.data(), body.size())) {
        close(fd);
        return false;
    }
    // From here on the signals that end a fresh interpreter go on to the
    // document's process.
    struct sigaction fwd{}, old[3];
    fwd.sa_handler = forward;
    sigemptyset(&fwd.sa_mask);
    for (int k = 0; k < 3; ++k)
        sigaction(forwarded[k], &fwd, &old[k]);
    auto restore = [&] {
        for (int k = 0; k < 3; ++k)
            sigaction(forwarded[k], &old[k], nullptr);
    };
    char kind = 0;
    int32_t value = 0;
    if (!read_reply(fd, &kind, &value) || kind != 'S' || !write_all(fd, "G", 1)) {
        // Not started: nothing of the document ran.
        close(fd);
        restore();
        if (pending_signal) raise(pending_signal);
        return false;
    }
    timeval forever{0, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &forever, sizeof forever);
    forward_to = pidfd_open(value, 0);
    if (pending_signal && forward_to >= 0) {
        pidfd_send_signal(forward_to, pending_signal, nullptr, 0);
        pending_signal = 0;
    }
    bool ended = read_reply(fd, &kind, &value) && kind == 'X';
    close(fd);
    if (!ended) {
        // The resident went away under a running document: its end is not
        // known, and it must not run twice.
        fprintf(stderr, "gs: the interpreter ended without its exit status\n");
        value = 1 << 8;
    }
    *status = value;
    return true;
}

void resident_exit_as(int status) {
    fflush(nullptr);
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        signal(sig, SIG_DFL);
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, sig);
        sigprocmask(SIG_UNBLOCK, &s, nullptr);
        raise(sig);
        _exit(128 + sig);
    }
    exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

bool resident_spawn(const std::string& key, const ResidentHooks& hooks) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid > 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Detached at once: a pipe of the caller held open here would keep its
    // reader waiting.
    close_range(3, ~0u, 0);
    int null = open("/dev/null", O_RDWR);
    for (int k = 0; k < 3; ++k)
        dup2(null, k);
    if (null > 2) close(null);
    setsid();
    // Listening before this returns: the caller hands its document to the
    // new resident (or to the one that was quicker) and waits for its
    // start, instead of paying a start of its own beside it.
    int lfd = listen_on(key);
    pid_t resident = lfd < 0 ? -1 : fork();
    if (resident != 0) _exit(resident > 0 ? 0 : 1);
    serve(lfd, key, hooks);
}
