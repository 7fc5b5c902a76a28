// The POP3 listener: one session per gateway mailbox and a few more.
#include <unistd.h>

#include "dm_pop3.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/trace.h"

cs csPop3;
std::vector<int> lpbMboxLock;
static Listener Pop3Listener;
static SessionCount Pop3Sessions;

// The gateways need one session per mailbox; more than that and the
// SMTP session limit besides are refused.
static unsigned Pop3Limit() {
    return static_cast<unsigned>(conf.SG_NRMBX + (conf.SG_NRSES > 0 ? conf.SG_NRSES : 1));
}

static void Pop3SessionThread(int sock, const sockaddr_storage&) {
    if (!Pop3Sessions.Enter(Pop3Limit())) {
        TRACE(0, "pop3: %u sessions, connection refused\n", Pop3Limit());
        static const char busy[] = "-ERR too many sessions, try later\r\n";
        (void)!write(sock, busy, sizeof busy - 1);
        close(sock);
        return;
    }
    auto* session = new CPop3Session(sock);
    if (session->Init() == 0) session->Run();
    delete session;
    Pop3Sessions.Leave();
}

uint32_t StartPop3Daemon() {
    {
        csLock lock(csPop3);
        lpbMboxLock.assign(conf.SG_NRMBX > 0 ? conf.SG_NRMBX : 0, 0);
    }
    return Pop3Listener.Start(conf.SG_DMP3A, conf.SG_DMP3P, Pop3SessionThread, nullptr);
}

void StopPop3Daemon() {
    Pop3Listener.Stop();
}
