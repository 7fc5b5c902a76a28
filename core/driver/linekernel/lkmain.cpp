#include "lkmain.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "base/rpcsettings.h"
#include "lktrace.h"
#include "qxtrace.h"
#include "session.h"

namespace {

constexpr uint16_t GD = QXTRACE_GENERAL;

// The console events of this platform: SIGINT for Ctrl-C, SIGQUIT for
// Ctrl-Break, SIGHUP for the closed window are traced and otherwise
// ignored; SIGTERM (the supervisor's stop) ends the line in order.  They
// are taken by one thread with sigwait, so the trace is never written from
// inside a signal handler.
sigset_t console_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGTERM})
        sigaddset(&set, s);
    return set;
}

void* console_thread(void*) {
    sigset_t set = console_signals();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        switch (sig) {
        case SIGINT:
            LKTRACE(2, GD, "Ctrl-C event\n\n");
            break;
        case SIGQUIT:
            LKTRACE(2, GD, "Ctrl-Break event\n\n");
            break;
        case SIGHUP:
            LKTRACE(2, GD, "Ctrl-Close event\n\n");
            break;
        case SIGTERM:
            LKTRACE(2, GD, "Ctrl-Shutdown event\n\n");
            g_stop_flag = 1;
            g_exit_flag = 1;
            break;
        default:
            LKTRACE(2, GD, "unknown event %d\n", sig);
        }
    }
    return nullptr;
}

void install_console_handler() {
    // Blocked before any other thread exists, so that every thread made
    // later (the driver's too) leaves these signals to the console thread.
    sigset_t set = console_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    pthread_t t;
    if (pthread_create(&t, nullptr, console_thread, nullptr) == 0) pthread_detach(t);
}

} // namespace

uint32_t RunLinekernel() {
    install_console_handler();
    rpc_init();
    if (uint32_t rc = InitGenlib()) {
        char text[2048];
        std::fprintf(stderr, "initializing genlib: %s\n", ErrorText(rc, text, sizeof(text)));
        std::fflush(stderr);
        return QXERR_FAILED; // the caller ends with exit code 1
    }
    LKTRACE(0, GD, "%s\n", "BUILD: 5.6.0.0; DATE: 2009-10-13 15:52:17");
    uint32_t result = 0;
    {
        LKSCOPE("main", GD, &result);
        for (;;) {
            Session* session = new (std::nothrow) Session;
            if (session == nullptr) {
                result = QXSysError(ENOMEM);
                LKTRACE(0, GD, "new Session() failed: %s\n", LKErr(result).str());
                break;
            }
            uint32_t rc = session->Create();
            if (rc != 0) {
                result = rc;
                LKTRACE(0, GD, "Create() failed: %s\n", LKErr(rc).str());
            } else {
                session->Run();
            }
            delete session;
            // A stop asked for while a panic restarts the line still ends it.
            if (!g_restart_flag || g_stop_flag) break;
            g_exit_flag = 0;
            g_restart_flag = 0;
        }
        rpc_exit();
        g_exit_flag = 1;
    }
    if (result != 0) LKTRACE(0, GD, "exit code %lx\n", static_cast<unsigned long>(result));
    ExitTR();
    return result;
}
