// alpha: the document and job server.
#include <csignal>

#include "frame.h"

int main(int argc, char** argv) {
    // Past a file-size limit a write fails, and the procedure says so,
    // instead of ending the server.
    std::signal(SIGXFSZ, SIG_IGN);
    return alpha::alpha_main(argc, argv);
}
