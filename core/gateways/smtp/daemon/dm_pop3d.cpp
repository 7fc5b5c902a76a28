// The POP3 listener: one session per gateway mailbox and a few more, for
// this host and the clients of SG_DMALLOW.
#include <sys/socket.h>
#include <unistd.h>

#include "dm_pop3.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/trace.h"

cs csPop3;
std::vector<int> lpbMboxLock;
ClientTable Pop3Clients;
AllowList Pop3Allow;
static Listener Pop3Listener;

static void Pop3SessionThread(int sock, const sockaddr_storage& peer, uint64_t id) {
    if (!Pop3Allow.Allows(peer)) {
        TRACE(0, "pop3: %s refused by SG_DMALLOW\n", PeerText(peer).c_str());
        std::string no = std::string("-ERR ") + conf.SG_MYDOM + " no service for your address\r\n";
        (void)!send(sock, no.data(), no.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        return;
    }
    auto* session = new CPop3Session(sock, peer, id);
    if (session->Init() == 0) session->Run();
    delete session;
}

uint32_t StartPop3Daemon() {
    std::string bad;
    if (!Pop3Allow.Parse(conf.SG_DMALLOW, &bad)) {
        TRACE(0, "SG_DMALLOW: not an address or network: %s\n", bad.c_str());
        return GW_FAILED;
    }
    // The gateways of this host log in from one of its own addresses.
    if (uint32_t rc = Pop3Allow.AddOwnAddresses()) {
        TRACE(0, "getifaddrs() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    {
        csLock lock(csPop3);
        lpbMboxLock.assign(conf.SG_NRMBX > 0 ? conf.SG_NRMBX : 0, 0);
    }
    // One session per mailbox for the gateways and SG_NRSES more.  A
    // session that has not logged in yields its place to a new client,
    // the oldest first, and one address keeps at most a session per
    // mailbox and two more of those: idle connections never keep a
    // gateway out, even from the gateway's own address, while the logged
    // in sessions (one per mailbox at most) are never cut.
    ClientLimits limits;
    unsigned boxes = static_cast<unsigned>(conf.SG_NRMBX > 0 ? conf.SG_NRMBX : 0);
    limits.total = boxes + static_cast<unsigned>(conf.SG_NRSES > 0 ? conf.SG_NRSES : 1);
    limits.perAddress = boxes + 2;
    limits.yield = true;
    return Pop3Listener.Start(
        conf.SG_DMP3A, conf.SG_DMP3P,
        {&Pop3Clients, limits, [](const char*) { return "-ERR too many sessions, try later\r\n"; }},
        Pop3SessionThread);
}

void StopPop3Daemon() {
    Pop3Listener.Stop();
}
