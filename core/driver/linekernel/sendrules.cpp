// The line-independent rules of a send job.
#include "sendrules.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qxdriver.h"

namespace {

// The digits as dialled: "R" marks polling and is never dialled.
std::string Digits(const char* digits, bool brackets, bool* polling) {
    // An "R" anywhere among the digits only sets *polling, so "12R3" gives "123". The brackets go
    // on last and also surround an empty result, giving "[]".
    std::string d;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p == 'R')
            *polling = true;
        else
            d += *p;
    }
    return brackets ? "[" + d + "]" : d;
}

} // namespace

// Builds both strings side by side, so they differ only where the PIN stands. With number "A4711",
// external template "9XZ" and PIN "12", dial becomes "9124711" and shown "9****4711". Without
// templates the digits go out as they are and the PIN is not used.
DialString BuildDialString(const char* number, bool templates, const char* external_prefix,
                           const char* internal_prefix, const char* pin, bool brackets) {
    DialString r;
    if (number == nullptr) number = "";
    char kind = number[0];
    // The kind is skipped only when there is one; for an empty number the pointer stays on the
    // terminator instead of moving past it.
    std::string digits = Digits(kind != '\0' ? number + 1 : number, brackets, &r.polling);
    if (!templates) {
        r.dial = r.shown = digits;
        return r;
    }
    const char* t = kind == 'A' ? external_prefix : internal_prefix;
    if (t == nullptr) t = "";
    if (pin == nullptr) pin = "";
    bool had_digits = false;
    for (const char* p = t; *p != '\0'; ++p) {
        if (*p == 'X') {
            r.dial += pin;
            r.shown += "****";
        } else if (*p == 'Z') {
            r.dial += digits;
            r.shown += digits;
            had_digits = true;
        } else {
            r.dial += *p;
            r.shown += *p;
        }
    }
    if (!had_digits) {
        r.dial += digits;
        r.shown += digits;
    }
    return r;
}

uint16_t DriverErrorToStatus(uint32_t result) {
    switch (result) {
    case 0: return 5;
    case QXERR_RE_BUSY:
    case QXERR_RE_NOLINE: return 1;
    case QXERR_RE_UNASSIGNED:
    case QXERR_RE_REJECTED: return 4;
    case QXERR_CH_NOTCONNECTED: return 6;
    case QXERR_RE_NOFAX:
    case QXERR_RE_NOTONLINE: return 8;
    case QXERR_SMS_CHECKSUM: return 7;
    default: break;
    }
    // The range test relies on the numeric order of the error constants. It comes after the
    // switch, so a code listed there keeps its own status, and whatever neither matches ends as
    // 10.
    if (result >= QXERR_T30_TIMEOUT && result <= QXERR_TR_QUALITY) return 7;
    return 10;
}

// A busy call with 1 of 3 tries made gives 1; the same result on the third try gives 3.
uint16_t FinalStatus(uint32_t result, int tries_made, int tries_wanted) {
    if (result == 0) return DriverErrorToStatus(0);
    return tries_made < tries_wanted ? DriverErrorToStatus(result) : 3;
}

long ChargeOf(const tagQXCHARGE& charge, long chargefactor) {
    if (charge.dwKind == 1) return (long)charge.dwAmount * chargefactor;
    // The product is formed in long long and divided last, so a fraction is cut off just once: 12
    // * 1000 * 1200 / 10000 = 1440.
    if (charge.dwKind == 2)
        return (long)((long long)charge.dwAmount * charge.dwFactor * chargefactor / 10000);
    return 0;
}

// The four-digit padding keeps the place value of the fraction: 10050 is printed as 1.0050, not
// 1.50.
std::string CashLine(long charge, const char* unit) {
    char text[128];
    std::snprintf(text, sizeof text, "$cdr_cash: : %ld.%04ld %s", charge / 10000, charge % 10000,
                  unit != nullptr ? unit : "");
    return text;
}

// Only the text before the first line end counts, so "@menu.vdl\r\n" gives "menu.vdl". A lone "@"
// is refused too, and a refusal leaves *name untouched.
bool ScriptName(const std::string& first_line, std::string* name) {
    std::string line = first_line.substr(0, first_line.find_first_of("\r\n"));
    if (line.empty() || line[0] != '@') {
        *name = "snd.vdl";
        return true;
    }
    std::string n = line.substr(1);
    if (n.empty() || n.size() > 127 || n.find('/') != std::string::npos ||
        n.find('\\') != std::string::npos || n.find("..") != std::string::npos)
        return false;
    *name = n;
    return true;
}

namespace {

std::string InTransmissionName(const char* dir, long faxid) {
    return std::string(dir) + "/" + std::to_string(faxid);
}

} // namespace

bool NoteInTransmission(const char* dir, const JobInTransmission& job) {
    // The result is not looked at because the folder usually exists already; if it is missing, the
    // fopen below fails.
    mkdir(dir, 0755);
    std::string name = InTransmissionName(dir, job.faxid);
    // The suffix has characters other than digits, so LeftInTransmission passes over a temporary
    // file that an interrupted write left behind.
    std::string tmp = name + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) return false;
    std::fprintf(f, "%ld %d %d %s\n", job.faxid, job.tries_made, job.tries_wanted,
                 job.alphaid.c_str());
    // The data must be on disk before the rename gives it its final name. The fclose below stands
    // before the && so that the file is closed even when the flush failed.
    bool ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(tmp.c_str(), name.c_str()) == 0) return true;
    std::remove(tmp.c_str());
    return false;
}

void ForgetInTransmission(const char* dir, long faxid) {
    std::remove(InTransmissionName(dir, faxid).c_str());
}

std::vector<JobInTransmission> LeftInTransmission(const char* dir) {
    std::vector<JobInTransmission> out;
    DIR* d = opendir(dir);
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
        // Only the names the line program writes: the job's number.
        const char* n = e->d_name;
        if (*n == '\0' || std::strspn(n, "0123456789") != std::strlen(n)) continue;
        FILE* f = std::fopen((std::string(dir) + "/" + n).c_str(), "r");
        if (f == nullptr) continue;
        JobInTransmission j;
        char host[64] = "";
        // Three fields are enough, since a job noted without an alpha host has only its numbers.
        // The number inside must also match the file's name, or the entry is ignored.
        if (std::fscanf(f, "%ld %d %d %63s", &j.faxid, &j.tries_made, &j.tries_wanted, host) >= 3 &&
            j.faxid == std::atol(n)) {
            j.alphaid = host;
            out.push_back(j);
        }
        std::fclose(f);
    }
    closedir(d);
    return out;
}
