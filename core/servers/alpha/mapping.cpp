// Number mapping and zone assignment: the DEST entries of omega's
// configuration in the number tree, MapNumber with the international
// prefix and the special dialling rules, and the zone check.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/qxutil.h"
#include "numtree.h"
#include "server.h"
#include "stdenv/nettype.h"

namespace {

NumberTree dest_tree;
// The last reading of the DEST entries ended early because omega did not
// answer: the tree misses entries, among them perhaps rejected numbers.
bool dest_incomplete = true;

constexpr int DEST_BLOCK = 50;
constexpr int DEST_MAX = 1000;

std::string trim_blanks(const char* text) {
    std::string out;
    for (const char* p = text; *p; p++)
        if (*p != ' ') out += *p;
    return out;
}

void copy_out(char* to, const std::string& from) {
    my_strncpy(to, from.c_str(), 30);
}

// The characters a number carries after its class letter only for reading.
std::string strip_separators(const std::string& number) {
    if (number.size() <= 1) return number;
    std::string out(1, number[0]);
    for (size_t i = 1; i < number.size(); i++)
        if (!strchr("+ -()/", number[i])) out += number[i];
    return out;
}

// Reads a configuration value through the cache: false when omega could not
// be asked.
bool cached(const char* name, std::string* value, char* log, size_t logsize) {
    char v[81] = "";
    int ok = get_config_cached(name, 0, v, log, logsize);
    *value = v;
    return ok != 0;
}

} // namespace

