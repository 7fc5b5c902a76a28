// sap_outbound: delivers the documents received for the SAP gateway user
// to one SAP system and client.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client.h"
#include "gwtools.h"
#include "proto/initapp.h"
#include "proto/logclient.h"
#include "rfccall.h"

namespace {

void help() {
    printf("usage: sap_outbound [-d DEST] [-i FILE] [-o FILE] [-v] [-h]\n"
           "  -d DEST  logs on with the section of saprfc.ini that SAP_CON_DEST names\n"
           "  -i FILE  without -d: the answers to the logon prompts from FILE\n"
           "  -o FILE  protocol of the RFC calls\n"
           "  -v       progress lines\n"
           "  -h       version\n"
           "Without -d the logon data are asked on the console; \"?\" at a prompt\n"
           "explains it.\n");
}

} // namespace

int main(int argc, char** argv) {
    std::string dest;
    bool verbose = false;
    for (int c; (c = getopt(argc, argv, "d:i:o:vh?")) != -1;) {
        switch (c) {
        case 'd':
            dest = std::string(optarg).substr(0, 30);
            for (char& ch : dest)
                ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
            break;
        case 'v':
            verbose = true;
            break;
        case 'h':
            c_version();
            return 1;
        case 'i':
        case 'o':
            if (!open_io_option(c, optarg, &gw_answers)) return 1;
            break;
        default:
            help();
            return 0;
        }
    }
    InitApp(IAR_ALPHACLNT | IAR_USERNAME, IA_EXIT | IA_REPORT, 10);
    gw_set_a_clnt(iaAlphaClnt());
    return client_main(dest.c_str(), verbose);
}
