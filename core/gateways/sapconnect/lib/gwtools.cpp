/*
 * Brings a gateway program to its working state and gives it a log, a clock and a connection to
 * alpha. GwInit loads the environment into gw_env, copies the destination's section of saprfc.ini
 * into gw_content, opens the dated log, and then asks alpha for the compatibility level and the
 * gateway user. The other functions work on these process-wide globals, so they expect GwInit to
 * have run. GwLog itself calls alpha to learn the trace level, which is why code that handles a
 * lost connection writes through fprintf_zeit instead.
 */
#include "gwtools.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "base/timetext.h"
#include "proto/alpha.h"
#include "proto/alpha_clnt.h"
#include "proto/logclient.h"
#include "saprfc_ini.h"
#include "sendparm.h"

GwContentEntry* gw_content = nullptr;
GwEnvironment gw_env{};
char gw_user[11] = "";
char gw_password[21] = "";
bool gw_german = false;
FILE* gw_log = nullptr;
RecvRecord gw_recv{};
char gw_msg[1024] = "";

// max does not count the terminator, so dst needs max + 1 bytes: a char[21] field takes max 20. A
// null src gives an empty string.
void gw_copy(char* dst, const char* src, size_t max) {
    size_t n = src ? strnlen(src, max) : 0;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

namespace {

// The one cached connection, created on demand by gw_a_clnt. gw_a_ok_void destroys it after a
// failed call, so a CLIENT* fetched earlier must not be used after a null result.
CLIENT* a_handle = nullptr;
// The GW_LOG value last seen, kept so that a changed trace level is announced once and not with
// each message.
char last_level[11] = "";
const char kVersion[] = "Version 5.6.0.0";

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

struct GwClock {
    double scale = 1;
    double start = 0; // the real time of the first reading
};

double real_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

const GwClock& gw_clock() {
    // Set up once, at the first reading, and fixed from then on; a later change of the environment
    // variable has no effect. Unset, non-numeric, zero and negative values all give scale 1.
    static const GwClock clock = [] {
        GwClock c;
        const char* s = getenv("QX_GW_TIMESCALE");
        long v = s ? strtol(s, nullptr, 10) : 1;
        c.scale = v > 1 ? static_cast<double>(v) : 1;
        c.start = real_now();
        return c;
    }();
    return clock;
}

} // namespace

int GwInsertContentEntry(GwContentEntry** list, const char* name, const char* value) {
    assert(list != nullptr && "gwentry != NULL");
    assert(name != nullptr && "id != NULL");
    assert(value != nullptr && "content != NULL");
    char key[21];
    // The name is shortened before the lookup, so two names alike in their first 20 characters
    // count as the same key. The first value wins: a duplicate returns 1 and changes nothing, as
    // does a failed allocation. A new entry goes to the head of the list.
    gw_copy(key, name, 20);
    if (GwLookupContentEntry(*list, key)) return 1;
    auto* e = static_cast<GwContentEntry*>(calloc(1, sizeof(GwContentEntry)));
    if (!e) return 1;
    gw_copy(e->name, key, 20);
    gw_copy(e->value, value, 80);
    e->next = *list;
    *list = e;
    return 0;
}

GwContentEntry* GwLookupContentEntry(GwContentEntry* list, const char* name) {
    // The match is exact, including case. read_inifile stores its keys in upper case, so they must
    // be asked for in upper case.
    for (GwContentEntry* e = list; e; e = e->next)
        if (strcmp(e->name, name) == 0) return e;
    return nullptr;
}

std::string gw_value(const char* name, bool* found) {
    GwContentEntry* e = GwLookupContentEntry(gw_content, name);
    // found tells a missing key from one stored with an empty value; the returned string is empty
    // in both cases.
    if (found) *found = e != nullptr;
    return e ? e->value : "";
}

void get_gw_env() {
    // Starts from zero, so a repeated call drops everything set since, including compat_level and
    // the send parameters that GwInit stores here later.
    gw_env = GwEnvironment{};
    gw_copy(gw_env.ini_path, "saprfc.ini", 255);
    auto num = [](const char* n, long dflt) {
        const char* v = getenv(n);
        return v ? strtol(v, nullptr, 10) : dflt;
    };
    gw_env.log_expiration = num("LOGFILE_EXPIRATION", 0);
    gw_env.send_repetitions = num("GW_REPL", 0);
    gw_env.tif_format = num("TIFFORMAT", 0);
    gw_env.max_pages = static_cast<short>(num("GW_MAXPAGES", 99));
    if (const char* l = getenv("LANGUAGE_IDENTIFIER")) {
        // Cut to six characters, the length of "german", which GwInit compares with: "german.iso"
        // therefore still selects the German messages. The charset keeps the full text unless
        // SAP_CHARSET replaces it below.
        gw_copy(gw_env.language, l, 6);
        gw_copy(gw_env.charset, l, 255);
    }
    if (const char* c = getenv("SAP_CHARSET")) gw_copy(gw_env.charset, c, 255);
    if (const char* v = getenv("GWROOT")) gw_copy(gw_env.gwroot, v, 255);
    if (const char* v = getenv("FAXROOT")) gw_copy(gw_env.faxroot, v, 255);
    if (const char* v = getenv("RFC_INI")) gw_copy(gw_env.ini_path, v, 255);
}

long gw_now() {
    const GwClock& c = gw_clock();
    if (c.scale == 1) return static_cast<long>(time(nullptr));
    // Stretches the real time passed since the first reading. With scale 60, ten real seconds
    // after the start the clock shows start + 600.
    return static_cast<long>(c.start + (real_now() - c.start) * c.scale);
}

void gw_sleep(double seconds) {
    double s = seconds / gw_clock().scale;
    if (s <= 0) return;
    double whole = std::floor(s);
    // nanosleep wants whole seconds and nanoseconds apart. A pause of 90 seconds at scale 60
    // becomes 1.5 real seconds, passed as 1 and 500000000.
    timespec ts{static_cast<time_t>(whole), static_cast<long>((s - whole) * 1e9)};
    nanosleep(&ts, nullptr);
}

// Writes without a level check and without alpha, so it also works while the connection is down.
// The text must bring its own newline. Before open_log, or after close_log, the output goes to
// stderr.
void fprintf_zeit(const char* text) {
    char t[ZEIT_LEN + 8];
    ZeitString(gw_now(), t);
    FILE* out = gw_log ? gw_log : stderr;
    fprintf(out, "%s %s", t, text);
    fflush(out);
}

// Asks alpha for GW_LOG at each call, so a new trace level takes effect without a restart. When
// alpha cannot answer, the message itself is not written: a note about the failure takes its place
// and the result is -1.
int GwLog(int level, const char* text) {
    if (!a_fun_check()) {
        if (level > 0) fprintf_zeit("GwLog: a_fun_check not ok\n");
        write_log(4, 2, "GwLog: a_fun_check not_ok\n");
        return -1;
    }
    a_get_config_i rq{};
    gw_copy(rq.name, "GW_LOG", 10);
    rq.rq_type = 0;
    CLIENT* c = gw_a_clnt();
    char* r = c ? gw_a_ok(a_get_config_1(&rq, c)) : nullptr;
    if (!r) {
        write_log(3, 2, "GwLog: a_get_config not ok");
        if (level > 0) fprintf_zeit("GwLog: a_get_config not ok\n");
        return -1;
    }
    char value[81];
    gw_copy(value, r, 80);
    long configured = strtol(value, nullptr, 10);
    // Compares ten characters because last_level keeps no more; a longer value would otherwise
    // look changed each time.
    if (strncmp(value, last_level, 10) != 0) {
        if (level > 0) {
            char line[160];
            snprintf(line, sizeof line,
                     gw_german ? "GwLog: Trace Level in Logbuchfunktion: %s = %s\n"
                               : "GwLog: trace level of logging: %s = %s\n",
                     "GW_LOG", value);
            fprintf_zeit(line);
        }
        gw_copy(last_level, value, 10);
    }
    // The configured level is the highest one still written: with GW_LOG at 3, messages of level 1
    // to 3 appear and those of level 4 do not.
    if (configured >= level) fprintf_zeit(text);
    return 1;
}

int GwLogf(int level, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    // The text is built in the shared gw_msg before the level is known and cut at 1023 characters.
    // gw_msg must not be passed as an argument, since source and target would overlap.
    vsnprintf(gw_msg, sizeof gw_msg, format, ap);
    va_end(ap);
    return GwLog(level, gw_msg);
}

long get_akttime(char* today, char* earlier, long days, long* mday) {
    long now = gw_now();
    auto fmt = [](long t, char* out, long* md) {
        int d, m, y, hh, mm, ss, wd;
        // The year arrives counted from 1900, hence the two branches: 124 with month 3 and day 5
        // gives 20240305, and 99 gives a date starting with 1999. Both output buffers need at
        // least nine bytes.
        timestampc(t, &d, &m, &y, &hh, &mm, &ss, &wd);
        if (y >= 100)
            sprintf(out, "20%02d%02d%02d", (y - 100) % 100, m, d);
        else
            sprintf(out, "19%02d%02d%02d", y, m, d);
        if (md) *md = d;
    };
    long before = now - days * 86400;
    fmt(now, today, mday);
    fmt(before, earlier, nullptr);
    return before;
}

int check_nextday(long* mday) {
    // No comparison happens here: the result is 1 in every case, and the caller has to compare
    // *mday with the day it remembered.
    char a[16], b[16];
    get_akttime(a, b, 0, mday);
    return 1;
}

CLIENT* gw_a_clnt() {
    // A failed attempt leaves the handle null, so the next call tries to connect again. Callers
    // must be ready for a null result.
    if (!a_handle) {
        a_handle = qx_clnt_create(alphahost(), ALPHA_PROG_BASE, 1);
        if (!a_handle) fprintf(stderr, "gw_a_clnt: %s%s\n", alphahost(), clnt_spcreateerror(""));
    }
    return a_handle;
}

void gw_set_a_clnt(CLIENT* clnt) {
    // The handle is treated from here on like one made by gw_a_clnt: gw_a_ok_void destroys it
    // after a failed call.
    a_handle = clnt;
}

void* gw_a_ok_void(void* result) {
    // A null result means the call failed. The connection is then dropped so that the next
    // gw_a_clnt builds a new one. The report uses fprintf_zeit because GwLog passes its own alpha
    // call through this function and would recurse.
    if (!result) {
        if (gw_german) {
            fprintf_zeit("gw_a_ok: Kein Kontakt zu Alpha-Server\n");
            write_log(3, 64, "gw_a_ok: Kein Kontakt zu Alpha Server\n");
        } else {
            fprintf_zeit("gw_a_ok: no connection to the Alpha server\n");
            write_log(3, 64, "gw_a_ok: no connection to the Alpha server\n");
        }
        if (a_handle) qx_clnt_destroy(a_handle);
        a_handle = nullptr;
    }
    return result;
}

bool a_fun_check() {
    // Shows that a handle exists, not that alpha still answers; with a cached handle no call is
    // made. A dead server is noticed by the next real call through gw_a_ok.
    return gw_a_clnt() != nullptr;
}

int d2(const char* text) {
    int v = 0;
    // Stops at the first character that is not a digit, so a short string is not read past its
    // end: "07" gives 7, "5." gives 5 and "x" gives 0.
    for (int i = 0; i < 2 && isdigit(static_cast<unsigned char>(text[i])); ++i)
        v = v * 10 + (text[i] - '0');
    return v;
}

// saprfc.ini ----------------------------------------------------------------

int read_inifile(const char* destination) {
    // The result tells whether the file could be opened, not whether the section was found: 1 with
    // no entries added is possible. destination must be in upper case, since the file's DEST value
    // is converted before the comparison.
    bool opened = false;
    std::vector<std::string> lines = saprfc::ini_lines(gw_env.ini_path, &opened);
    if (!opened) return 0;
    const char* want = getenv("SAP_CON_DEST");
    std::string section_id;
    std::vector<std::pair<std::string, std::string>> table;
    bool collecting = false, stopped = false;
    auto split = [](const std::string& line, std::string& key, std::string& value) {
        char k[1024], v[1024];
        // A key with nothing after the '=' fills one field instead of two and is skipped, so
        // "GWTIMEOUT=" counts as not defined.
        if (sscanf(line.c_str(), " %1023[^ =] = %1023[^\n]", k, v) != 2) return false;
        key = upper(k);
        value = v;
        return true;
    };
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        std::string key, value;
        // First phase: look for the DEST line of the wanted destination. Here a line must start
        // with letters or digits directly followed by '='; blanks before the '=' are accepted once
        // collecting has begun.
        if (!collecting) {
            size_t i = 0;
            while (i < line.size() && isalnum(static_cast<unsigned char>(line[i])))
                ++i;
            if (i == 0 || i >= line.size() || line[i] != '=') {
                write_log(1, 1, "read_inifile: no_syntax_match");
                continue;
            }
            if (!split(line, key, value)) {
                write_log(1, 1, "read_inifile: no_keyword_match");
                continue;
            }
            if (key == "DEST" && upper(value) == destination) {
                collecting = true;
                section_id = upper(value).substr(0, 11);
                table = {{"DEST", upper(value)}};
            }
            continue;
        }
        if (!split(line, key, value)) continue;
        if (key == "DEST") {
            // A new DEST line closes the section collected so far. If that section is the wanted
            // one the scan ends; otherwise its entries are thrown away and collecting starts
            // again.
            if (want && section_id == want) {
                stopped = true;
                break;
            }
            section_id = value.substr(0, 11);
            table = {{"DEST", value}};
            continue;
        }
        if (table.size() >= 210) continue;
        table.emplace_back(key.substr(0, 20), value.substr(0, 80));
        // A section is identified by its destination and client together, so several sections can
        // share one DEST. DEST=PRD with GWCLIENT=100 becomes "PRD100", which SAP_CON_DEST must
        // equal for the section to be taken.
        if (key == "GWCLIENT") section_id = (section_id + value).substr(0, 15);
    }
    (void)stopped;
    // Checked again after the loop because the wanted section may be the last one, with no DEST
    // line after it. Inserting keeps the first value of a repeated key, and also values from an
    // earlier read, as gw_content is not emptied.
    if (collecting && want && section_id == want)
        for (const auto& [k, v] : table)
            GwInsertContentEntry(&gw_content, k.c_str(), v.c_str());
    return 1;
}

