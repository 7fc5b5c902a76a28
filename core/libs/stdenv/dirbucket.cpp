// DIRBUCKET.cfg and the store areas' bucket subdirectories: reading the
// bucket counts, rewriting one, and the analysis that brings the areas to
// the counts wanted (converting a store whose layout differs, resuming a
// conversion a crash interrupted).  alpha runs it at start, store_init
// when it prepares a store.
#include "stdenv/dirbucket.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "proto/logclient.h"
#include "stdenv/docstore.h"

namespace {

void no_trace(const char*) {}
void (*trace)(const char*) = no_trace;

void writelog(const char* text) {
    trace(text);
}

void writelogf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void writelogf(const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    trace(text);
}

using Cfg = DirBucketCfg;

int read_cfg(Cfg* cfg) {
    return dirbucket_read(cfg);
}

int width_of(long n) {
    return dirbucket_width(n);
}

constexpr long MAX_BUCKETS = 32768;
const char* const CFG = "DIRBUCKET.cfg";
const char* const prefixes[5] = {"s/", "e/", "p/", "../gamma/s/", "../gamma/e/"};
const char letters[3] = {'s', 'e', 'p'};

std::string bucket_name(long bucket, long n) {
    char buf[24];
    snprintf(buf, sizeof buf, "%0*lx", width_of(n), bucket);
    return buf;
}

std::string now_text() {
    time_t t = time(nullptr);
    char buf[32];
    struct tm tm;
    localtime_r(&t, &tm);
    strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y", &tm);
    return buf;
}

void report_errno(int severity, const char* key, const std::string& path) {
    char text[512];
    snprintf(text, sizeof text, "%s: %s (%d) %s", key, path.c_str(), errno, strerror(errno));
    writelog(text);
    write_log(severity, 8, text);
}

bool make_dir(const std::string& path) {
    // The administrators' group enters a bucket when alpha's mask lets it.
    if (mkdir(path.c_str(), 0750) == 0 || errno == EEXIST) return true;
    report_errno(4, "$a_convert.create_dir", path);
    return false;
}

bool is_hex_base(const std::string& name, std::string* base) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    *base = name.substr(0, dot).substr(0, 14);
    for (char c : *base)
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool is_sig(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".sig") == 0;
}

// A hard link; false on a failure other than "already exists".
bool link_into(const std::string& from, const std::string& to) {
    if (link(from.c_str(), to.c_str()) == 0 || errno == EEXIST) return true;
    report_errno(3, "$a_convert.nolink", from);
    return false;
}

std::vector<std::string> entries(const std::string& dir, bool* ok) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) {
        report_errno(4, "$a_convert.cannot_open_directory", dir);
        *ok = false;
        return names;
    }
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        names.push_back(e->d_name);
    }
    closedir(d);
    *ok = true;
    return names;
}

// Links the entries of one old directory into the conversion tree.
int convert_dir(int type, const std::string& dir, long n, int sigflag) {
    std::string L(1, letters[type]);
    std::string conv = L + "_convertdir", err = L + "_errordir";
    bool ok;
    std::vector<std::string> names = entries(dir, &ok);
    if (!ok) return 37;
    bool pool = type == 2;
    for (const std::string& name : names) {
        std::string from = dir + "/" + name, base;
        if (name.find('.') == std::string::npos) {
            if (pool && (name == "signature" || name == "scratch")) continue;
        } else if (pool && is_sig(name) && name.size() > 4) {
            if (sigflag == 1) continue;
            if (!link_into(from, conv + "/signature/" + name)) return 10;
            continue;
        } else if (is_hex_base(name, &base)) {
            unsigned long h = strtoul(base.c_str(), nullptr, 16);
            std::string to = n > 0 ? conv + "/" + bucket_name(static_cast<long>(h % n), n) : conv;
            if (!link_into(from, to + "/" + name)) return 10;
            continue;
        } else if (pool) {
            continue;
        }
        char text[512];
        snprintf(text, sizeof text, "$a_convert.illegal_filename: %s/%s", dir.c_str(),
                 name.c_str());
        writelog(text);
        write_log(3, 8, text);
        if (!link_into(from, err + "/" + name)) return 10;
    }
    return 0;
}

// Links every entry of a pool subdirectory into its copy in the new tree.
int keep_subdir(const char* sub) {
    std::string from = std::string("p/") + sub;
    struct stat st;
    if (stat(from.c_str(), &st) != 0) return 0;
    bool ok;
    std::vector<std::string> names = entries(from, &ok);
    if (!ok) return 37;
    for (const std::string& name : names)
        if (!link_into(from + "/" + name, std::string("p_convertdir/") + sub + "/" + name))
            return 10;
    return 0;
}

