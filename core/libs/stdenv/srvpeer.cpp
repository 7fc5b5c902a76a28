#include "stdenv/srvpeer.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One end of a socket: family, address (network order, four words as the
// kernel's tables keep them) and port (network order).
struct End {
    int family = 0;
    uint32_t addr[4] = {};
    uint16_t port = 0;
};

bool end_of(const sockaddr* sa, End* e) {
    *e = End{};
    if (sa == nullptr) return false;
    if (sa->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        e->family = AF_INET;
        e->addr[0] = in->sin_addr.s_addr;
        e->port = in->sin_port;
        return true;
    }
    if (sa->sa_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            // The sockets of the other end are found in the IPv4 tables.
            e->family = AF_INET;
            std::memcpy(&e->addr[0], &in6->sin6_addr.s6_addr[12], 4);
        } else {
            e->family = AF_INET6;
            std::memcpy(e->addr, &in6->sin6_addr, 16);
        }
        e->port = in6->sin6_port;
        return true;
    }
    return false;
}

bool end_any(const End& e) {
    return e.addr[0] == 0 && e.addr[1] == 0 && e.addr[2] == 0 && e.addr[3] == 0;
}

bool same_addr(const End& e, const uint32_t addr[4]) {
    int words = e.family == AF_INET ? 1 : 4;
    return std::memcmp(e.addr, addr, sizeof(uint32_t) * static_cast<size_t>(words)) == 0;
}

// The netlink socket of the process, made on first use and kept.
std::mutex diag_lock;
int diag_fd = -1;
uint32_t diag_seq = 0;

int diag_socket() {
    if (diag_fd >= 0) return diag_fd;
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return -1;
    // The kernel answers while the request is sent; the limit only keeps a
    // lost answer from holding the server.
    timeval limit{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    diag_fd = fd;
    return fd;
}

enum class Found { SOCKET, NONE, FAILED };

// Asks the kernel for the one socket of the protocol whose own end is
// `self` and whose other end is `other` (the kernel's exact lookup).
Found diag_lookup(int protocol, const End& self, const End& other, inet_diag_msg* out) {
    std::lock_guard<std::mutex> hold(diag_lock);
    int fd = diag_socket();
    if (fd < 0) return Found::FAILED;
    struct {
        nlmsghdr nlh;
        inet_diag_req_v2 req;
    } msg{};
    msg.nlh.nlmsg_len = sizeof(msg);
    msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    msg.nlh.nlmsg_flags = NLM_F_REQUEST;
    msg.nlh.nlmsg_seq = ++diag_seq;
    msg.req.sdiag_family = static_cast<__u8>(self.family);
    msg.req.sdiag_protocol = static_cast<__u8>(protocol);
    msg.req.idiag_states = ~0u;
    inet_diag_sockid& id = msg.req.id;
    if (protocol == IPPROTO_TCP) {
        id.idiag_sport = self.port;
        id.idiag_dport = other.port;
        std::memcpy(id.idiag_src, self.addr, sizeof(id.idiag_src));
        std::memcpy(id.idiag_dst, other.addr, sizeof(id.idiag_dst));
    } else {
        // The datagram tables are searched as for a datagram arriving: from
        // the other end (source) to the socket's own (destination).
        id.idiag_sport = other.port;
        id.idiag_dport = self.port;
        std::memcpy(id.idiag_src, other.addr, sizeof(id.idiag_src));
        std::memcpy(id.idiag_dst, self.addr, sizeof(id.idiag_dst));
    }
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, &msg, sizeof(msg), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) !=
        static_cast<ssize_t>(sizeof(msg)))
        return Found::FAILED;
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A late answer would be taken for the next request's: start
            // afresh with a new socket.
            close(fd);
            diag_fd = -1;
            return Found::FAILED;
        }
        int left = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_seq != msg.nlh.nlmsg_seq) continue; // an answer to an earlier request
            if (h->nlmsg_type == NLMSG_ERROR) {
                auto* err = static_cast<nlmsgerr*>(NLMSG_DATA(h));
                return err->error == -ENOENT ? Found::NONE : Found::FAILED;
            }
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return Found::FAILED;
            std::memcpy(out, NLMSG_DATA(h), sizeof(*out));
            return Found::SOCKET;
        }
    }
}

// The states of a connection that a process may still hold open.
bool open_state(int state) {
    switch (state) {
    case TCP_ESTABLISHED:
    case TCP_FIN_WAIT1:
    case TCP_FIN_WAIT2:
    case TCP_CLOSE_WAIT:
    case TCP_LAST_ACK:
    case TCP_CLOSING:
        return true;
    default:
        return false;
    }
}

bool own_end(int fd, bool peer, End* e) {
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                  : getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    return rc == 0 && end_of(reinterpret_cast<sockaddr*>(&ss), e);
}

PeerAccount local_unknown() {
    return PeerAccount{PeerKind::LOCAL_UNKNOWN, static_cast<uid_t>(-1)};
}

// What is left when the kernel has no socket for the caller: from this host
// it is a caller whose account cannot be told, otherwise another host.
PeerAccount not_found(const sockaddr* from) {
    return peer_is_own_address(from) ? local_unknown() : PeerAccount{};
}

sockaddr_storage as_sockaddr(const End& e) {
    sockaddr_storage ss{};
    if (e.family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&ss);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = e.addr[0];
        in->sin_port = e.port;
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
        in6->sin6_family = AF_INET6;
        std::memcpy(&in6->sin6_addr, e.addr, 16);
        in6->sin6_port = e.port;
    }
    return ss;
}

} // namespace

bool peer_is_loopback(const sockaddr* sa) {
    End e;
    if (!end_of(sa, &e)) return false;
    if (e.family == AF_INET) return (ntohl(e.addr[0]) >> 24) == 127;
    in6_addr a{};
    std::memcpy(&a, e.addr, 16);
    return IN6_IS_ADDR_LOOPBACK(&a);
}

