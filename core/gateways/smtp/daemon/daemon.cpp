// The mail receiver: reads the configuration, makes its directories, runs
// the SMTP receiver and the POP3 server until it is stopped, and starts
// again after network trouble.
#include "daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/resolver.h"
#include "gwlib/trace.h"
#include "gwlib/utils.h"
#include "base/rpcsettings.h"

volatile sig_atomic_t bQuit = 0;
static int bRestart = 0;
static const int RestartDelay = 120;
// Set with bQuit: the main thread's waits end on it, whichever thread took
// the signal.
static int quit_event = -1;

// Runs in the signal handler: only what is safe there (no trace, which
// locks and formats); the main thread traces the shutdown.
void SigHandler() {
    if (bQuit) {
        static const char hard[] = "Hard exit!\n";
        (void)!write(STDERR_FILENO, hard, sizeof hard - 1);
        _exit(1);
    }
    bQuit = 1;
    int saved = errno; // the interrupted thread's
    uint64_t one = 1;
    (void)!write(quit_event, &one, sizeof one);
    errno = saved;
}

// Waits up to ms (-1: for ever) or until a stop is asked for.
static void WaitForQuit(int ms) {
    pollfd p{quit_event, POLLIN, 0};
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int left = ms;
    // A signal that is no stop ends no wait early and makes none longer.
    while (!bQuit && poll(&p, 1, left) < 0 && errno == EINTR) {
        if (ms < 0) continue;
        auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (rest.count() <= 0) break;
        left = static_cast<int>(rest.count());
    }
}

std::string GwPath(const std::string& name) {
    return std::string(conf.GwDir) + "/" + name;
}

void SyncDir(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

uint32_t MakeDir(const char* name) {
    std::string path = GwPath(name);
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        uint32_t rc = SysError(errno);
        TRACE(0, "OSMkDir(%s) failed: %s\n", path.c_str(), ErrObj(rc).GetStr());
        return rc;
    }
    return 0;
}

static uint32_t InitDirectories() {
    if (uint32_t rc = MakeDir("inqueue")) return rc;
    for (int i = 0; i < conf.SG_NRMBX; i++) {
        char name[16];
        snprintf(name, sizeof name, "mbox%02d", i);
        if (uint32_t rc = MakeDir(name)) return rc;
    }
    return 0;
}

static uint32_t StartUp() {
    bRestart = 0;
    TRACE(2, "mail receiver\n");
    TRACE(2, "\ninitializing..\n");
    rpc_init();
    uint32_t rc = GetGWConfig();
    if (rc) {
        TRACE(0, "can not get configuration data: %s\n", ErrObj(rc).GetStr());
        if (rc == GW_NETERROR) bRestart = 1;
        return rc;
    }
    SetTraceLevel(conf.SG_DMDL);
    if (conf.SG_LDE) {
        if (CheckHost(conf.SG_LDH) == GW_NOTFOUND) {
            TRACE(0, "ldap server %s is unknown.\n", conf.SG_LDH);
            return GW_FAILED;
        }
    } else if (CheckHost(conf.AlphaHost) == GW_NOTFOUND) {
        TRACE(0, "quorix server %s is unknown.\n", conf.AlphaHost);
        return GW_FAILED;
    }
    if ((rc = LibCommonInit()) != 0) {
        TRACE(0, "LibCommonInit() failed: %s\n", ErrObj(rc).GetStr());
        bRestart = 1;
        return 0;
    }
    if ((rc = InitDirectories()) != 0) {
        TRACE(0, "InitDirectories() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    TRACE(2, "start smtp daemon..\n");
    if ((rc = StartSmtpDaemon()) != 0) {
        TRACE(0, "StartSmtpDaemon() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    TRACE(2, "start pop3 daemon..\n");
    if ((rc = StartPop3Daemon()) != 0) {
        TRACE(0, "StartPop3Daemon() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    TRACE(1, "ready: smtp %s:%d, pop3 %s:%d\n", conf.SG_DMSPA, conf.SG_DMSPP, conf.SG_DMP3A,
          conf.SG_DMP3P);
    WaitForQuit(-1);
    return 0;
}

int main() {
    bQuit = 0;
    SetTraceLevel(2);
    quit_event = eventfd(0, EFD_CLOEXEC);
    if (quit_event < 0) {
        TRACE(0, "eventfd() failed: %s\n", ErrObj(SysError(errno)).GetStr());
        return 1;
    }
    SetSignals();
    signal(SIGPIPE, SIG_IGN);
    uint32_t rc;
    for (;;) {
        rc = StartUp();
        TRACE(bQuit ? 0 : 2, "shutdown started..\n");
        TRACE(2, "stop smtp daemon..\n");
        StopSmtpDaemon();
        TRACE(2, "stop pop3 daemon..\n");
        StopPop3Daemon();
        LibCommonDeInit();
        rpc_exit();
        if (!bRestart || bQuit) break;
        TRACE(0, "network problems, restart in %d seconds\n", RestartDelay);
        WaitForQuit(RestartDelay * 1000);
        if (bQuit) break;
        ResetGWConfig();
    }
    return static_cast<int>(rc);
}
