// The in-memory lists set up once omega is known, and their release.
#include <cstring>
#include <initializer_list>

#include "base/qxutil.h"
#include "datlib/dat_file.h"
#include "server.h"
#include "stdenv/dbopen.h"

namespace {

void set_emergency_user() {
    char value[81] = "", log[256] = "";
    get_config_cached("LOGOID", 1, value, log, sizeof log);
    trailspacestrip(value);
    if (!value[0]) my_strncpy(value, "quorix", (sizeof value) - 1);
    if (strcmp(value, "develop") == 0) my_strncpy(value, GetDevelopLogoId(), (sizeof value) - 1);
    my_strncpy(emergency_user, value, (sizeof emergency_user) - 1);
    writelogf("emergency user: %s", emergency_user);
}

} // namespace

void InitUtils() {
    init_boards();
    init_config_cache();
    set_emergency_user();
    for (const char* name : {"LOGOSTRING", "DB_S_DELET", "REC_CP", "SEND_CP", "MAIL_LANG",
                             "ROUTE_TIME", "ROUTINGOFF", "ROUTEFORCE", "RTO_FAX", "RTO_PAGER",
                             "RTO_TELEX", "RTO_VOICE", "LOGTIMEOUT", "ERR2BUSY"}) {
        char value[81], log[256] = "";
        get_config_cached(name, 1, value, log, sizeof log);
    }
    SetupNumberAssignment();
    InitRates();
}

void EndUtils() {
    ClearNumberAssignment();
}

int check_sendjob_available(int nettype) {
    FileDes* f = SendFd;
    if (!f) return 0;
    s_int(f, "NETTYPE", 1, nettype);
    s_Char(f, "READY", 1, 'J');
    s_int(f, "PRIO", 1, -32768);
    s_long(f, "NEXTZEIT", 1, 0);
    s_long(f, "FAXID", 1, 0);
    if (ReadGen(f, 4) != DAT_OK) return 0;
    return l_int(f, "NETTYPE", 1) == nettype && l_char(f, "READY", 1) == 'J';
}
