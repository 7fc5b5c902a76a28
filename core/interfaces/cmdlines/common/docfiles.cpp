#include "docfiles.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/qxutil.h"
#include "base/timetext.h"
#include "proto/alpha.h"
#include "proto/alpha_clnt.h"
#include "stdenv/pagelist.h"

namespace {

constexpr int BLOCK = 1024;
constexpr int PARTS = 17;

template <size_t N> void put(char (&field)[N], const char* text) {
    my_strncpy(field, text ? text : "", N - 1);
}

int fail_file(FILE* f, const char* path, int rc) {
    if (f) fclose(f);
    unlink(path);
    return rc;
}

// Appends the page part to f block by block; 0, 25 none, 16 call failed,
// 10 write error.
int copy_part(CLIENT* clnt, const char* user, long faxid, int topf, int page, int part, FILE* f,
              bool empty_ok) {
    for (long pos = 0;; ) {
        a_get_pageb_o b{};
        int rc = a_get_pageb_lib(clnt, user, topf, faxid, page, part, pos, BLOCK, &b);
        if (rc == 29) return pos == 0 && !empty_ok ? 25 : 0; // an empty block ends the part
        if (rc) return 16;
        size_t n = b.data.page_dat_len;
        bool ok = n == 0 || fwrite(b.data.page_dat_val, 1, n, f) == n;
        a_get_pageb_free(&b);
        if (!ok) return 10;
        if (n == 0) return 0;
        pos += static_cast<long>(n);
    }
}

bool page_list(CLIENT* clnt, const char* user, long faxid, int topf, a_get_inf_o* out) {
    if (a_clnt(&clnt)) return false;
    a_get_inf_i in{};
    put(in.userid, user);
    in.topf = static_cast<short>(topf);
    in.faxid = static_cast<int>(faxid);
    a_get_inf_o* r = a_get_inf_1(&in, clnt);
    if (!r) {
        a_clear(clnt);
        return false;
    }
    *out = *r;
    if (out->count > 1000) out->count = 1000;
    return true;
}

} // namespace

int export_binary(CLIENT* clnt, const char* user, long faxid, int topf, int page, int part,
                  const char* path) {
    FILE* f = fopen(path, "wb");
    if (!f) return 9;
    if (int rc = copy_part(clnt, user, faxid, topf, page, part, f, false))
        return fail_file(f, path, rc);
    if (fflush(f) != 0) return fail_file(f, path, 11);
    if (fclose(f) != 0) {
        unlink(path);
        return 11;
    }
    return 0;
}

int write_logbuch(CLIENT* clnt, const char* user, long faxid, int topf, const char* pattern,
                  FILE* f) {
    if (a_clnt(&clnt)) return 0;
    a_get_logl_i in{};
    put(in.userid, user);
    in.topf = static_cast<short>(topf);
    in.faxid = static_cast<int>(faxid);
    in.lng = 10;
    put(in.lang, pattern);
    for (;;) {
        a_get_logl_o* r = a_get_logl_1(&in, clnt);
        if (!r) {
            a_clear(clnt);
            return 0;
        }
        if (!r->ok || !r->lines) {
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_logl_o), reinterpret_cast<char*>(r));
            break;
        }
        bool ok = true;
        for (text_ll* l = r->lines; l && ok; l = l->next)
            ok = fprintf(f, "%s\n", l->text) >= 0;
        int next = r->pos;
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_logl_o), reinterpret_cast<char*>(r));
        if (!ok) return 0;
        if (next <= in.pos) break; // no progress: the journal ends here
        in.pos = next;
    }
    return 1;
}

int export_logbuch(CLIENT* clnt, const char* user, long faxid, int topf, const char* pattern,
                   const char* path) {
    if (a_clnt(&clnt)) return 0;
    FILE* f = fopen(path, "w");
    if (!f) return 0;
    if (!write_logbuch(clnt, user, faxid, topf, pattern, f)) return fail_file(f, path, 0);
    if (fclose(f) != 0) {
        unlink(path);
        return 0;
    }
    return 1;
}

int check_for_text_export(const uint32_t* words, int count) {
    for (int i = 0; i < count; ++i)
        if (words[i] & 0x50) return 1;
    return 0;
}

int export_text(CLIENT* clnt, const char* user, long faxid, int topf, int first, int last,
                const char* path) {
    a_get_inf_o inf{};
    if (!page_list(clnt, user, faxid, topf, &inf)) return 0;
    FILE* f = fopen(path, "w");
    if (!f) return 0;
    for (int p = first; p <= last && p <= inf.count; ++p) {
        if (p < 1) continue;
        uint32_t w = static_cast<uint32_t>(inf.pageflags[p - 1]);
        int part = w & 0x10 ? 4 : w & 0x40 ? 6 : -1;
        if (part < 0) continue;
        if (copy_part(clnt, user, faxid, topf, p, part, f, true) != 0) return fail_file(f, path, 0);
    }
    if (fclose(f) != 0) {
        unlink(path);
        return 0;
    }
    return 1;
}

