// Peers that misbehave on a server's TCP port: connections that send half
// a request and stop, or that never send anything.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/simproc.h"

namespace sim {

struct BadPeers {
    std::vector<int> sockets;
    ~BadPeers() { close_all(); }
    void close_all() {
        for (int s : sockets)
            close(s);
        sockets.clear();
    }
    // Opens n connections; each sends `bytes` of a request that needs more.
    bool open(int port, int n, size_t bytes) {
        rlimit r{};
        getrlimit(RLIMIT_NOFILE, &r);
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
        // A record mark announcing 64 bytes, then the start of a call.
        const unsigned char start[] = {0x80, 0, 0, 64, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2};
        for (int i = 0; i < n; ++i) {
            int s = connect_loopback(port);
            if (s < 0) return false;
            sockets.push_back(s);
            size_t k = std::min(bytes, sizeof(start));
            if (k > 0 && send(s, start, k, MSG_NOSIGNAL) != static_cast<ssize_t>(k)) return false;
        }
        return true;
    }
};

// Sockets of the port left in CLOSE-WAIT (the peer has closed, the server
// has not).
inline size_t close_wait_on(int port) {
    std::string out =
        run({"ss", "-tanH", "state", "close-wait", "sport", "= :" + std::to_string(port)}).second;
    return static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
}

} // namespace sim
