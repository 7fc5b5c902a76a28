// The POP3 listener: one session per gateway mailbox and a few more.
#include <unistd.h>

#include "dm_pop3.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/trace.h"

cs csPop3;
unsigned nPop3Sessions = 0;
std::vector<int> lpbMboxLock;
static Listener Pop3Listener;

// The gateways need one session per mailbox; more than that and the
// SMTP session limit besides are refused.
static unsigned Pop3Limit() {
    return static_cast<unsigned>(conf.SG_NRMBX + (conf.SG_NRSES > 0 ? conf.SG_NRSES : 1));
}

static void Pop3SessionThread(int sock, const sockaddr_storage&) {
    {
        csLock lock(csPop3);
        if (nPop3Sessions >= Pop3Limit()) {
            TRACE(0, "pop3: %u sessions, connection refused\n", nPop3Sessions);
            static const char busy[] = "-ERR too many sessions, try later\r\n";
            (void)!write(sock, busy, sizeof busy - 1);
            close(sock);
            return;
        }
        nPop3Sessions++;
    }
    auto* session = new CPop3Session(sock);
    if (session->Init() == 0) session->Run();
    delete session;
    csLock lock(csPop3);
    nPop3Sessions--;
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
    for (;;) {
        {
            csLock lock(csPop3);
            if (nPop3Sessions == 0) break;
        }
        usleep(500 * 1000);
    }
}
