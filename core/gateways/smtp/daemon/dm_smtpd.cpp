// The SMTP listener: at most SG_NRSES sessions, half of them for one
// client address, clients of SG_DMALLOW.
#include "dm_smtp.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/trace.h"

cs csSmtp;
unsigned nSmtpLastBox = 0;
AllowList SmtpAllow;
ClientTable SmtpClients;
static Listener SmtpListener;

static void SmtpReceiveThread(int sock, const sockaddr_storage& peer, uint64_t id) {
    auto* session = new CSmtpRec(sock, peer, id);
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
    // One address holds at most half of the sessions: the slow clients of
    // one host leave the other half to everybody else.  A client beyond a
    // limit hears 421 at once and tries again later, as mail hosts do.
    ClientLimits limits;
    limits.total = static_cast<unsigned>(conf.SG_NRSES > 0 ? conf.SG_NRSES : 1);
    limits.perAddress = (limits.total + 1) / 2;
    return SmtpListener.Start(conf.SG_DMSPA, conf.SG_DMSPP,
                              {&SmtpClients, limits,
                               [](const char* why) {
                                   return std::string("421 4.3.2 ") + conf.SG_MYDOM + " " + why +
                                          ", try again later\r\n";
                               }},
                              SmtpReceiveThread);
}

void StopSmtpDaemon() {
    SmtpListener.Stop();
}
