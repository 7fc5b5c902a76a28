// Stand-in servers inside a test process: RPC programs served over TCP on
// loopback ports by one thread (svc_run), so that programs under test reach
// them on the servers' fixed ports.  The runtime's server side is not safe
// for two serving threads, so every program is registered first and the
// one thread started after them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace sim {

// Registers a program on a port; false when the port cannot be bound or the
// transport not made.
inline bool serve_program(int port, unsigned long prognum, unsigned long version,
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
    return true;
}

// Starts the serving thread once; programs registered later are not seen
// until a request wakes it.
inline void start_serving() {
    static bool started = false;
    if (started) return;
    started = true;
    std::thread([] { svc_run(); }).detach();
}

} // namespace sim
