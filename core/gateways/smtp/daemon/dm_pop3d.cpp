// The POP3 listener: one session per gateway mailbox and a few more.
#include <unistd.h>

#include "dm_pop3.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/trace.h"

cs csPop3;
std::vector<int> lpbMboxLock;
ClientTable Pop3Clients;
static Listener Pop3Listener;

static void Pop3SessionThread(int sock, const sockaddr_storage& peer, uint64_t id) {
    auto* session = new CPop3Session(sock, peer, id);
    if (session->Init() == 0) session->Run();
    delete session;
}

uint32_t StartPop3Daemon() {
    {
        csLock lock(csPop3);
        lpbMboxLock.assign(conf.SG_NRMBX > 0 ? conf.SG_NRMBX : 0, 0);
    }
    // The gateways need one session per mailbox; more than that and the
    // SMTP session limit besides are refused.
    ClientLimits limits;
    limits.total = static_cast<unsigned>(conf.SG_NRMBX + (conf.SG_NRSES > 0 ? conf.SG_NRSES : 1));
    limits.perAddress = limits.total;
    return Pop3Listener.Start(
        conf.SG_DMP3A, conf.SG_DMP3P,
        {&Pop3Clients, limits, [](const char*) { return "-ERR too many sessions, try later\r\n"; }},
        Pop3SessionThread);
}

void StopPop3Daemon() {
    Pop3Listener.Stop();
}