// The dated log --------------------------------------------------------------

std::string gw_workdir() {
    // Without SAP_CON_DEST this is the common parent directory, with a trailing slash.
    const char* d = getenv("SAP_CON_DEST");
    return std::string(gw_env.faxroot) + "/gateway/sapconnect/" + (d ? d : "");
}

void close_log() {
    if (!gw_log) return;
    fclose(gw_log);
    gw_log = nullptr;
}

namespace {

// A destination id that can name a directory of its own: not empty, no
// "/", "\\" or "..".
bool plain_id(const char* id) {
    return id && *id && !strchr(id, '/') && !strchr(id, '\\') && !strstr(id, "..");
}

} // namespace

bool gw_make_workdir() {
    const char* id = getenv("SAP_CON_DEST");
    if (!plain_id(id)) return false;
    std::string dir = gw_workdir();
    if (mkdir(dir.c_str(), 0755) == 0) {
        writef_log(1, 2, "open_log: working directory %s created", dir.c_str());
        return true;
    }
    // errno must be read before another call can change it. A directory left by an earlier run is
    // the normal case and counts as success.
    return errno == EEXIST;
}

int open_log(const char* name, int type, long* mday) {
    std::string dir;
    if (type == 0 || type == 1) {
        // A destination started by hand finds its working directory as
        // lambda would have made it.
        gw_make_workdir();
        dir = gw_workdir();
    } else if (type == 2) {
        dir = gw_env.gwroot;
    } else {
        return 0;
    }
    char today[16], cutoff[16];
    get_akttime(today, cutoff, gw_env.log_expiration, mday);
    std::string path = dir + "/" + name + "." + today;
    writef_log(1, 2, "open_log %s ", path.c_str());
    FILE* f = fopen(path.c_str(), "a");
    if (!f) return 0;
    // The old log is closed only after the new one is open, so a failed switch to the next day's
    // file leaves the current log in use.
    close_log();
    gw_log = f;
    fflush(stderr);
    // Sends stderr into the log file too, so messages written straight to stderr land beside the
    // gateway's own. It is unbuffered so that they appear at once.
    dup2(fileno(f), STDERR_FILENO);
    setvbuf(stderr, nullptr, _IONBF, 0);
    static const char* const component[] = {"SAPconnect client component",
                                            "SAPconnect server component",
                                            "SAPconnect startup component"};
    fprintf(gw_log, "%s %s\n", component[type], kVersion);
    fflush(gw_log);
    GwLogf(3, "open_log: open_log_ok %s\n", path.c_str());
    if (gw_env.log_expiration > 0) {
        GwLogf(4, "open_log: logfile_expiration_days %ld \n", gw_env.log_expiration);
        DIR* d = opendir(dir.c_str());
        if (!d) {
            GwLogf(4, "open_log: opendir_gwroot_failed %s \n", dir.c_str());
        } else {
            GwLogf(4, "open_log: opendir_gwroot_successful %s \n", dir.c_str());
            GwLogf(4, "qxxtools, open_log, logfile_name_to_match %s\n", name);
            size_t n = strlen(name);
            while (dirent* e = readdir(d)) {
                // A cheap first filter on the prefix. It still lets through "lgws2.20240301" for
                // the name "lgws", so the part before the dot is compared in full below.
                if (strncmp(e->d_name, name, n) != 0) {
                    if (getenv("DEBUG")) GwLogf(4, "open_log: %s not an old logfile\n", e->d_name);
                    continue;
                }
                char base[256], suffix[256];
                if (sscanf(e->d_name, "%255[^.\n].%255s", base, suffix) != 2) {
                    write_log(2, 1, "open_log: old_log_scan not_ok");
                    GwLog(1, "open_log: old_log_scan not_ok\n");
                    continue;
                }
                // Dates as YYYYMMDD sort as text in calendar order. With 7 days and today 20240310
                // the cutoff is 20240303: the file of 20240302 is deleted, that of 20240303 stays.
                // The base ends at the first dot, so a log name that holds a dot itself would
                // never match.
                if (strcmp(base, name) != 0 || strcmp(suffix, cutoff) >= 0) continue;
                GwLogf(3, "open_log: logfile_expired %s \n", e->d_name);
                if (unlink((dir + "/" + e->d_name).c_str()) == 0) {
                    GwLog(3, "open_log: old_log_delete ok\n");
                } else {
                    write_log(2, 1, "open_log: old_log_delete not_ok");
                    GwLog(1, "open_log: old_log_delete not_ok\n");
                }
            }
            closedir(d);
        }
    }
    fflush(gw_log);
    return 1;
}