int export_all(CLIENT* clnt, const char* user, long faxid, int topf, const char* prefix,
               int* files) {
    *files = 0;
    a_get_inf_o inf{};
    if (!page_list(clnt, user, faxid, topf, &inf)) return 16;
    if (inf.count <= 0) return 25;
    for (int p = 1; p <= inf.count; ++p) {
        uint32_t w = static_cast<uint32_t>(inf.pageflags[p - 1]);
        for (int part = 0; part < PARTS; ++part) {
            if (!(w & (1u << part))) continue;
            char path[300];
            snprintf(path, sizeof path, "%s.%d%c", prefix, p, utPctGetChar(part));
            int rc = export_binary(clnt, user, faxid, topf, p, part, path);
            if (rc == 25) {
                fprintf(stderr, "warning: %s not found\n", path);
                continue;
            }
            if (rc) return rc;
            ++*files;
        }
    }
    std::string log = std::string(prefix) + ".log", infname = std::string(prefix) + ".inf";
    if (export_logbuch(clnt, user, faxid, topf, "", log.c_str()))
        ++*files;
    else
        fprintf(stderr, "warning: %s not found\n", log.c_str());
    std::vector<uint32_t> words(inf.pageflags, inf.pageflags + inf.count);
    int ok = 0;
    write_inf(infname.c_str(), words.data(), inf.count, &ok);
    if (ok)
        ++*files;
    else
        fprintf(stderr, "warning: %s not found\n", infname.c_str());
    return 0;
}

int import_binary(CLIENT* clnt, const char* user, long faxid, int page, int part,
                  const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return 12;
    if (a_clnt(&clnt)) {
        fclose(f);
        return 16;
    }
    char buf[BLOCK];
    long pos = 0;
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        a_put_pageb_i in{};
        put(in.userid, user);
        in.faxid = static_cast<int>(faxid);
        in.page = static_cast<short>(page);
        in.pagecode = static_cast<short>(part);
        in.pos = static_cast<int>(pos);
        in.lng = static_cast<int>(n);
        in.data.page_dat_len = static_cast<u_int>(n);
        in.data.page_dat_val = buf;
        bool_t* r = a_put_pageb_1(&in, clnt);
        if (!r) a_clear(clnt);
        if (!r || !*r) {
            fclose(f);
            return 16;
        }
        pos += static_cast<long>(n);
    }
    bool err = ferror(f) != 0;
    fclose(f);
    return err ? 12 : 0;
}

int import_logbuch(CLIENT* clnt, const char* user, long faxid, const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) return 12;
    if (a_clnt(&clnt)) {
        fclose(f);
        return 16;
    }
    char line[1024];
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\r\n")] = '\0';
        a_put_log_i in{};
        put(in.userid, user);
        in.topf = 2;
        in.faxid = static_cast<int>(faxid);
        in.text.text_len = static_cast<u_int>(strlen(line) + 1);
        in.text.text_val = line;
        bool_t* r = a_put_log_1(&in, clnt);
        if (!r) a_clear(clnt);
        if (!r || !*r) {
            fclose(f);
            return 16;
        }
    }
    fclose(f);
    return 0;
}

int import_all(CLIENT* clnt, const char* user, const char* base, int verbose, long* faxid,
               int* files) {
    *files = 0;
    *faxid = 0;
    if (!user || !*user) return 30;
    std::string b = base;
    for (char& c : b)
        if (c == '\\') c = '/';
    size_t slash = b.rfind('/');
    std::string dir = slash == std::string::npos ? "." : b.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? b : b.substr(slash + 1);
    if (verbose) printf("opendir %s\nbasename %s\n", dir.c_str(), name.c_str());
    DIR* d = opendir(dir.c_str());
    if (!d) return 12;
    int rc = 0;
    while (dirent* e = readdir(d)) {
        std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        size_t dot = entry.rfind('.');
        if (dot == std::string::npos || entry.substr(0, dot) != name) continue;
        if (!*faxid && a_mk_dok_lib(clnt, user, faxid) != 0) {
            *faxid = 0;
            rc = 16;
            break;
        }
        std::string ext = entry.substr(dot + 1), path = dir + "/" + entry;
        int code;
        if (ext == "log") {
            code = import_logbuch(clnt, user, *faxid, path.c_str());
        } else {
            int page = 0;
            char letter = 0, rest = 0;
            if (sscanf(ext.c_str(), "%d%c%c", &page, &letter, &rest) != 2 || letter < 'a' ||
                letter > 'a' + PARTS - 1 || page < 1)
                continue;
            code = import_binary(clnt, user, *faxid, page, letter - 'a', path.c_str());
        }
        if (code)
            fprintf(stderr, "warning: cannot import %s, ec = %d\n", entry.c_str(), code);
        else
            ++*files;
    }
    closedir(d);
    return rc;
}
