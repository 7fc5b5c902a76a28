// Routes of the zones to other document servers, the routing delay and the
// time by which a routed job's result must be back.
#include <cstring>
#include <string>

#include "base/qxutil.h"
#include "routeinfo.h"
#include "server.h"

namespace {

constexpr long BIT_NO_ROUTING = 1L << 5;

std::string route_entry(int zone, bool second, bool* ok) {
    char name[16];
    snprintf(name, sizeof name, "ROUTE%d%s", zone, second ? "A" : "");
    char value[81] = "";
    char log[512] = "";
    *ok = get_config_cached(name, 0, value, log, sizeof log) != 0;
    return value;
}

// A number setting: its value when it is a non-empty number, else the
// default.
long number_setting(const char* name, long fallback) {
    char value[81] = "";
    char log[512] = "";
    int v = 0;
    if (get_config_cached(name, 0, value, log, sizeof log) && str2int(&v, value)) return v;
    return fallback;
}

} // namespace

bool GetRoute(int zone, bool second, char* user, char* host) {
    user[0] = host[0] = '\0';
    char line[256];
    snprintf(line, sizeof line, "GetRoute (%d,route%s) : ", zone, second ? "2" : "1");
    if (zone < 0 || zone > 99) {
        writelogf("%sno route specified", line);
        return false;
    }
    bool ok = false;
    std::string v = route_entry(zone, second, &ok);
    if (!ok) {
        writelogf("%sno route specified", line);
        return false;
    }
    std::string u, h = v;
    size_t at = v.find('@');
    if (at != std::string::npos) {
        u = v.substr(0, at);
        h = v.substr(at + 1);
    }
    if (u.size() > 10) {
        u.resize(10);
        logcat(line, sizeof line, "user name truncated, ");
    }
    if (h.size() >= 36) {
        writelogf("%sroute name too long, not ok", line);
        return false;
    }
    if (h.empty()) {
        writelogf("%sno route specified", line);
        return false;
    }
    my_strncpy(user, u.empty() ? ".routing" : u.c_str(), 10);
    my_strncpy(host, h.c_str(), 35);
    writelogf("%s%s@%s ok", line, user, host);
    return true;
}

bool CheckRouteRequested(int zone) {
    if (zone < 0 || zone > 99) return false;
    bool ok = false;
    if (!route_entry(zone, false, &ok).empty()) return true;
    return !route_entry(zone, true, &ok).empty();
}

long GetTimeWithRoutingDelayNew(const char* user, const char* dest, int nettype, long status,
                                long t) {
    char log[1024] = "get routing delay: ";
    long result = t;
    if (status & BIT_NO_ROUTING) {
        char tebu[31], mapped[31];
        if (MapNumber(user, dest, tebu, mapped, log, sizeof log, &nettype) == MapResult::mapped) {
            int zone = zone_of(nettype, mapped);
            if (zone >= 0 && zone < 100 && CheckRouteRequested(zone) && t > jetzt() + 60)
                result = t + 1;
        }
    }
    logcat(log, sizeof log, "%s", result != t ? "1s routing delay" : "no delay");
    writelog(log);
    return result;
}

long GetRouteTimeout(long faxid) {
    a_s_rec_new rec{};
    char msg[256] = "";
    if (get_s_doc_new("FAXADM", faxid, &rec, msg, sizeof msg) != 0) {
        writelogf("GetRouteTimeout : %s", msg);
        return 0;
    }
    const a_s_rec_v1& s = rec.a_s_rec_new_u.v1;
    if (strcmp(s.userid, ".routing") == 0) {
        RouteInfo info;
        char path[256];
        route_info_name(0, faxid, s.userid, path);
        if (!read_route_info(path, &info)) {
            writelogf("GetRouteTimeout : error occurred reading \"%s\"", path);
            return 0;
        }
        return info.timeout;
    }
    long base;
    switch (s.nettype) {
    case 1:
        base = number_setting("RTO_FAX", 3600);
        break;
    case 2:
        base = number_setting("RTO_TELEX", 3600);
        break;
    case 4:
        base = number_setting("RTO_VOICE", 86400);
        break;
    case 6:
        base = number_setting("RTO_PAGER", 86400);
        break;
    default:
        base = 3600;
    }
    long percent = number_setting("ROUTE_TIME", 100);
    long pages = s.seiten > 0 ? s.seiten : 0;
    long first = pages < 6 ? pages : 6;
    long total = (first * 1800 + base + (pages - first) * 3600) * percent / 100;
    return jetzt() + total;
}