int convert_bucket(int type, long m, long n, int sigflag) {
    writef_log(1, 8, "$a_convert.converting: %d, %ld -> %ld", type, m, n);
    writelogf("$a_convert.converting: %d, %ld -> %ld", type, m, n);
    if (m < 0 || m > MAX_BUCKETS || n < 0 || n > MAX_BUCKETS || m == n) return 24;
    std::string L(1, letters[type]);
    std::string conv = L + "_convertdir";
    if (!make_dir(L + "_errordir") || !make_dir(conv)) return 45;
    if (type == 2 && (!make_dir(conv + "/scratch") || !make_dir(conv + "/signature"))) return 45;
    for (long b = 0; b < n; b++)
        if (!make_dir(conv + "/" + bucket_name(b, n))) return 45;
    if (m == 0) {
        int rc = convert_dir(type, L, n, sigflag);
        if (rc) return rc;
    } else {
        for (long b = 0; b < m; b++) {
            int rc = convert_dir(type, L + "/" + bucket_name(b, m), n, sigflag);
            if (rc) return rc;
        }
    }
    if (type == 2) {
        // The users' scratch documents move with the pool.
        int rc = keep_subdir("scratch");
        if (rc == 0 && sigflag == 1) rc = keep_subdir("signature");
        if (rc) return rc;
    }
    return 0;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The swap of an area is journaled in CONVERSION_JOURNAL ("area old new
// old-tree-name"), written before the first rename and removed after
// DIRBUCKET.cfg names the new count, so that a start after a crash between
// the steps finishes the swap or finds it not begun.
const char* const CONVERSION_JOURNAL = "DIRBUCKET.cnv";

struct Journal {
    int area = -1;
    long from = 0, to = 0;
    std::string old_tree;
};

bool write_journal(const Journal& j) {
    std::string tmp = std::string(CONVERSION_JOURNAL) + ".tmp";
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f) return false;
    bool ok = fprintf(f, "%d %ld %ld %s\n", j.area, j.from, j.to, j.old_tree.c_str()) > 0;
    ok = fflush(f) == 0 && fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp.c_str(), CONVERSION_JOURNAL) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// 1 read, 0 no journal, -1 unreadable.
int read_journal(Journal* j) {
    FILE* f = fopen(CONVERSION_JOURNAL, "r");
    if (!f) return errno == ENOENT ? 0 : -1;
    char tree[64] = "";
    int n = fscanf(f, "%d %ld %ld %63s", &j->area, &j->from, &j->to, tree);
    fclose(f);
    j->old_tree = tree;
    if (n != 4 || j->area < 0 || j->area > 2 || j->old_tree.empty()) return -1;
    return 1;
}

int rename_bucket(int type, long from, long to) {
    std::string L(1, letters[type]);
    std::string old = L + ".old";
    for (int i = 1; exists(old) && i <= 99; i++)
        old = L + ".old" + std::to_string(i);
    if (exists(old)) {
        report_errno(3, "$a_convert.no_mv_dir", L);
        return 37;
    }
    if (!write_journal(Journal{type, from, to, old})) {
        report_errno(3, "$a_convert.no_mv_dir", CONVERSION_JOURNAL);
        return 10;
    }
    if (rename(L.c_str(), old.c_str()) != 0) {
        report_errno(3, "$a_convert.no_mv_dir", L);
        unlink(CONVERSION_JOURNAL);
        return 37;
    }
    std::string conv = L + "_convertdir";
    if (rename(conv.c_str(), L.c_str()) != 0) {
        report_errno(3, "$a_convert.no_mv_dir", conv);
        // The old tree goes back: the store stays as DIRBUCKET.cfg says.
        if (rename(old.c_str(), L.c_str()) == 0) unlink(CONVERSION_JOURNAL);
        return 37;
    }
    // Only now does the configuration name the new count.
    int rc = dir_bucket_write(type, to);
    if (rc != 0) return rc;
    unlink(CONVERSION_JOURNAL);
    return 0;
}

// A conversion cut short: before the first rename nothing has changed (the
// conversion tree holds links only and is made again); after it the swap
// is finished and DIRBUCKET.cfg written.
int recover_conversion() {
    Journal j;
    int got = read_journal(&j);
    if (got == 0) return 0;
    if (got < 0) {
        writelogf("$a_convert.recover: %s unreadable", CONVERSION_JOURNAL);
        write_log(3, 8, "$a_convert.recover: DIRBUCKET.cnv unreadable");
        return 32;
    }
    std::string L(1, letters[j.area]);
    std::string conv = L + "_convertdir";
    bool tree = exists(L), converted = exists(conv), old = exists(j.old_tree);
    char text[256];
    snprintf(text, sizeof text, "$a_convert.recover: %s %ld -> %ld", L.c_str(), j.from, j.to);
    writelog(text);
    write_log(2, 8, text);
    if (tree && !old) {
        // Not begun: the old tree is in place and DIRBUCKET.cfg names it.
        unlink(CONVERSION_JOURNAL);
        return 0;
    }
    if (!tree && old && converted && rename(conv.c_str(), L.c_str()) != 0) {
        report_errno(3, "$a_convert.no_mv_dir", conv);
        return 37;
    }
    if (!exists(L) || !old) {
        writelog("$a_convert.recover: unexpected directories");
        write_log(3, 8, "$a_convert.recover: unexpected directories");
        return 32;
    }
    int rc = dir_bucket_write(j.area, j.to);
    if (rc != 0) return rc;
    unlink(CONVERSION_JOURNAL);
    return 0;
}

int convert_poolsig() {
    writef_log(1, 8, "$a_convert.converting: signature");
    writelog("$a_convert.converting: signature");
    if (!make_dir("p/scratch") || !make_dir("p/signature")) return 45;
    bool ok;
    std::vector<std::string> names = entries("p", &ok);
    if (!ok) return 37;
    for (const std::string& name : names) {
        if (!is_sig(name) || name.size() - 4 > 14) continue;
        if (!link_into("p/" + name, "p/signature/" + name)) return 10;
    }
    return 0;
}

int check_subdir(int type, long n) {
    if (n <= 0) return 0;
    std::string P = prefixes[type];
    char last[64], beyond[64];
    snprintf(last, sizeof last, "%s%lx", P.c_str(), n - 1);
    snprintf(beyond, sizeof beyond, "%s%lx", P.c_str(), n);
    std::string top = last;
    struct stat st;
    auto fail = [&](int rc, const char* text) {
        char line[512];
        snprintf(line, sizeof line, "check_subdir: in alpha/%s %ld subdirs expected", P.c_str(), n);
        writelog(line);
        write_log(3, 8, line);
        writelog(text);
        write_log(3, 8, text);
        return rc;
    };
    if (stat(top.c_str(), &st) != 0) {
        char text[512];
        snprintf(text, sizeof text, "check_subdir: %s (errno %d) %s", top.c_str(), errno,
                 strerror(errno));
        return fail(32, text);
    }
    if (!S_ISDIR(st.st_mode) || access(top.c_str(), R_OK | W_OK | X_OK) != 0) {
        char text[512];
        snprintf(text, sizeof text, "check_subdir: %s not direrctory or access rights missing",
                 top.c_str());
        return fail(37, text);
    }
    if (stat(beyond, &st) == 0) {
        char text[512];
        snprintf(text, sizeof text, "check_subdir: %s unexpected direrctory found", beyond);
        return fail(32, text);
    }
    return 0;
}

} // namespace

