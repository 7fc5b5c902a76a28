#include "g_common.h"

#include <cstdlib>

#include "base/rpcsettings.h"

CLIENT* gamma_client() {
    CLIENT* clnt = qx_clnt_create(gammahost(), GAMMA_PROG_BASE, 1);
    if (clnt == nullptr) {
        clnt_pcreateerror(gammahost());
        std::exit(17);
    }
    return clnt;
}
