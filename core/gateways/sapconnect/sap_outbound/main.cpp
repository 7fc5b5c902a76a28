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
    printf("usage: sap_outbound -d DEST [-v] [-o FILE]\n"
           "  -d DEST  destination of saprfc.ini (SAP_CON_DEST names its section)\n"
           "  -v       progress lines\n"
           "  -o FILE  protocol of the RFC calls\n"
           "  -h       version\n");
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
            // The interactive logon is not offered; an answer file has no use.
            printf("error opening input file\n");
            return 1;
        case 'o':
            gw_protocol = fopen(optarg, "w");
            if (!gw_protocol) {
                printf("error opening log file\n");
                return 1;
            }
            break;
        default:
            help();
            return 0;
        }
    }
    if (dest.empty()) {
        help();
        return 1;
    }
    InitApp(IAR_ALPHACLNT | IAR_USERNAME, IA_EXIT | IA_REPORT, 10);
    gw_set_a_clnt(iaAlphaClnt());
    return client_main(dest.c_str(), verbose);
}
