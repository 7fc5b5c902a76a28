// The shell around lambda: a daemon of its own session, or with -debug a
// program in the foreground.  Either way it runs as the system service did,
// with "-start", and SIGTERM (Ctrl-C in the foreground) stops it in order:
// the system first, then the wait for the processes, then lambda itself.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "lambda.h"
#include "shell.h"

namespace {

const char* const service_display = "ZAR Azazar";
bool debug_mode = false;

void on_stop_signal(int) {
    if (debug_mode && !term_request) {
        static const char text[] = "Stopping ZAR Azazar.\n";
        ssize_t ignored = write(2, text, sizeof(text) - 1);
        (void)ignored;
    }
    term_request = 1;
}

void install_stop_handler() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no restart: the loop's wait ends at once
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // A hang-up of the terminal of -debug must not end lambda unordered.
    signal(SIGHUP, SIG_IGN);
}

void usage_lines(const char* program) {
    (void)program;
    std::printf("%s -debug <params>   to run as a console app for debugging\n", "Lambda");
    std::printf("%s                  to run as a daemon\n", "Lambda");
}

[[noreturn]] void run_as_service(char* program) {
    char start[] = "-start";
    char* argv[] = {program, start, nullptr};
    lambda_main(2, argv);
}

[[noreturn]] void become_daemon(char* program) {
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid > 0) std::exit(0);
    setsid();
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        if (null > 2) close(null);
    }
    install_stop_handler();
    run_as_service(program);
}

} // namespace

int lambda_service_main(int argc, char** argv) {
    if (argc > 1 && (argv[1][0] == '-' || argv[1][0] == '/')) {
        const char* word = argv[1] + 1;
        if (strcasecmp(word, "debug") == 0) {
            debug_mode = true;
            std::printf("Debugging %s.\n", service_display);
            std::fflush(stdout);
            install_stop_handler();
            run_as_service(argv[0]);
        }
        if (strcasecmp(word, "install") == 0 || strcasecmp(word, "remove") == 0) {
            std::fprintf(stderr,
                         "%s: this system has no service manager of its own; start lambda "
                         "without arguments (from the system's init) to run it as a daemon\n",
                         argv[0]);
            return 1;
        }
        if (std::strcmp(word, "?") == 0) {
            std::printf("%s\n\t%s\n", "Lambda", lambda_build_text());
            usage_lines(argv[0]);
            return 1;
        }
    }
    if (argc > 1) {
        usage_lines(argv[0]);
        return 1;
    }
    become_daemon(argv[0]);
}
