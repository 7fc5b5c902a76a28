// A long-lived user of the mail-side library for the tests: runs the
// commands of its arguments in order and prints one line per command, so
// that the state the library keeps between calls (the alpha client, the
// LDAP connection and their back-offs) can be watched while libfaketime
// moves the clock.
//   init             LibCommonInit
//   d MAILBOX        ResGetUserDataFromMailbox (prints the fields, | between)
//   r LINEID         ResGetMailboxFromLineid
//   conf KEY         the text of a key as read
//   clock OFFSET     writes OFFSET (e.g. +65) into FAKETIME_TIMESTAMP_FILE
//   kill PID SIGNAL  sends the signal to a process (the test's slapd)
//   host HOST        the alpha host of the configuration
//   a                a_clnt(0): "client" or "none"
//   listen PORT      a TCP listener on 127.0.0.1:PORT (an alpha that accepts)
//   close            closes it again
//   drop             a_clnt(1)
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "base/rpcsettings.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/resolver.h"
#include "gwlib/utils.h"

namespace {

int listener = -1;

// Waits until the signalled process is stopped (T) or gone (Z or no entry),
// as the kernel shows it, instead of guessing how long that takes.
void wait_signalled(int pid) {
    for (int i = 0; i < 2000; i++) {
        std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
        std::string all;
        if (!std::getline(st, all)) return;
        size_t at = all.rfind(')');
        char state = at != std::string::npos && at + 2 < all.size() ? all[at + 2] : 'R';
        if (state == 'T' || state == 't' || state == 'Z' || state == 'X') return;
        usleep(10000);
    }
}

void listen_on(int port) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 8) != 0)
        printf("listen failed\n");
}

} // namespace

int main(int argc, char** argv) {
    rpc_init();
    setvbuf(stdout, nullptr, _IOLBF, 0);
    for (int i = 1; i < argc; i++) {
        std::string cmd = argv[i];
        // The command on the error stream too: the traces it causes follow.
        fprintf(stderr, "> %s\n", cmd.c_str());
        const char* arg = i + 1 < argc ? argv[i + 1] : "";
        if (cmd == "init") {
            printf("init %08x\n", LibCommonInit());
        } else if (cmd == "d") {
            tagRESUSERDATA u;
            uint32_t rc = ResGetUserDataFromMailbox("SMTP", arg, conf.SG_GWNRP, &u);
            if (rc)
                printf("d %08x\n", rc);
            else
                printf("d %08x %s|%s|%s|%s|%s|%s|%d|%s\n", rc, u.DisplayName, u.FaxTsi, u.FaxLineId,
                       u.FaxHeadline, u.Pincode, u.FaxCpi, u.CoverId, u.OutPrefix);
            i++;
        } else if (cmd == "r") {
            char box[256];
            uint32_t rc = ResGetMailboxFromLineid(arg, conf.SG_GWNRP, "SMTP", box, sizeof box);
            printf("r %08x%s%s\n", rc, rc ? "" : " ", rc ? "" : box);
            i++;
        } else if (cmd == "conf") {
            for (int k = 0; k < GwKeyCount; k++)
                if (GwKeys[k].text && cmd != "" && strcmp(GwKeys[k].name, arg) == 0)
                    printf("conf %s\n", reinterpret_cast<char*>(&conf) + GwKeys[k].offset);
            i++;
        } else if (cmd == "clock") {
            std::ofstream(getenv("FAKETIME_TIMESTAMP_FILE")) << arg << "\n";
            printf("clock %s\n", arg);
            i++;
        } else if (cmd == "kill") {
            kill(atoi(arg), atoi(i + 2 < argc ? argv[i + 2] : "15"));
            wait_signalled(atoi(arg));
            printf("kill\n");
            i += 2;
        } else if (cmd == "host") {
            snprintf(conf.AlphaHost, sizeof conf.AlphaHost, "%s", arg);
            i++;
        } else if (cmd == "a" || cmd == "drop") {
            csLock lock(AlphaLock);
            printf("%s %s\n", cmd.c_str(), a_clnt(cmd == "drop") ? "client" : "none");
        } else if (cmd == "listen") {
            listen_on(atoi(arg));
            i++;
        } else if (cmd == "close") {
            close(listener);
            listener = -1;
        }
    }
    return 0;
}
