// The mail gateway of one instance: logs in to alpha as the gateway user
// and delivers the documents received for mail users as MIME mail through
// the mail host, until SIGTERM.
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/rpcsettings.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/resolver.h"
#include "gwlib/trace.h"
#include "gwlib/utils.h"
#include "incoming.h"
#include "outmail.h"
#include "proto/alpha.h"
#include "utils.h"

#ifndef QX_GW_BUILD
#define QX_GW_BUILD "1.0"
#endif

// The extension's verification of outgoing requests, when it has one.
void* outverify = nullptr;

namespace {

volatile sig_atomic_t bQuit = 0;
int LoginId = -1;
uint32_t Result = 0;
char MailboxName[32];
void* ExtModule = nullptr;
constexpr int kShutdownRounds = 3;

uint32_t InitExt() {
    if (!*conf.SG_GWEDLL) return 0;
    ExtModule = dlopen(conf.SG_GWEDLL, RTLD_NOW | RTLD_LOCAL);
    if (!ExtModule) {
        uint32_t rc = SysError(ENOENT);
        TRACEF(0, "can not load %s: %s\n", conf.SG_GWEDLL, dlerror());
        return rc;
    }
    outverify = dlsym(ExtModule, "outverify");
    return 0;
}

void DeInitExt() {
    if (ExtModule) dlclose(ExtModule);
    ExtModule = nullptr;
    outverify = nullptr;
}

bool alpha_up() {
    csLock lock(AlphaLock);
    return a_clnt(0) != nullptr;
}

// Whether the recipient directory can be asked: none is asked in the SAP
// form; the LDAP server (a connection open, or opened now unless the
// resolver's growing delay between attempts still runs); else alpha, which
// holds the mail users.  A pass that needs the directory waits while it is
// away, rather than each lookup failing on its own.
int CheckDirectory() {
    if (conf.SG_SAP > 0) return 1;
    if (conf.SG_LDE != 0) return ldap_connect(0);
    return alpha_up() ? 1 : 0;
}

void sleep_ms(int ms) {
    for (int i = 0; i < ms / 100 && !bQuit; i++)
        usleep(100000);
}

// The exit status of a code: 0, else 1 and its class (2 system, 3 gateway,
// 4 directory, 5 alpha) so that the caller tells failure from success.
int ExitStatus(uint32_t code) {
    if (code == 0) return 0;
    return 1 + static_cast<int>(code >> 28);
}

bool StartUp() {
    TRACEF(2, "BUILD: %s; DATE: %s %s", QX_GW_BUILD, __DATE__, __TIME__);
    TRACEF(2, "\ninitializing..\n");
    rpc_init();
    uint32_t rc = GetGWConfig();
    if (rc) {
        TRACEF(0, "can not get configuration data: %s\n", ErrObj(rc).GetStr());
        Result = rc;
        // The settings live on alpha: name a host that does not exist.
        if (*conf.AlphaHost && CheckHost(conf.AlphaHost) == GW_NOTFOUND) {
            TRACEF(0, "quorix server %s is unknown.\n", conf.AlphaHost);
            Result = GW_FAILED;
        }
        return false;
    }
    SetTraceLevel(conf.SG_GWDL);
    if (LoadPrintLib())
        TRACEF(2, "MAPI installed. Extended conversion enabled.\n");
    else
        TRACEF(2, "MAPI not installed. Extended conversion disabled.\n");
    if ((rc = InitExt())) {
        TRACE(0, "InitExt() failed: %s\n", ErrObj(rc).GetStr());
        Result = rc;
        return false;
    }
    if (CheckHost(conf.AlphaHost) == GW_NOTFOUND) {
        TRACEF(0, "quorix server %s is unknown.\n", conf.AlphaHost);
        Result = GW_FAILED;
        return false;
    }
    if (!*conf.SG_MAHOST) {
        TRACEF(0, "mail host missing!\n");
        Result = GW_FAILED;
        return false;
    }
    if (!strchr(conf.SG_MADEFU, '@')) {
        TRACEF(0, "default mail address missing or invalid!\n");
        Result = GW_FAILED;
        return false;
    }
    if (!strchr(conf.SG_MYDOM, '.')) TRACEF(1, "warning: no '.' in smtp domain name!\n");
    snprintf(MailboxName, sizeof MailboxName, "mbox%02d", conf.SG_GWI);
    if (!(alpha_up() && CheckSmtp())) {
        sleep_ms(5000);
        if (!(alpha_up() && CheckSmtp())) return false;
    }
    if ((rc = LibCommonInit())) {
        TRACE(0, "LibCommonInit() failed: %s\n", ErrObj(rc).GetStr());
        sleep_ms(5000);
        if (!CheckDirectory()) return false;
    }
    compat_o compat{};
    if ((rc = AlphaCall("a_get_compat_1", [&](CLIENT* c) {
             compat_o* r = a_get_compat_1(nullptr, c);
             if (r) compat = *r;
             return r != nullptr;
         }))) {
        Result = rc;
        return false;
    }
    GwCompat = compat.high;
    if ((rc = AlphaLogin(&LoginId))) {
        TRACE(0, "AlphaLogin() failed: %s\n", ErrObj(rc).GetStr());
        Result = rc;
        return false;
    }
    TRACEF(2, "\n\n");
    return true;
}

void Loop() {
    struct Pass {
        const char* name;
        uint32_t (*run)(int* loginid, int* idle);
        bool fromMailbox; // needs the mail receiver's POP3 server
    };
    static const Pass passes[] = {{"ProcessOutgoing", ProcessOutgoing, true},
                                  {"ProcessIncoming", ProcessIncoming, false},
                                  {"ProcessCompleted", ProcessCompleted, false}};
    while (!bQuit) {
        int idle = 1;
        // A shutdown asked for starts no further pass: each may wait on
        // alpha for its full timeout.
        for (const Pass& p : passes) {
            if (bQuit) break;
            if ((p.fromMailbox && !CheckDaemon()) || !alpha_up() || !CheckDirectory() || !CheckSmtp()) continue;
            int out = 1;
            uint32_t rc = p.run(&LoginId, &out);
            if (rc) {
                TRACE(0, "%s returned %s\n", p.name, ErrObj(rc).GetStr());
                Result = rc;
            }
            idle = idle && out;
        }
        if (!bQuit && idle) sleep_ms(1000);
    }
}

void ShutDown() {
    for (int round = 0; round < kShutdownRounds; round++) {
        TRACEF(2, "shutdown started..\n");
        LibCommonDeInit();
        if (!alpha_up()) break;
        if (LoginId != -1) {
            TRACEF(2, "a_logout..\n");
            a_logout_i in{};
            snprintf(in.userid, sizeof in.userid, "%s", conf.GwUser);
            in.loginid = LoginId;
            uint32_t rc = AlphaCall("a_logout_1", [&](CLIENT* c) { return a_logout_1(&in, c) != nullptr; });
            if (rc) {
                Result = rc;
                continue;
            }
            LoginId = -1;
        }
        break;
    }
    {
        csLock lock(AlphaLock);
        a_clnt_destroy();
    }
    FreePrintLib();
    DeInitExt();
    rpc_exit();
}

} // namespace

void SigHandler() {
    if (bQuit) {
        static const char hard[] = "Hard exit!\n";
        TRACEF(0, "%s", hard);
        _exit(1);
    }
    TRACEF(0, "shutdown started..\n");
    bQuit = 1;
}

int main() {
    bQuit = 0;
    LoginId = -1;
    Result = 0;
    SetTraceLevel(2);
    SetSignals();
    signal(SIGPIPE, SIG_IGN);
    // Pages, bitmaps and mails are each some hundred KB: kept in the heap
    // for the next document rather than handed back to the kernel and
    // faulted in anew for every page.
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // libtirpc blocks every signal for the length of a call; this thread
    // takes the termination signals then, so that a second one ends the
    // process even while alpha keeps a call waiting.
    std::thread([] {
        for (;;)
            pause();
    }).detach();
    g_mime_init();
    if (StartUp()) Loop();
    ShutDown();
    if (Result) TRACEF(0, "exit code %08x: %s\n", Result, ErrObj(Result).GetStr());
    return ExitStatus(Result);
}
