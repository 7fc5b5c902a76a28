// The account behind a caller on this host, as the kernel's socket tables
// tell it: over loopback TCP and UDP, from another account, and after the
// caller has closed its socket.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "stdenv/srvpeer.h"

namespace {

constexpr uid_t NOBODY = 65534;

sockaddr_in loopback(uint16_t port = 0) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

uint16_t port_of(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

int bound(int type, in_addr_t address) {
    int fd = socket(AF_INET, type, 0);
    sockaddr_in a = loopback();
    a.sin_addr.s_addr = address;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    if (type == SOCK_STREAM) listen(fd, 8);
    return fd;
}

struct Datagram {
    sockaddr_storage from{};
    bool got = false;
};

Datagram receive(int fd) {
    Datagram d;
    char byte;
    socklen_t len = sizeof(d.from);
    d.got = recvfrom(fd, &byte, 1, 0, reinterpret_cast<sockaddr*>(&d.from), &len) == 1;
    return d;
}

// A child under nobody's ids that runs `body` (which makes and uses its
// socket, answering false on failure) and holds the socket open until
// released, so that the kernel still knows its owner when asked.
struct Nobody {
    pid_t pid = -1;
    int ready[2] = {-1, -1}, done[2] = {-1, -1};

    template <class F> bool start(F body) {
        if (pipe(ready) != 0 || pipe(done) != 0) return false;
        pid = fork();
        if (pid == 0) {
            if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0 || !body()) _exit(99);
            char b = 1;
            (void)!write(ready[1], &b, 1);
            (void)!read(done[0], &b, 1);
            _exit(0);
        }
        close(ready[1]);
        char b;
        return read(ready[0], &b, 1) == 1;
    }
    ~Nobody() {
        if (pid <= 0) return;
        (void)!write(done[1], "x", 1);
        waitpid(pid, nullptr, 0);
        for (int fd : {ready[0], done[0], done[1]})
            close(fd);
    }
};

} // namespace

TEST(PeerAccount, LoopbackConnectionsByOwnerOpenOrClosed) {
    int server = bound(SOCK_STREAM, htonl(INADDR_LOOPBACK));
    sockaddr_in to = loopback(port_of(server));

    int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
    int accepted = accept(server, nullptr, nullptr);
    PeerAccount p = peer_account_stream(accepted);
    EXPECT_EQ(p.kind, PeerKind::LOCAL);
    EXPECT_EQ(p.uid, geteuid());

    // Closed before the lookup: its end waits out the close without owner.
    close(client);
    usleep(20000);
    EXPECT_EQ(peer_account_stream(accepted).kind, PeerKind::LOCAL_UNKNOWN);
    close(accepted);

    if (geteuid() != 0) GTEST_SKIP() << "[  SKIPPED ] another account needs root to make";
    // Another account's connection, held open until the lookup is done.
    Nobody other;
    ASSERT_TRUE(other.start([&] {
        int c = socket(AF_INET, SOCK_STREAM, 0);
        return connect(c, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
    }));
    accepted = accept(server, nullptr, nullptr);
    p = peer_account_stream(accepted);
    EXPECT_EQ(p.kind, PeerKind::LOCAL);
    EXPECT_EQ(p.uid, NOBODY);
    close(accepted);
    close(server);
}

TEST(PeerAccount, DatagramsBySenderAndNotOnceTheSenderHasGone) {
    for (in_addr_t address : {htonl(INADDR_ANY), htonl(INADDR_LOOPBACK)}) {
        int server = bound(SOCK_DGRAM, address);
        sockaddr_in to = loopback(port_of(server));
        int client = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_EQ(sendto(client, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 1);
        Datagram d = receive(server);
        ASSERT_TRUE(d.got);
        PeerAccount p = peer_account_datagram(server, reinterpret_cast<sockaddr*>(&d.from));
        EXPECT_EQ(p.kind, PeerKind::LOCAL);
        EXPECT_EQ(p.uid, geteuid());

        // A sender that has closed its socket is not known any more.
        ASSERT_EQ(sendto(client, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 1);
        close(client);
        d = receive(server);
        EXPECT_EQ(peer_account_datagram(server, reinterpret_cast<sockaddr*>(&d.from)).kind,
                  PeerKind::LOCAL_UNKNOWN);

        if (geteuid() == 0) {
            // Another account's datagram, its socket open until asked.
            Nobody other;
            ASSERT_TRUE(other.start([&] {
                int c = socket(AF_INET, SOCK_DGRAM, 0);
                return sendto(c, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 1;
            }));
            d = receive(server);
            p = peer_account_datagram(server, reinterpret_cast<sockaddr*>(&d.from));
            EXPECT_EQ(p.kind, PeerKind::LOCAL);
            EXPECT_EQ(p.uid, NOBODY);
        }
        close(server);
    }
}

TEST(PeerAccount, ASenderBesideASocketOfEveryAddressIsNotTakenForIt) {
    // Two sockets share a port: one bound to the loopback address, one to
    // every address.  A datagram from the port could be either's.
    int server = bound(SOCK_DGRAM, htonl(INADDR_LOOPBACK));
    sockaddr_in to = loopback(port_of(server));
    int on = 1;
    int specific = socket(AF_INET, SOCK_DGRAM, 0);
    setsockopt(specific, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a = loopback();
    ASSERT_EQ(bind(specific, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    uint16_t port = port_of(specific);
    ASSERT_EQ(sendto(specific, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 1);
    Datagram d = receive(server);
    EXPECT_EQ(peer_account_datagram(server, reinterpret_cast<sockaddr*>(&d.from)).kind,
              PeerKind::LOCAL)
        << "alone on its port";
    if (geteuid() != 0) GTEST_SKIP() << "[  SKIPPED ] another account needs root to make";
    Nobody other;
    ASSERT_TRUE(other.start([&] {
        int c = socket(AF_INET, SOCK_DGRAM, 0);
        int yes = 1;
        setsockopt(c, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(port);
        return bind(c, reinterpret_cast<sockaddr*>(&any), sizeof(any)) == 0 &&
               sendto(c, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 1;
    }));
    d = receive(server);
    EXPECT_EQ(peer_account_datagram(server, reinterpret_cast<sockaddr*>(&d.from)).kind,
              PeerKind::LOCAL_UNKNOWN);
    close(specific);
    close(server);
}

TEST(PeerAccount, TrustedAccountsAndTheAdminGroup) {
    unsetenv("QX_ADMIN_GROUP");
    EXPECT_TRUE(peer_account_trusted(0));
    EXPECT_TRUE(peer_account_trusted(geteuid()));
    EXPECT_FALSE(peer_account_trusted(static_cast<uid_t>(-1)));
    if (geteuid() == NOBODY) GTEST_SKIP() << "[  SKIPPED ] runs as nobody itself";
    EXPECT_FALSE(peer_account_trusted(NOBODY));
    // nobody's primary group, by the name the system gives it.
    setenv("QX_ADMIN_GROUP", "nogroup", 1);
    EXPECT_TRUE(peer_account_trusted(NOBODY));
    setenv("QX_ADMIN_GROUP", "no-such-group-here", 1);
    EXPECT_FALSE(peer_account_trusted(NOBODY));
    unsetenv("QX_ADMIN_GROUP");
    char name[64];
    peer_account_name(NOBODY, name, sizeof(name));
    EXPECT_STREQ(name, "nobody");
    peer_account_name(4123456, name, sizeof(name));
    EXPECT_STREQ(name, "#4123456");
}
