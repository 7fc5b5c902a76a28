// The SMTP listener: at most SG_NRSES sessions, clients of SG_DMALLOW.
#include "dm_smtp.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/trace.h"

cs csSmtp;
unsigned nSmtpLastBox = 0;
AllowList SmtpAllow;
static Listener SmtpListener;

static void SmtpReceiveThread(int sock, const sockaddr_storage& peer) {
    auto* session = new CSmtpRec(sock, peer);
    if (session->Init() == 0) session->Run();
    delete session;
}

uint32_t StartSmtpDaemon() {
    std::string bad;
    if (!SmtpAllow.Parse(conf.SG_DMALLOW, &bad)) {
        TRACE(0, "SG_DMALLOW: not an address or network: %s\n", bad.c_str());
        return GW_FAILED;
    }
    {
        csLock lock(csSmtp);
        nSmtpLastBox = 0;
    }
    return SmtpListener.Start(conf.SG_DMSPA, conf.SG_DMSPP, SmtpReceiveThread, [] {
        return SmtpListener.Running() >= static_cast<unsigned>(conf.SG_NRSES > 0 ? conf.SG_NRSES : 1);
    });
}

void StopSmtpDaemon() {
    SmtpListener.Stop();
}
