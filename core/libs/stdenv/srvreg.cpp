#include "stdenv/srvreg.h"

#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <rpc/svc_dg.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/rpcsettings.h"

namespace {

[[noreturn]] void fail(const char* step, ServerExit server_exit) {
    std::perror(step);
    if (server_exit != nullptr) server_exit(1);
    std::exit(1);
}

int bound_socket(int type, int port, ServerExit server_exit) {
    int sock = socket(AF_INET, type, 0);
    if (sock < 0) fail("socket", server_exit);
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
    if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0) fail("bind", server_exit);
    // The runtime listens only on sockets it made itself.
    if (type == SOCK_STREAM && listen(sock, SOMAXCONN) < 0) fail("listen", server_exit);
    return sock;
}

} // namespace

int RegisterServer(unsigned long prognum, unsigned long version, int port_offset,
                   ServerDispatch dispatch, ServerExit server_exit) {
    rpc_init();
    long base = rpc_fixed_port_base();
    if (base < 0) return 0;
    int port = static_cast<int>(base + port_offset);
    std::fprintf(stderr, "Port = %d\n", port);

    int tcp_sock = bound_socket(SOCK_STREAM, port, server_exit);
    int udp_sock = bound_socket(SOCK_DGRAM, port, server_exit);
    lockXPRT();
    SVCXPRT* tcp = svctcp_create(tcp_sock, 0, 0);
    if (tcp == nullptr) fail("svctcp_create", server_exit);
    SVCXPRT* udp = svcudp_create(udp_sock);
    if (udp == nullptr) fail("svcudp_create", server_exit);
    // Protocol 0: the dispatcher only; the port mapper is told below, once
    // both transports are sure to serve.
    if (!svc_register(tcp, prognum, version, dispatch, 0)) fail("svc_register", server_exit);
    if (!svc_register(udp, prognum, version, dispatch, 0)) fail("svc_register", server_exit);
    unlockXPRT();

    pmap_unset(prognum, version);
    bool tcp_mapped = pmap_set(prognum, version, IPPROTO_TCP, port);
    bool udp_mapped = pmap_set(prognum, version, IPPROTO_UDP, port);
    if (!tcp_mapped || !udp_mapped)
        std::fprintf(stderr, "no port mapper entry for program %lu: serving on port %d only\n",
                     prognum, port);
    return 1;
}

bool_t xdr_empty(XDR*, void*) {
    return TRUE;
}

bool_t adis_svc_sendreply(SVCXPRT* transp, xdrproc_t xdr_result, void* result) {
    return svc_sendreply(transp, xdr_result, static_cast<caddr_t>(result));
}

bool server_already_serving(unsigned long prognum, unsigned long version) {
    for (int proto : {IPPROTO_TCP, IPPROTO_UDP}) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        u_short port = pmap_getport(&addr, prognum, version, static_cast<u_int>(proto));
        if (port == 0) continue;
        addr.sin_port = htons(port);
        int sock = RPC_ANYSOCK;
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

namespace {
// Length of the datagram waiting on each socket, -1 for stream sockets and
// sockets not seen ready.
ssize_t datagram_length[FD_SETSIZE];
bool datagram_lengths_cleared = false;
} // namespace

void srv_note_datagrams(const fd_set* ready, int maxfd) {
    if (!datagram_lengths_cleared) {
        for (auto& n : datagram_length)
            n = -1;
        datagram_lengths_cleared = true;
    }
    for (int fd = 0; fd <= maxfd && fd < FD_SETSIZE; ++fd) {
        datagram_length[fd] = -1;
        if (!FD_ISSET(fd, ready)) continue;
        int type = 0;
        socklen_t len = sizeof(type);
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_DGRAM) continue;
        datagram_length[fd] = recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    }
}

bool srv_arguments_complete(SVCXPRT* transp) {
    int fd = transp->xp_fd;
    if (!datagram_lengths_cleared || fd < 0 || fd >= FD_SETSIZE || datagram_length[fd] < 0)
        return true;
    auto* data = static_cast<svc_dg_data*>(transp->xp_p2);
    return static_cast<ssize_t>(XDR_GETPOS(&data->su_xdrs)) <= datagram_length[fd];
}

int check_logging() {
    return access("logging.on", F_OK) == 0 ? 1 : 0;
}

int srvLogCheckLogging() {
    if (check_logging()) return 1;
    const char* value = std::getenv("QUORIXLOG");
    if (value == nullptr) return 0;
    char word[5] = {};
    for (int i = 0; i < 4 && value[i] != '\0'; ++i)
        word[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(value[i])));
    return std::strcmp(word, "ON") == 0 || std::strcmp(word, "EIN") == 0 ? 1 : 0;
}

void write_logging(int flag) {
    if (flag) {
        int fd = open("logging.on", O_WRONLY | O_CREAT, S_IRUSR | S_IWUSR);
        if (fd >= 0) close(fd);
    } else {
        unlink("logging.on");
    }
}