// Start-up ---------------------------------------------------------------------

int get_compat_level(long* level) {
    // Failures go through fprintf_zeit because GwLog needs the same connection. The upper end of
    // the range is also kept in gw_env, where get_sende_record uses it to choose its query and its
    // accounting.
    CLIENT* c = gw_a_clnt();
    if (!c) {
        fprintf_zeit("get_compat_level: a_fun_check not ok\n");
        return 0;
    }
    compat_o* r = gw_a_ok(a_get_compat_1(nullptr, c));
    if (!r) {
        fprintf_zeit("get_compat_level: a_get_compat not ok\n");
        return 0;
    }
    *level = r->high;
    gw_env.compat_level = r->high;
    GwLogf(4, "get_compat_level: compat_range -> %ld - %ld \n", static_cast<long>(r->low),
           static_cast<long>(r->high));
    GwLog(3, "get_compat_level: a_fun_check ok\n");
    return 1;
}

int check_sap_user() {
    CLIENT* c = gw_a_clnt();
    if (!c) {
        fprintf_zeit("check_sap_user: a_fun_check not ok\n");
        write_log(4, 2, "check_sap_user: a_fun_check not_ok\n");
        return 0;
    }
    a_user_rec* r = gw_a_ok(a_get_user_1(gw_user, c));
    // Alpha answers for an unknown user with an empty userid. The finding is saved before the
    // reply is freed on the next line. A failed call also ends as 0, so GwInit's -5 can mean a
    // lost connection as well.
    bool known = r && r->userid[0] != '\0';
    if (r) clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_a_user_rec), reinterpret_cast<char*>(r));
    if (known) {
        GwLog(4, "check_sap_user: quorix_user_found \n");
        return 1;
    }
    writef_log(4, 2, "check_sap_user: quorix_user_not_found %s", gw_user);
    GwLogf(1, "check_sap_user: quorix_user_not_found %s\n", gw_user);
    return 0;
}

