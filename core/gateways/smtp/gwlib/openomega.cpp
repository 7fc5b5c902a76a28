// The omega client of the mail side, in a file of its own: a program that
// links alpha's server library as well takes that library's identical one.
#include "base/rpcsettings.h"
#include "gwlib/utils.h"

CLIENT* OpenOmega(const char* host) {
    return qx_clnt_create(host, OMEGA_PROG_BASE, 1);
}
