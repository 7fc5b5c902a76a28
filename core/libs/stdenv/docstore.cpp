// The document store's file names (see docstore.h).
#include "stdenv/docstore.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "base/timetext.h"

namespace {

constexpr long MAX_BUCKETS = 32768;
const char* const prefixes[5] = {"s/", "e/", "p/", "../gamma/s/", "../gamma/e/"};

std::string store_dir;
bool (*user_check)(const char*) = nullptr;

bool cached = false;
long cached_count[3];
int cached_error = 0;

} // namespace

bool docstore_scratch_ok(const char* user) {
    if (!user || !*user || std::strcmp(user, ".") == 0 || std::strcmp(user, "..") == 0)
        return false;
    if (std::strlen(user) > 10 || !legal_id_str(user)) return false;
    return user_check == nullptr || user_check(user);
}

namespace {

void doc_path(int type, long number, const char* user, const char* ext, char* buffer) {
    const char* prefix = type >= 0 && type <= 4 ? prefixes[type] : "";
    if (number == 0) {
        if (docstore_scratch_ok(user))
            std::sprintf(buffer, "%sscratch/%s%s", prefix, user, ext);
        else
            std::sprintf(buffer, "%sEC_24%s", prefix, ext);
        return;
    }
    char stem[64];
    int rc = a_long2fn(type, number, stem);
    if (rc)
        std::sprintf(buffer, "%sEC_%d%s", prefix, rc, ext);
    else
        std::sprintf(buffer, "%s%s%s", prefix, stem, ext);
}

} // namespace

void docstore_set_dir(const char* dir) {
    store_dir = dir != nullptr ? dir : "";
    if (!store_dir.empty() && store_dir.back() != '/') store_dir += '/';
    cached = false;
}

const char* docstore_dir() {
    return store_dir.c_str();
}

void docstore_set_user_check(bool (*user_ok)(const char* user)) {
    user_check = user_ok;
}

int dirbucket_read(DirBucketCfg* cfg) {
    std::string path = store_dir + "DIRBUCKET.cfg";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 12;
    int rc = 0;
    for (int i = 0; i < 4; i++) {
        char line[80];
        if (!std::fgets(line, sizeof line, f)) {
            rc = 32;
            break;
        }
        // A longer line is read up to 79 characters; the rest is skipped.
        if (!std::strchr(line, '\n')) {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        cfg->lines[i] = line;
        if (!std::isdigit(static_cast<unsigned char>(line[0]))) {
            rc = 32;
            break;
        }
        long v = std::strtol(line, nullptr, 10);
        if (i < 3)
            cfg->count[i] = v;
        else
            cfg->sigflag = static_cast<int>(v);
    }
    std::fclose(f);
    if (rc == 0)
        for (long c : cfg->count)
            if (c > MAX_BUCKETS) rc = 32;
    return rc;
}

int dirbucket_width(long n) {
    char buf[24];
    return std::snprintf(buf, sizeof buf, "%lx", n - 1);
}

void get_num_subs_init() {
    cached = false;
}

int get_num_subs(int type, long* count) {
    if (type == 3 || type == 4) {
        *count = 0;
        return 0;
    }
    if (type < 0 || type > 4) return 24;
    if (!cached) {
        DirBucketCfg cfg;
        cached_error = dirbucket_read(&cfg);
        for (int i = 0; i < 3; i++)
            cached_count[i] = cfg.count[i];
        cached = true;
    }
    if (cached_error) return cached_error;
    *count = cached_count[type];
    return 0;
}

int a_long2fn(int type, long number, char* buffer) {
    if (number < 0) {
        std::strcpy(buffer, "NEGATIVE");
        return 24;
    }
    long n = 0;
    int rc = get_num_subs(type, &n);
    if (rc) {
        std::sprintf(buffer, "ERROR%d", rc);
        return rc;
    }
    if (n > 0)
        std::sprintf(buffer, "%0*lx/%lx", dirbucket_width(n), number % n, number);
    else
        std::sprintf(buffer, "%lx", number);
    return 0;
}

char* make_topf_inf_name(int type, long number, const char* user, char* buffer) {
    doc_path(type, number, user, ".inf", buffer);
    return buffer;
}

char* make_topf_log_name(int type, long number, const char* user, char* buffer) {
    doc_path(type, number, user, ".log", buffer);
    return buffer;
}

char* make_topf_page_name(int type, long number, const char* user, int page, int code,
                          char* buffer) {
    char ext[32];
    std::sprintf(ext, ".%d%c", page, 'a' + code);
    doc_path(type, number, user, ext, buffer);
    return buffer;
}

char* MakePageFn(char* buf, long faxid, int page, int code) {
    char stem[12];
    std::sprintf(buf, "%s.%d%c", long2fn(faxid, stem), page, utPctGetChar(code));
    return buf;
}