void dirbucket_set_trace(void (*to)(const char* text)) {
    trace = to != nullptr ? to : no_trace;
}

int dir_bucket_init(long* s, long* e, long* p) {
    Cfg cfg;
    int rc = read_cfg(&cfg);
    if (rc) return rc;
    *s = cfg.count[0];
    *e = cfg.count[1];
    *p = cfg.count[2];
    char text[256];
    snprintf(text, sizeof text, "$a_convert.dirbucket_found: out: %ld in: %ld pool: %ld (%s)", *s,
             *e, *p, cfg.sigflag ? "new" : "old");
    writelog(text);
    write_log(1, 8, text);
    return 0;
}

int dir_bucket_write(int area, long count) {
    if (area < 0 || area > 2 || count < 0 || count > MAX_BUCKETS) return 24;
    Cfg cfg;
    if (read_cfg(&cfg) != 0) return 10;
    std::string when = now_text();
    cfg.lines[area] = std::to_string(count) + " " + when + "\n";
    if (area == 2) cfg.lines[3] = "1 (sig+scratch) " + when + "\n";
    std::string tmp = std::string(CFG) + ".tmp";
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f) return 10;
    bool ok = true;
    for (std::string& line : cfg.lines) {
        if (line.empty() || line.back() != '\n') line += "\n";
        ok = fputs(line.c_str(), f) >= 0 && ok;
    }
    ok = fflush(f) == 0 && fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp.c_str(), CFG) != 0) {
        unlink(tmp.c_str());
        return 10;
    }
    get_num_subs_init();
    return 0;
}

int analyse_bucket(long s, long e, long p) {
    Cfg cfg;
    int rc = recover_conversion();
    if (rc != 0) return rc;
    rc = read_cfg(&cfg);
    if (rc == 12) {
        writelog("$a_convert.no_file:");
        write_log(3, 8, "$a_convert.no_file:");
        return 12;
    }
    if (rc) {
        writelog("$a_convert.read_error:");
        write_log(3, 8, "$a_convert.read_error:");
        return 32;
    }
    long wanted[3] = {s, e, p};
    for (long w : wanted)
        if (w < -1 || w > MAX_BUCKETS) return 24;
    long ds, de, dp;
    dir_bucket_init(&ds, &de, &dp);
    for (int t = 0; t < 3; t++) {
        if (wanted[t] == -1 || wanted[t] == cfg.count[t]) continue;
        long old = cfg.count[t];
        if ((rc = check_subdir(t, old)) != 0) return rc;
        if ((rc = convert_bucket(t, old, wanted[t], cfg.sigflag)) != 0) return rc;
        if ((rc = rename_bucket(t, old, wanted[t])) != 0) return rc;
        if ((rc = read_cfg(&cfg)) != 0) return rc;
    }
    if (cfg.sigflag == 0) {
        if ((rc = convert_poolsig()) != 0) return rc;
        if ((rc = dir_bucket_write(2, cfg.count[2])) != 0) return rc;
        if ((rc = read_cfg(&cfg)) != 0) return rc;
    }
    get_num_subs_init();
    for (int t = 0; t < 3; t++)
        if ((rc = check_subdir(t, cfg.count[t])) != 0) return rc;
    return 0;
}