bool str2int(int* value, const char* text) {
    std::string t = trim_blanks(text);
    if (t.empty()) return false;
    size_t i = t[0] == '-' ? 1 : 0;
    if (i == t.size()) return false;
    for (size_t k = i; k < t.size(); k++)
        if (!isdigit(static_cast<unsigned char>(t[k]))) return false;
    errno = 0;
    long v = strtol(t.c_str(), nullptr, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

bool parse_dest_entry(const char* value, std::string* key, int* zone, std::string* reason) {
    reason->clear();
    const char* comma = strrchr(value, ',');
    if (!comma) {
        *reason = "missing zone, ";
        return false;
    }
    if (comma - value >= 31) {
        *reason = "number too long, ";
        return false;
    }
    key->assign(value, static_cast<size_t>(comma - value));
    if (!str2int(zone, comma + 1)) {
        *reason = "zone number format error, ";
        return false;
    }
    // A configured zone must not pose as the unknown zone of an incomplete
    // table.
    if (*zone >= 100 || *zone == ZONE_UNKNOWN) {
        *reason = "illegal zone, ";
        return false;
    }
    return true;
}

void SetupNumberAssignment() {
    writelog("SetupNumberAssignment invoked");
    DeleteNumberTree(&dest_tree);
    dest_incomplete = false;
    int handled = 0;
    while (handled < DEST_MAX) {
        char log[512] = "";
        o_get_config_ll_o answer{};
        if (!get_config_ll_base("DEST", handled, DEST_BLOCK, 0, &answer, log, sizeof log)) {
            writelogf("SetupNumberAssignment : %s", log);
            dest_incomplete = true;
            break;
        }
        int got = 0;
        for (o_config_ll* e = answer.list; e && handled < DEST_MAX; e = e->next, got++) {
            handled++;
            std::string key, reason;
            int zone = 0;
            bool ok = parse_dest_entry(e->rec.value, &key, &zone, &reason);
            if (ok && !InsertNumber(&dest_tree, key.c_str(), zone)) {
                reason = "format error (nettype or number), ";
                ok = false;
            }
            writelogf("%s=%s : %s%sok", e->rec.name, e->rec.value, reason.c_str(),
                      ok ? "" : "not ");
        }
        if (got < DEST_BLOCK) break;
    }
    if (dest_incomplete)
        writelog("SetupNumberAssignment incomplete: DEST is read again when omega answers");
    writelog("SetupNumberAssignment completed");
}

void ClearNumberAssignment() {
    writelog("ClearNumberAssignment");
    DeleteNumberTree(&dest_tree);
    dest_incomplete = true;
}

bool NumberAssignmentIncomplete() {
    return dest_incomplete;
}

int GetNumberAssignment(const char* key) {
    if (dest_incomplete) SetupNumberAssignment();
    int zone = dest_incomplete ? ZONE_UNKNOWN : LookupNumber(dest_tree, key);
    if (zone == ZONE_UNKNOWN)
        writelogf("GetNumberAssignment (%s) : %s", key, "unknown (DEST incomplete)");
    else
        writelogf("GetNumberAssignment (%s) : %d", key, zone);
    return zone;
}

int zone_of(int nettype, const char* mapped) {
    std::string key = std::string(utNtGetNtStr(nettype)) + ":" + mapped;
    return GetNumberAssignment(key.c_str());
}

bool CheckZone(int zone, char* log, size_t logsize) {
    if (zone >= 0 && zone < 100) return true;
    const char* why;
    bool pass = false;
    switch (zone) {
    case -1:
        why = "=> no zone specified, ";
        pass = true;
        break;
    case -2:
        why = "=> incomplete number, ";
        break;
    case -3:
        why = "=> rejected number, ";
        break;
    case -4:
        why = "=> illegal number, ";
        break;
    case ZONE_UNKNOWN:
        why = "=> zone unknown (omega unreachable), ";
        break;
    default:
        why = zone < 0 ? "=> illegal zone function, " : "=> illegal zone, ";
    }
    logcat(log, logsize, "%s", why);
    return pass;
}

MapResult MapNumber(const char* user, const char* dest, char* tebu, char* mapped, char* log,
                    size_t logsize, int* nettype) {
    tebu[0] = '\0';
    mapped[0] = '\0';
    MapResult result = MapResult::missing;
    std::string work;
    std::string d = dest ? dest : "";
    if (d.empty()) {
        // nothing to map
    } else if (d[0] == '+' || isdigit(static_cast<unsigned char>(d[0]))) {
        work = "A" + d;
    } else {
        std::string book = "common", entry = d;
        size_t colon = d.find(':');
        if (colon != std::string::npos) {
            if (colon > 0) book = d.substr(0, colon);
            entry = d.substr(colon + 1);
        }
        o_tebul e{};
        bool unreachable = false;
        if (get_tebul(user, book.c_str(), entry.c_str(), &e, log, logsize, &unreachable)) {
            const char* number = e.phone;
            while (*number == ' ')
                number++;
            if (*number) {
                *nettype = e.nettype;
                work = std::string(e.intern ? "N" : "A") + number;
                copy_out(tebu, work);
            } else {
                logcat(log, logsize, "missing number, ");
            }
        } else if (unreachable) {
            result = MapResult::unreachable;
        }
    }
    std::string number;
    if (work.size() > 1 && work[1] == '+') {
        std::string prefix;
        if (!cached("INT_PREFIX", &prefix, log, logsize))
            result = MapResult::unreachable;
        else if (!prefix.empty())
            number = work.substr(0, 1) + prefix + work.substr(2);
    } else {
        number = work;
    }
    number = strip_separators(number);
    for (unsigned long i = 1; i <= 99 && number.size() > 0; i++) {
        char name[16];
        snprintf(name, sizeof name, "%s%lu", "SPECDIAL", i);
        std::string rule;
        if (!cached(name, &rule, log, logsize)) {
            result = MapResult::unreachable;
            number.clear();
            break;
        }
        if (rule.empty()) break;
        size_t eq = rule.find('=');
        if (eq == std::string::npos || eq == 0) {
            logcat(log, logsize, "%s : format error (%s), ", name, rule.c_str());
            continue;
        }
        std::string pattern = rule.substr(0, eq);
        if (number.compare(0, pattern.size(), pattern) == 0) {
            number = rule.substr(eq + 1) + number.substr(pattern.size());
            break;
        }
    }
    if (!number.empty() && number.size() <= 30) {
        copy_out(mapped, number);
        result = MapResult::mapped;
        logcat(log, logsize, "mapped (%s) ", mapped);
    } else {
        if (number.size() > 30) logcat(log, logsize, "number too long (%s), ", number.c_str());
        if (result == MapResult::mapped) result = MapResult::missing;
        logcat(log, logsize, "error in MapNumber ");
    }
    return result;
}
