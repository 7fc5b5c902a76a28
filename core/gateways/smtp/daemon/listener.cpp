// The accept loop both protocols share, and the client networks the SMTP
// receiver serves.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "daemon.h"
#include "gwlib/gwerror.h"
#include "gwlib/trace.h"

uint32_t Listener::Start(const char* address, int port,
                         std::function<void(int, const sockaddr_storage&)> serve,
                         std::function<bool()> busy) {
    serve_ = std::move(serve);
    busy_ = std::move(busy);
    sockaddr_storage sa{};
    socklen_t len;
    int family;
    if (strchr(address, ':')) {
        auto* s6 = reinterpret_cast<sockaddr_in6*>(&sa);
        s6->sin6_family = family = AF_INET6;
        s6->sin6_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET6, address, &s6->sin6_addr) != 1) return SysError(EINVAL);
        len = sizeof *s6;
    } else {
        auto* s4 = reinterpret_cast<sockaddr_in*>(&sa);
        s4->sin_family = family = AF_INET;
        s4->sin_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET, address, &s4->sin_addr) != 1) return SysError(EINVAL);
        len = sizeof *s4;
    }
    sock_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock_ < 0) {
        uint32_t rc = SysError(errno);
        TRACE(0, "socket() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    int on = 1;
    setsockopt(sock_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(sock_, reinterpret_cast<sockaddr*>(&sa), len) != 0) {
        uint32_t rc = SysError(errno);
        TRACE(0, "bind() %s:%d failed: %s\n", address, port, ErrObj(rc).GetStr());
        close(sock_);
        sock_ = -1;
        return rc;
    }
    // A backlog of a few: connections beyond the session limit wait there.
    if (listen(sock_, 16) != 0) {
        uint32_t rc = SysError(errno);
        TRACE(0, "listen() failed: %s\n", ErrObj(rc).GetStr());
        close(sock_);
        sock_ = -1;
        return rc;
    }
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) {
        uint32_t rc = SysError(errno);
        TRACE(0, "eventfd() failed: %s\n", ErrObj(rc).GetStr());
        close(sock_);
        sock_ = -1;
        return rc;
    }
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return 0;
}

void Listener::Run() {
    while (!stop_) {
        pollfd p[2] = {{sock_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // At the session limit the next connection waits in the backlog
        // until a session ends (its thread sets the event); a stop never
        // waits.
        bool full = busy_ && busy_();
        if (poll(full ? &p[1] : p, full ? 1 : 2, -1) <= 0 || stop_) continue;
        if (p[1].revents != 0) {
            uint64_t n;
            (void)!read(wake_, &n, sizeof n);
        }
        if (full || p[0].revents == 0) continue;
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        int s = accept4(sock_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (s < 0) {
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
                TRACE(0, "accept() failed: %s\n", ErrObj(SysError(errno)).GetStr());
            continue;
        }
        sessions_.Enter();
        try {
            std::thread([this, s, peer] {
                serve_(s, peer);
                sessions_.Leave(wake_);
            }).detach();
        } catch (const std::exception& e) {
            TRACE(0, "OSThreadCreate() failed: %s\n", e.what());
            close(s);
            sessions_.Leave();
        }
    }
}

void Listener::Stop() {
    if (sock_ < 0) return;
    stop_ = true;
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    sessions_.WaitNone();
    close(sock_);
    close(wake_);
    sock_ = wake_ = -1;
}

bool SessionCount::Enter(unsigned limit) {
    std::lock_guard<std::mutex> lock(m_);
    if (limit != 0 && n_ >= limit) return false;
    n_++;
    return true;
}

void SessionCount::Leave(int wake) {
    std::lock_guard<std::mutex> lock(m_);
    --n_;
    // Set while the lock is held: WaitNone, and so the close of the event,
    // cannot come between.
    if (wake >= 0) {
        uint64_t one = 1;
        (void)!write(wake, &one, sizeof one);
    }
    if (n_ == 0) none_.notify_all();
}

unsigned SessionCount::Running() {
    std::lock_guard<std::mutex> lock(m_);
    return n_;
}

void SessionCount::WaitNone() {
    std::unique_lock<std::mutex> lock(m_);
    none_.wait(lock, [this] { return n_ == 0; });
}

bool AllowList::Parse(const char* text, std::string* bad) {
    nets_.clear();
    std::string all(text);
    for (char& c : all)
        if (c == ',' || c == ';' || c == '\t') c = ' ';
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find(' ', at);
        if (end == std::string::npos) end = all.size();
        std::string item = all.substr(at, end - at);
        at = end + 1;
        if (item.empty()) continue;
        Net n{};
        std::string host = item;
        int bits = -1;
        if (size_t slash = item.find('/'); slash != std::string::npos) {
            host = item.substr(0, slash);
            char* stop = nullptr;
            bits = static_cast<int>(strtol(item.c_str() + slash + 1, &stop, 10));
            if (!*(item.c_str() + slash + 1) || *stop) bits = -2;
        }
        if (inet_pton(AF_INET, host.c_str(), n.addr) == 1) {
            n.family = AF_INET;
            if (bits == -1) bits = 32;
            if (bits < 0 || bits > 32) bits = -2;
        } else if (inet_pton(AF_INET6, host.c_str(), n.addr) == 1) {
            n.family = AF_INET6;
            if (bits == -1) bits = 128;
            if (bits < 0 || bits > 128) bits = -2;
        } else {
            bits = -2;
        }
        if (bits == -2) {
            if (bad) *bad = item;
            return false;
        }
        n.bits = bits;
        nets_.push_back(n);
    }
    return true;
}

static bool prefix_match(const unsigned char* a, const unsigned char* b, int bits) {
    int whole = bits / 8;
    if (memcmp(a, b, whole) != 0) return false;
    int rest = bits % 8;
    if (!rest) return true;
    unsigned char mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (a[whole] & mask) == (b[whole] & mask);
}

bool AllowList::Allows(const sockaddr_storage& peer) const {
    unsigned char v4[4], v6[16];
    bool has4 = false, has6 = false;
    if (peer.ss_family == AF_INET) {
        memcpy(v4, &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr, 4);
        has4 = true;
    } else if (peer.ss_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
        memcpy(v6, &a, 16);
        has6 = true;
        if (IN6_IS_ADDR_V4MAPPED(&a)) {
            memcpy(v4, v6 + 12, 4);
            has4 = true;
        }
    }
    for (const Net& n : nets_) {
        if (n.family == AF_INET && has4 && prefix_match(v4, n.addr, n.bits)) return true;
        if (n.family == AF_INET6 && has6 && prefix_match(v6, n.addr, n.bits)) return true;
    }
    return false;
}
