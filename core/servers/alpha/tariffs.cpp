// Cheap-tariff scheduling: the cheap periods of every zone and weekday
// from omega's RATE entries, and the next cheap time of a job.  Times are
// split and joined in local time (localtime_r, mktime), so the periods
// follow the clock on the wall across daylight-saving changes.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "base/qxutil.h"
#include "base/timetext.h"
#include "server.h"

namespace {

constexpr int MAX_INTERVALS = 20;
constexpr long RATE_REFRESH = 600;

struct Zone {
    long read = 0;
    std::vector<RateInterval> day[7];
};
std::map<int, Zone> zones;

int minutes(int h, int m) {
    return h * 60 + m;
}

bool earlier(const RateInterval& a, const RateInterval& b) {
    return a.sh != b.sh ? a.sh < b.sh : a.sm < b.sm;
}

bool parse_time(const std::string& t, int* h, int* m) {
    if (t.size() != 4) return false;
    for (char c : t)
        if (!isdigit(static_cast<unsigned char>(c))) return false;
    *h = (t[0] - '0') * 10 + (t[1] - '0');
    *m = (t[2] - '0') * 10 + (t[3] - '0');
    return *h <= 24 && *m <= 59 && !(*h == 24 && *m != 0);
}

void UpdateRate(int zone, Zone* z) {
    z->read = jetzt();
    for (auto& d : z->day)
        d.clear();
    for (int i = 0; i < 10; i++) {
        char name[32];
        snprintf(name, sizeof name, "RATE%s",
                 (std::to_string(zone) + "a" + std::to_string(i)).c_str());
        char value[81] = "";
        char log[512] = "";
        std::string line = std::string("get_config (") + name + ") : ";
        if (!get_config(name, value, log, sizeof log)) {
            writelogf("%s%snot ok", line.c_str(), log);
            break;
        }
        if (!value[0]) break;
        std::vector<int> days;
        std::vector<RateInterval> iv;
        std::string reason;
        bool ok = parse_rate_entry(value, &days, &iv, &reason);
        for (int d : days)
            if (ok && z->day[d].size() + iv.size() > MAX_INTERVALS) {
                reason = "more than 20 intervals, ";
                ok = false;
            }
        const char* comma = strchr(value, ',');
        std::string dpart = comma ? std::string(value, static_cast<size_t>(comma - value)) : value;
        writelogf("%sd=%s,t=%s : %s%s", line.c_str(), dpart.c_str(), comma ? comma + 1 : "",
                  reason.c_str(), ok ? "ok" : "not ok");
        if (!ok) break;
        for (int d : days) {
            z->day[d].insert(z->day[d].end(), iv.begin(), iv.end());
            std::stable_sort(z->day[d].begin(), z->day[d].end(), earlier);
        }
    }
}

} // namespace

bool parse_rate_entry(const char* value, std::vector<int>* days, std::vector<RateInterval>* iv,
                      std::string* reason) {
    days->clear();
    iv->clear();
    std::string v;
    for (const char* p = value; *p; p++)
        if (*p != ' ') v += *p;
    size_t comma = v.find(',');
    if (comma == std::string::npos || comma == 0 || comma + 1 == v.size()) {
        *reason = "format error, ";
        return false;
    }
    for (size_t i = 0; i < comma; i++) {
        char c = v[i];
        if (c < '1' || c > '7') {
            *reason = "illegal day, ";
            return false;
        }
        days->push_back((c - '0') % 7);
    }
    size_t pos = comma + 1;
    while (pos <= v.size()) {
        size_t next = v.find(',', pos);
        std::string item =
            v.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        RateInterval r{};
        if (item.size() != 9 || item[4] != '-' || !parse_time(item.substr(0, 4), &r.sh, &r.sm) ||
            !parse_time(item.substr(5), &r.eh, &r.em)) {
            *reason = "illegal interval, ";
            return false;
        }
        if (minutes(r.eh, r.em) < minutes(r.sh, r.sm)) {
            std::swap(r.sh, r.eh);
            std::swap(r.sm, r.em);
        }
        if (iv->size() == MAX_INTERVALS) {
            *reason = "more than 20 intervals, ";
            return false;
        }
        iv->push_back(r);
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    return true;
}

void InitRates() {
    writelog("InitRates called");
    zones.clear();
}

const std::vector<RateInterval>* GetRate(int zone, int column, int weekday) {
    if (zone < 0 || zone > 99 || column != 0 || weekday < 0 || weekday > 6) return nullptr;
    Zone& z = zones[zone];
    if (z.read == 0 || jetzt() - z.read > RATE_REFRESH) UpdateRate(zone, &z);
    return &z.day[weekday];
}

long GetNightTime(int zone, long t) {
    time_t tt = static_cast<time_t>(t);
    struct tm lt;
    localtime_r(&tt, &lt);
    int ref_now = minutes(lt.tm_hour, lt.tm_min);
    int hit_day = -1, hit_min = 0;
    for (int i = 0; i < 7 && hit_day < 0; i++) {
        const std::vector<RateInterval>* list = GetRate(zone, 0, (lt.tm_wday + i) % 7);
        if (!list) break;
        int ref = i == 0 ? ref_now : 0;
        for (const RateInterval& r : *list) {
            if (minutes(r.sh, r.sm) > ref) {
                hit_day = i;
                hit_min = minutes(r.sh, r.sm);
                break;
            }
            if (minutes(r.eh, r.em) > ref) {
                hit_day = i;
                hit_min = ref;
                break;
            }
        }
    }
    char text[ZEIT_LEN];
    if (hit_day < 0) {
        writelogf("scheduled NOW %s (no cheap tariff defined)", ZeitString(t, text));
        return t;
    }
    struct tm at = lt;
    at.tm_mday += hit_day;
    at.tm_hour = hit_min / 60;
    at.tm_min = hit_min % 60;
    at.tm_sec = 0;
    at.tm_isdst = -1;
    long result = static_cast<long>(mktime(&at));
    writelogf("scheduled %s", ZeitString(result, text));
    if (CheckRouteRequested(zone) && result > jetzt() + 60) result += 1;
    return result;
}

long GetNightTimeWithMappingNew(const char* user, const char* dest, int nettype, long t) {
    char log[1024] = "get cheapest rate: ";
    char tebu[31], mapped[31];
    long result = t;
    bool ok = false;
    if (MapNumber(user, dest, tebu, mapped, log, sizeof log, &nettype) == MapResult::mapped) {
        if (mapped[0] == 'V') {
            logcat(log, sizeof log, "=> internal forward, no delay");
            result = t + 60;
            ok = true;
        } else {
            int zone = zone_of(nettype, mapped);
            if (CheckZone(zone, log, sizeof log)) {
                ok = true;
                if (zone == -1) {
                    logcat(log, sizeof log, "=> zone=%s ", "ndef");
                } else {
                    logcat(log, sizeof log, "=> zone=%d ", zone);
                    result = GetNightTime(zone, t);
                    if (result <= 0) result = t;
                }
            }
        }
    }
    logcat(log, sizeof log, ": %s", ok ? "ok" : "not ok");
    writelog(log);
    return result;
}
