// setup: without arguments the text dialogs in a terminal ask what to
// install; "setup -answers FILE" installs or updates as the answer file says;
// "setup <digit>remove ROOT" removes the installation in ROOT (the digit
// selects the texts: 0 german, 1 english, 2 french).
#include <signal.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup.h"

int main(int argc, char** argv) {
    // A server that ends while setup talks to it is an answer, not the
    // end of setup.
    signal(SIGPIPE, SIG_IGN);
    if (argc >= 2 && std::isdigit(static_cast<unsigned char>(argv[1][0])) &&
        strcasecmp(argv[1] + 1, "remove") == 0) {
        const char* root = argc >= 3 ? argv[2] : std::getenv("FAXROOT");
        bool yes = argc >= 4 && std::strcmp(argv[3], "-yes") == 0;
        return setup::Remove(argv[1][0] - '0', root != nullptr ? root : "", yes);
    }
    if (argc == 1) return setup::Wizard();
    if (argc == 3 && std::strcmp(argv[1], "-answers") == 0) {
        setup::Answers a;
        if (!setup::LoadAnswers(argv[2], &a)) return 1;
        return setup::Install(a);
    }
    std::fprintf(stderr,
                 "usage: %s\n"
                 "       %s -answers FILE\n"
                 "       %s <digit>remove ROOT [-yes]\n",
                 argv[0], argv[0], argv[0]);
    return 1;
}
