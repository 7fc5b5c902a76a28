// Texts of the resolver: filters and display names from formats, cooked
// station ids, attribute lists.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gwlib/gwerror.h"
#include "gwlib/resolver.h"
#include "gwlib/trace.h"

namespace {

struct Out {
    char* p;
    size_t size, n = 0;
    bool cut = false;
    void put(char c) {
        if (n + 1 < size)
            p[n++] = c;
        else
            cut = true;
    }
};

} // namespace

uint32_t SubstArgs(char* out, size_t size, SubstKind kind, int count, const char* format, ...) {
    if (size == 0) return GW_FAILED;
    const char* args[10] = {};
    va_list ap;
    va_start(ap, format);
    for (int i = 0; i < count && i < 10; i++)
        args[i] = va_arg(ap, const char*);
    va_end(ap);
    Out o{out, size};
    uint32_t rc = 0;
    for (const char* f = format; *f; f++) {
        if (*f != '%' || f[1] == '\0') {
            o.put(*f);
            continue;
        }
        char d = *++f;
        if (d < '0' || d > '9') {
            o.put('%');
            o.put(d);
            continue;
        }
        int i = d - '0';
        if (i >= count || i >= 10) {
            rc = GW_FAILED;
            break;
        }
        for (const char* a = args[i] ? args[i] : ""; *a; a++) {
            // Mailboxes and line ids come from outside: in a filter they
            // are values, never wildcards or nested filters.
            if (kind == SUBST_FILTER && strchr("*()\\", *a)) {
                char hex[4];
                snprintf(hex, sizeof hex, "\\%02x", static_cast<unsigned char>(*a));
                for (const char* h = hex; *h; h++)
                    o.put(*h);
            } else {
                o.put(*a);
            }
        }
    }
    out[o.n] = '\0';
    // A filter cut short could match the entry of another mailbox.
    if (rc == 0 && o.cut && kind == SUBST_FILTER) rc = GW_FAILED;
    return rc;
}

void Cook(int skip, const char* prefix, const char* value, char* out) {
    out[0] = '\0';
    if (!value || !*value) return;
    size_t len = strlen(value);
    const char* rest;
    if (skip < 0) {
        size_t keep = static_cast<size_t>(-static_cast<long>(skip));
        rest = keep >= len ? value : value + len - keep;
    } else {
        if (len <= static_cast<size_t>(skip)) return;
        rest = value + skip;
    }
    snprintf(out, 21, "%s%s", prefix ? prefix : "", rest);
}

uint32_t AddAttrList(const char* name, char*** list, int* count) {
    if (!name || !*name) return 0;
    char** grown = static_cast<char**>(realloc(*list, sizeof(char*) * (*count + 2)));
    if (!grown) {
        uint32_t rc = SysError(errno);
        TRACE(0, "realloc() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    *list = grown;
    grown[*count] = strdup(name);
    if (!grown[*count]) {
        uint32_t rc = SysError(errno);
        TRACE(0, "malloc() failed: %s\n", ErrObj(rc).GetStr());
        grown[*count] = nullptr;
        return rc;
    }
    grown[++*count] = nullptr;
    return 0;
}

uint32_t ParseAttrList(const char* text, char*** list, int* count) {
    *list = nullptr;
    *count = 0;
    const char* p = text;
    while (*p) {
        const char* end = strchr(p, ',');
        size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        char name[256];
        while (n > 0 && (*p == ' ' || *p == '\t')) {
            p++;
            n--;
        }
        while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t'))
            n--;
        snprintf(name, sizeof name, "%.*s", static_cast<int>(n), p);
        if (uint32_t rc = AddAttrList(name, list, count)) {
            FreeAttrList(*list);
            *list = nullptr;
            *count = 0;
            return rc;
        }
        if (!end) break;
        p = end + 1;
    }
    return 0;
}

void FreeAttrList(char** list) {
    if (!list) return;
    for (char** p = list; *p; p++)
        free(*p);
    free(list);
}