namespace {

void banner(const char* component) {
    fprintf(stderr, "\n*************************************************************\n");
    fprintf(stderr, "*                                                           *\n");
    fprintf(stderr, "*     %s %s           *\n", component, kVersion);
    fprintf(stderr, "*                                                           *\n");
    fprintf(stderr, "*************************************************************\n\n");
}

} // namespace

void c_version() {
    banner("SAPconnect client component");
}

void s_version() {
    banner("SAPconnect server component");
}

void gw_log_name(char* logname, int type) {
    bool has = false;
    std::string base = gw_value(type == 0 ? "FAXGWCLNT" : "FAXGWSRV", &has);
    // logname needs room for 8 bytes. FAXGWSRV "gwsrv01" gives "lgws"; a starter keeps the name it
    // came with.
    if (has && type != 2) snprintf(logname, 8, "l%.3s", base.c_str());
}

short gw_page_limit(const char* value) {
    // A missing key arrives as "", which converts to 0 and so gives 99. "50" stays 50, while "150"
    // becomes 99.
    short pages = static_cast<short>(strtol(value, nullptr, 10));
    return pages <= 0 || pages > 98 ? 99 : pages;
}

// Only 1 means success: 0 is a failure too, so the result must not be tested as a plain truth
// value. Without a destination the ini file, the log and the compatibility level are skipped and
// the user is "sap".
int GwInit(char* logname, const char* destination, int type, long* mday, long* limit) {
    init_log("SAP-Gateway", 17);
    get_gw_env();
    gw_german = strcmp(gw_env.language, "german") == 0;
    if (!gw_env.gwroot[0]) {
        write_log(4, 1, "GwInit: no_gwroot_set");
        write_log(4, 1, "GwInit: unable_to_proceed");
        return -2;
    }
    *limit = 0;
    if (!destination || !*destination) {
        gw_copy(gw_user, "sap", 10);
        gw_password[0] = '\0';
    } else {
        // The section is read before the log is opened because the log's name comes from it. A
        // failed read is therefore remembered and reported once there is a log to write to.
        int read = read_inifile(destination);
        gw_log_name(logname, type);
        bool has = false;
        if (!open_log(logname, type, mday)) return -3;
        if (!read) {
            GwLog(1, "GwInit: scan_inifile not ok\n");
            return -6;
        }
        GwLog(4, "GwInit: scan_inifile ok\n");
        GwLogf(4, "GwInit: search_destination: %s\n", destination);
        long level = 0;
        if (!get_compat_level(&level)) {
            write_log(4, 1, "GwInit: get_compat_range_failed");
            return 0;
        }
        std::string user = gw_value("FAXUSER", &has);
        if (has) {
            gw_copy(gw_user, user.c_str(), 10);
            GwLogf(4, "GwInit: gateway_user: %s\n", gw_user);
        } else {
            gw_copy(gw_user, "sap", 10);
            GwLog(2, "GwInit: default_gateway_user: sap\n");
        }
        std::string pw = gw_value("FAXPASSWORD", &has);
        gw_copy(gw_password, pw.c_str(), 20);
        if (!gw_password[0]) {
            // Alpha takes no login without a password: every pass would fail.
            GwLog(2, "GwInit: empty_gateway_password: \n");
            write_log(3, 1, "GwInit: empty_gateway_password");
            GwLog(1, "GwInit: empty_gateway_password refused\n");
            return -7;
        }
        GwLog(2, "GwInit: gateway_password found\n");
        if (type == 1 || type == 2) {
            // Replaces the limit that get_gw_env took from the environment with the section's own
            // value.
            gw_env.max_pages = gw_page_limit(gw_value("GW_MAXPAGES").c_str());
            if (gw_env.max_pages == 99)
                GwLog(2, "GwInit: Maxpages set to 99 \n");
            else
                GwLogf(2, "GwInit: Maxpages=%d\n", gw_env.max_pages);
        }
        if (type == 1 || type == 2) {
            // The send parameters: the section's value without its quotes,
            // else the gateway user's own entry of that name.
            struct {
                const char* key;
                char* field;
            } params[] = {{"TSI", gw_env.tsi},
                          {"CPI", gw_env.cpi},
                          {"PINCODE", gw_env.pincode},
                          {"HEADLINE", gw_env.headline}};
            for (auto& p : params) {
                std::string v = gw_value(p.key, &has);
                char text[1024] = "";
                if (has) {
                    unquote(v.c_str(), text);
                } else {
                    CLIENT* c = gw_a_clnt();
                    if (c) a_get_usrconf_lib(c, gw_user, p.key, text);
                }
                gw_copy(p.field, text, 80);
            }
        }
        std::string t = gw_value("GWTIMEOUT", &has);
        const char* who = type == 0 ? "gwclnt" : "gwsrv";
        // *limit was set to 0 above, so 0 tells the caller that no time-out is defined.
        if (has) {
            *limit = strtol(t.c_str(), nullptr, 10);
            GwLogf(2, "GwInit: %s_timeout_defined %ld\n", who, *limit);
        } else {
            GwLogf(2, "GwInit: no_%s_timeout_defined\n", who);
        }
    }
    if (!check_sap_user()) return -5;
    // Both directions start with clean send parameters for this destination, so nothing from an
    // earlier initialisation shows up in the first document.
    sendparm_reset(&SendParmIn, destination);
    sendparm_reset(&SendParmOut, destination);
    gw_recv = RecvRecord{};
    GwLogf(4, "GwInit: SendParm.destination=%s\n", SendParmIn.destination);
    if (!a_fun_check()) return -4;
    GwLog(3, "GwInit: a_fun_check ok\n");
    if (setenv("SETUSER", "sap", 1) != 0) {
        write_log(2, 1, "GwInit: putenv not_ok");
        GwLog(1, "GwInit: putenv not ok\n");
    } else {
        GwLog(3, "GwInit: putenv ok\n");
    }
    write_log(1, 1, "GwInit: exit_GwInit ok ");
    return 1;
}
