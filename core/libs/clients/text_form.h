// The pieces of the omega records' text forms: a writer that puts the
// caller's separator between fields and a newline after the last, and the
// one-field-per-line readers.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/qxutil.h"
#include "base/timetext.h"

namespace textform {

struct Out {
    FILE* f;
    const char* sep;
    bool first = true;

    void next() {
        if (!first) fputs(sep, f);
        first = false;
    }
    // Left-aligned in width columns; a control character becomes a blank,
    // so that no text adds or shifts a line of a file another program reads.
    template <size_t N> void text(const char (&s)[N], int width) {
        next();
        char buf[N];
        size_t n = 0;
        for (; n < N - 1 && s[n]; n++) {
            unsigned char c = static_cast<unsigned char>(s[n]);
            buf[n] = c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c);
        }
        buf[n] = '\0';
        fprintf(f, "%-*s", width, buf);
    }
    void u16(int width, short v) {
        next();
        fprintf(f, "%*hu", width, static_cast<unsigned short>(v));
    }
    void s16(int width, short v) {
        next();
        fprintf(f, "%*hd", width, v);
    }
    void hex(int width, int v) {
        next();
        fprintf(f, "%*lx", width, static_cast<unsigned long>(static_cast<unsigned>(v)));
    }
    void dec(const char* format, long v) {
        next();
        fprintf(f, format, v);
    }
    void udec(const char* format, int v) {
        next();
        fprintf(f, format, static_cast<unsigned long>(static_cast<unsigned>(v)));
    }
    void jn(int flag) {
        next();
        fputc(j_n(flag), f);
    }
    void end() { fputc('\n', f); }
};

// A text field of at most width characters; the rest of the field is
// cleared.
template <size_t N> bool text(FILE* f, char (&field)[N], int width = N - 1) {
    char buf[N];
    if (frdline_s(f, width, buf) != 1) return false;
    memset(field, 0, N);
    memcpy(field, buf, strlen(buf));
    return true;
}
inline bool u16(FILE* f, short* v) {
    unsigned short x;
    if (!frdline_hu(f, &x)) return false;
    *v = static_cast<short>(x);
    return true;
}
inline bool u32(FILE* f, int* v) {
    unsigned long x;
    if (!frdline_lu(f, &x)) return false;
    *v = static_cast<int>(static_cast<unsigned>(x));
    return true;
}
inline bool x32(FILE* f, int* v) {
    unsigned long x;
    if (!frdline_lx(f, &x)) return false;
    *v = static_cast<int>(static_cast<unsigned>(x));
    return true;
}
inline bool flag(FILE* f, bool_t* v) {
    char c;
    if (!frdline_c(f, &c)) return false;
    *v = char2jn(c) ? 1 : 0;
    return true;
}

} // namespace textform
