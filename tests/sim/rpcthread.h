// A stand-in server inside a test process: one RPC program served over TCP
// on a loopback port by a thread of its own (svc_run), so that programs
// under test reach it on a server's fixed port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace sim {

// False when the port cannot be bound or the transport not made.
inline bool serve_in_thread(int port, unsigned long prognum, unsigned long version,
                            void (*dispatch)(struct svc_req*, SVCXPRT*)) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 16) != 0) {
        close(s);
        return false;
    }
    SVCXPRT* x = svctcp_create(s, 0, 0);
    if (x == nullptr) return false;
    // Protocol 0: served on the port only, nothing registered at the port mapper.
    svc_register(x, static_cast<rpcprog_t>(prognum), version, dispatch, 0);
    std::thread([] { svc_run(); }).detach();
    return true;
}

} // namespace sim