bool peer_is_own_address(const sockaddr* sa) {
    if (peer_is_loopback(sa)) return true;
    End want;
    if (!end_of(sa, &want)) return false;
    ifaddrs* list = nullptr;
    // Unknown: count it as this host's, so that no trust follows from it.
    if (getifaddrs(&list) != 0) return true;
    bool own = false;
    for (ifaddrs* i = list; i != nullptr && !own; i = i->ifa_next) {
        End have;
        if (i->ifa_addr == nullptr || !end_of(i->ifa_addr, &have)) continue;
        own = have.family == want.family && same_addr(have, want.addr);
    }
    freeifaddrs(list);
    return own;
}

PeerAccount peer_account_stream(int fd) {
    End self, other;
    if (!own_end(fd, true, &other) || !own_end(fd, false, &self)) return PeerAccount{};
    sockaddr_storage from = as_sockaddr(other);
    const sockaddr* from_sa = reinterpret_cast<const sockaddr*>(&from);
    if (other.family != self.family) return not_found(from_sa);
    inet_diag_msg found{};
    // The caller's socket: its own end is our other end, and the reverse.
    Found f = diag_lookup(IPPROTO_TCP, other, self, &found);
    if (f == Found::FAILED) return peer_is_loopback(from_sa) ? local_unknown() : not_found(from_sa);
    if (f == Found::NONE) return not_found(from_sa);
    // Without a connection of that pair the kernel names a listening socket
    // of the port, if any: that is no answer.
    bool exact = found.id.idiag_sport == other.port && found.id.idiag_dport == self.port &&
                 same_addr(other, found.id.idiag_src) && same_addr(self, found.id.idiag_dst);
    if (!exact) return not_found(from_sa);
    // A closed socket waiting out its close has no owner in the tables, nor
    // an open file (inode 0).
    if (!open_state(found.idiag_state) || found.idiag_inode == 0) return local_unknown();
    return PeerAccount{PeerKind::LOCAL, static_cast<uid_t>(found.idiag_uid)};
}

PeerAccount peer_account_datagram(int fd, const sockaddr* from) {
    End sender;
    if (!end_of(from, &sender)) return PeerAccount{};
    // Another host's datagram could match a socket here bound to every
    // address on the same port: only a datagram from one of this host's
    // addresses is looked up.
    if (!peer_is_own_address(from)) return PeerAccount{};
    End self;
    if (!own_end(fd, false, &self) || self.family != sender.family) return local_unknown();
    // A socket bound to every address: the datagram was most likely sent to
    // the address it came from (a sender bound to a connection elsewhere is
    // not found, and so not trusted).
    if (end_any(self)) std::memcpy(self.addr, sender.addr, sizeof(self.addr));
    inet_diag_msg found{};
    if (diag_lookup(IPPROTO_UDP, sender, self, &found) != Found::SOCKET || found.idiag_inode == 0)
        return local_unknown();
    PeerAccount answer{PeerKind::LOCAL, static_cast<uid_t>(found.idiag_uid)};
    End bound;
    bound.family = sender.family;
    std::memcpy(bound.addr, found.id.idiag_src, sizeof(bound.addr));
    if (!end_any(bound)) {
        // Bound to the address itself: a socket bound to every address may
        // share the port and be the real sender.  The kernel names the more
        // specific one first; the other one is asked for by itself.
        End any = sender;
        std::memset(any.addr, 0, sizeof(any.addr));
        inet_diag_msg other{};
        Found f = diag_lookup(IPPROTO_UDP, any, self, &other);
        if (f == Found::FAILED) return local_unknown();
        if (f == Found::SOCKET && other.idiag_uid != found.idiag_uid) return local_unknown();
    }
    return answer;
}

namespace {

// The name and primary group of an account.
bool account_of(uid_t uid, std::string* name, gid_t* gid) {
    std::vector<char> buffer(1024);
    for (;;) {
        passwd pw{};
        passwd* got = nullptr;
        int rc = getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &got);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (rc != 0 || got == nullptr) return false;
        *name = pw.pw_name;
        *gid = pw.pw_gid;
        return true;
    }
}

bool member_of(const char* group, uid_t uid) {
    std::string name;
    gid_t primary = 0;
    if (!account_of(uid, &name, &primary)) return false;
    std::vector<char> buffer(4096);
    for (;;) {
        struct group gr {};
        struct group* got = nullptr;
        int rc = getgrnam_r(group, &gr, buffer.data(), buffer.size(), &got);
        if (rc == ERANGE && buffer.size() < (1u << 24)) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (rc != 0 || got == nullptr) return false;
        if (gr.gr_gid == primary) return true;
        for (char** m = gr.gr_mem; m != nullptr && *m != nullptr; ++m)
            if (name == *m) return true;
        return false;
    }
}

} // namespace

bool peer_account_trusted(uid_t uid) {
    if (uid == static_cast<uid_t>(-1)) return false;
    if (uid == 0 || uid == geteuid()) return true;
    const char* root = std::getenv("FAXROOT");
    struct stat st {};
    if (root != nullptr && *root != '\0' && stat(root, &st) == 0 && st.st_uid == uid) return true;
    const char* group = std::getenv("QX_ADMIN_GROUP");
    return group != nullptr && *group != '\0' && member_of(group, uid);
}

void peer_account_name(uid_t uid, char* text, size_t size) {
    std::string name;
    gid_t gid = 0;
    if (account_of(uid, &name, &gid))
        std::snprintf(text, size, "%s", name.c_str());
    else
        std::snprintf(text, size, "#%lu", static_cast<unsigned long>(uid));
}
