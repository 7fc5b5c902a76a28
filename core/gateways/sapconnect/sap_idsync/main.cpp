// sap_idsync: rebuilds the id files SVRIDS and CLNIDS of gateway/sapconnect
// from saprfc.ini.  The new files are written aside and take the place of
// the old ones only after saprfc.ini was read whole; the old ones stay
// behind as <name>.hhmmss links.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "idfiles.h"
#include "inilines.h"

namespace {

const char kPrefix[] = "Quorix/SAPconnect";

void banner() {
    fprintf(stderr, "\n*************************************************************\n");
    fprintf(stderr, "*                                                           *\n");
    fprintf(stderr, "* %s      *\n", "         SAPconnect update program V1.1.4  14.06.00 ");
    fprintf(stderr, "*         rebuilds SVRIDS and CLNIDS from saprfc.ini        *\n");
    fprintf(stderr, "*         Version 5.6.0.0                                   *\n");
    fprintf(stderr, "*                                                           *\n");
    fprintf(stderr, "*************************************************************\n\n");
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-v") == 0) {
            banner();
            return 1;
        }
        fprintf(stderr, "\nusage:\n\t%s [-v]\n", argv[0]);
        fprintf(stderr, "Options : none\n\n");
        return 1;
    }
    saptools::load_config(argv[0]);
    char faxroot[257] = "";
    if (const char* r = getenv("FAXROOT")) snprintf(faxroot, sizeof faxroot, "%s", r);
    if (!faxroot[0]) {
        fprintf(stderr, "%s update: FAXROOT not set\n", kPrefix);
        return -1;
    }
    if (getenv("DEBUG")) fprintf(stderr, "%s update: faxroot set to %s\n", kPrefix, faxroot);
    std::string dir = std::string(faxroot) + "/gateway/sapconnect";
    return saptools::rebuild_ids(dir);
}
