// The shared alpha client of the mail side and its calling pattern, the
// omega client, and the names of network types and transmission states.
#include "gwlib/utils.h"

#include <ctime>

#include "base/rpcsettings.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/trace.h"

cs AlphaLock;

namespace {

CLIENT* alpha_clnt_var = nullptr;
int errcount = 0;   // the current back-off in seconds
time_t nexttry = 0; // no new client before this time

} // namespace

utNt_t Status2Net(long status) {
    if (status & 0x400) return NT_SMS;
    if (status & 0x200) return NT_VIDEO;
    if (status & 0x100) return NT_VOICE;
    if (status & 0x80) return NT_TELEX;
    return NT_FAX;
}

const char* Net2Str(int net) {
    switch (net) {
    case NT_TELEX:
        return "telex";
    case NT_VOICE:
        return "voice";
    case NT_VIDEO:
        return "video";
    case NT_SMS:
        return "sms";
    default:
        return "fax";
    }
}

const char* Errstat2Str(int errstat) {
    static const char* const names[] = {
        "idle",      "busy line",      "transmission", "too many retries",
        "canceled",  "done",           "no line",      "transmission error",
        "no answer", "driver timeout", "device error", "unknown"};
    if (errstat >= 0 && errstat <= 11) return names[errstat];
    if (errstat >= 12 && errstat <= 17) return "in process by lcr";
    return "unknown";
}

CLIENT* OpenAlpha(const char* host) {
    return qx_clnt_create(host, ALPHA_PROG_BASE, 1);
}

void myclnt_destroy(CLIENT* clnt) {
    if (clnt) qx_clnt_destroy(clnt);
}

const char* myclnt_sperror(CLIENT* clnt, const char* text) {
    return clnt_sperror(clnt, text);
}

const char* myclnt_spcreateerror(const char* text) {
    return clnt_spcreateerror(text);
}

CLIENT* a_clnt(int force) {
    if (force) {
        TRACE(2, "force reconnect, clnt %s\n", alpha_clnt_var ? "exists" : "is null");
        a_clnt_destroy();
    }
    if (alpha_clnt_var) return alpha_clnt_var;
    time_t now = time(nullptr);
    if (now < nexttry) return nullptr;
    CLIENT* c = OpenAlpha(conf.AlphaHost);
    if (!c) {
        TRACE(0, "alpha at %s unavailable\n", conf.AlphaHost);
        errcount = errcount + 60 < 900 ? errcount + 60 : 900;
        nexttry = now + errcount;
        return nullptr;
    }
    alpha_clnt_var = c;
    errcount = 0;
    nexttry = 0;
    return c;
}

void a_clnt_destroy() {
    if (alpha_clnt_var) myclnt_destroy(alpha_clnt_var);
    alpha_clnt_var = nullptr;
}

uint32_t AlphaCall(const char* procedure, const std::function<bool(CLIENT*)>& call) {
    csLock lock(AlphaLock);
    CLIENT* c = a_clnt(0);
    if (c && call(c)) return 0;
    c = a_clnt(1);
    if (c && call(c)) return 0;
    if (c)
        TRACE(0, "%s\n", myclnt_sperror(c, procedure));
    else
        TRACE(0, "%s : alpha unavailable\n", procedure);
    return GW_NETERROR;
}
