// sap_inbound: takes documents from SAP as a registered RFC server program
// and makes send jobs of them.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "gwtools.h"
#include "proto/initapp.h"
#include "proto/logclient.h"
#include "rfccall.h"
#include "server.h"

int main(int argc, char** argv) {
    std::string dest;
    bool verbose = false;
    FILE* answers = nullptr;
    for (int c; (c = getopt(argc, argv, "D:i:o:vh?")) != -1;) {
        switch (c) {
        case 'D':
            dest = std::string(optarg).substr(0, 30);
            for (char& ch : dest)
                ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
            break;
        case 'v':
            verbose = true;
            break;
        case 'h':
            s_version();
            return 1;
        case 'i': // the server asks nothing
        case 'o':
            if (!open_io_option(c, optarg, &answers)) return 1;
            break;
        default:
            printf("usage: sap_inbound -D DEST [-v] [-h]\n"
                   "  -D DEST  registers with the server section DEST of saprfc.ini\n"
                   "           (TYPE R, PROGID, GWHOST, GWSERV) and takes documents\n"
                   "  -v       a banner at each registration\n"
                   "  -h       version\n"
                   "  SAPconnect/Quorix Server Program \n  End Of Program \n\n");
            return 0;
        }
    }
    InitApp(IAR_ALPHACLNT | IAR_USERNAME, IA_EXIT | IA_REPORT, 10);
    gw_set_a_clnt(iaAlphaClnt());
    int rc = server_main(argv, dest.c_str(), verbose);
    if (answers) fclose(answers);
    if (gw_protocol) fclose(gw_protocol);
    return rc;
}
