// Time texts, typed line readers, the configuration line scanner and small
// helpers of the base runtime.
#include "base/timetext.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/statvfs.h>

namespace {

bool to_local(long t, struct tm* tm) {
    time_t tt = static_cast<time_t>(t);
    return localtime_r(&tt, tm) != nullptr;
}

// mktime, with a result outside the 32-bit time range counted as a failure:
// every time field of the system is 32 bits wide.
long local_to_time(struct tm* tm) {
    time_t r = mktime(tm);
    if (r == static_cast<time_t>(-1) || r > INT32_MAX || r < INT32_MIN) return -1;
    return static_cast<long>(r);
}

void my_copy(char* dst, const char* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = '\0';
}

bool is_blank(int c) {
    return c == ' ' || c == '\t';
}

} // namespace

char* ZeitString(long t, char* buf) {
    if (t < 0) {
        std::strcpy(buf, "illegal time");
        return buf;
    }
    if (t > ZEIT_MAX) t = ZEIT_MAX;
    struct tm tm;
    if (!to_local(t, &tm)) {
        std::strcpy(buf, "illegal time");
        return buf;
    }
    // The fields of a valid local time always give 17 characters.
    char text[64];
    std::snprintf(text, sizeof text, "%2d.%2d.%02d %2d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
    my_copy(buf, text, ZEIT_LEN - 1);
    return buf;
}

int str2zeit(const char* text, long* t) {
    if (text == nullptr) return 0;
    if (*text == '\0') {
        *t = 0;
        return 1;
    }
    unsigned short num[6] = {0, 0, 0, 0, 0, 0};
    char sep[5] = {0, 0, 0, 0, 0};
    int end = -1;
    int items =
        std::sscanf(text, "%hu%c%hu%c%hu%c%hu%c%hu%c%hu%n", &num[0], &sep[0], &num[1], &sep[1],
                    &num[2], &sep[2], &num[3], &sep[3], &num[4], &sep[4], &num[5], &end);
    if (items <= 0) return 0;
    // Item i is number i/2 when i is even, separator i/2 when odd.
    int start;
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    if (items >= 7) {
        if (sep[0] != '.' || sep[1] != '.' || sep[2] != ' ') return 0;
        tm.tm_mday = num[0];
        tm.tm_mon = num[1] - 1;
        int yy = num[2] % 100;
        tm.tm_year = yy < 69 ? yy + 100 : yy;
        start = 6;
        // The pattern stops after the second; what follows it must be blank.
        if (end >= 0) {
            for (const char* p = text + end; *p; ++p)
                if (!std::isspace(static_cast<unsigned char>(*p))) return 0;
        }
    } else {
        time_t now = time(nullptr);
        if (localtime_r(&now, &tm) == nullptr) return 0;
        start = 0;
    }
    int rest = items - start;
    if (rest >= 6) return 0;
    int first = start / 2;
    tm.tm_hour = num[first];
    tm.tm_min = 0;
    tm.tm_sec = 0;
    if (rest >= 2 && sep[first] != ':') return 0;
    if (rest >= 3) tm.tm_min = num[first + 1];
    if (rest >= 4 && sep[first + 1] != ':') return 0;
    if (rest >= 5) tm.tm_sec = num[first + 2];
    tm.tm_isdst = -1;
    long r = local_to_time(&tm);
    if (r == -1) return 0;
    *t = r;
    return 1;
}

void timestampc(long t, int* day, int* month, int* year, int* hour, int* minute, int* second,
                int* weekday) {
    struct tm tm;
    if (!to_local(t, &tm)) std::memset(&tm, 0, sizeof tm);
    if (day) *day = tm.tm_mday;
    if (month) *month = tm.tm_mon + 1;
    if (year) *year = tm.tm_year;
    if (hour) *hour = tm.tm_hour;
    if (minute) *minute = tm.tm_min;
    if (second) *second = tm.tm_sec;
    if (weekday) *weekday = tm.tm_wday;
}

long timec(long* out) {
    long now = static_cast<long>(time(nullptr));
    if (out) *out = now;
    return now;
}

long utTimeCurrent() {
    return static_cast<long>(time(nullptr));
}

char* sprintf_time(char* buf, int flags, long t) {
    if (flags & 1)
        std::sprintf(buf, "%lu", static_cast<unsigned long>(t));
    else if (t == 0)
        buf[0] = '\0';
    else
        ZeitString(t, buf);
    return buf;
}

int frdline_s(FILE* f, int width, char* text) {
    int c = std::getc(f);
    if (c == EOF) return 0;
    int n = 0;
    while (c != EOF && c != '\n') {
        if (n < width) text[n++] = static_cast<char>(c);
        c = std::getc(f);
    }
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r'))
        --n;
    text[n] = '\0';
    return 1;
}

int frdline_c(FILE* f, char* c) {
    int ch = std::getc(f);
    if (ch == EOF) return 0;
    *c = ch == '\n' ? '\0' : static_cast<char>(ch);
    while (ch != EOF && ch != '\n')
        ch = std::getc(f);
    return 1;
}

int frdline_hu(FILE* f, unsigned short* v) {
    char buf[21];
    unsigned short x;
    if (!frdline_s(f, 20, buf) || std::sscanf(buf, "%hu", &x) != 1) return 0;
    *v = x;
    return 1;
}

int frdline_d(FILE* f, int* v) {
    char buf[21];
    int x;
    if (!frdline_s(f, 20, buf) || std::sscanf(buf, "%d", &x) != 1) return 0;
    *v = x;
    return 1;
}

int frdline_lu(FILE* f, unsigned long* v) {
    char buf[31];
    unsigned long x;
    if (!frdline_s(f, 30, buf) || std::sscanf(buf, "%lu", &x) != 1) return 0;
    *v = x;
    return 1;
}

int frdline_lx(FILE* f, unsigned long* v) {
    char buf[31];
    unsigned long x;
    if (!frdline_s(f, 30, buf) || std::sscanf(buf, "%lx", &x) != 1) return 0;
    *v = x;
    return 1;
}

int frdline_bx(FILE* f, unsigned char* v) {
    char buf[31];
    unsigned long x;
    if (!frdline_s(f, 30, buf) || std::sscanf(buf, "%lx", &x) != 1 || x >= 256) return 0;
    *v = static_cast<unsigned char>(x & 0xff);
    return 1;
}

int frdline_zeit(FILE* f, long* t) {
    char buf[31];
    long x;
    if (!frdline_s(f, 30, buf) || !str2zeit(buf, &x)) return 0;
    *t = x;
    return 1;
}

int frdline_time(FILE* f, int flags, long* t) {
    if (!(flags & 1)) return frdline_zeit(f, t);
    char buf[31];
    if (!frdline_s(f, 30, buf)) return 0;
    if (buf[0] == '\0') {
        *t = 0;
        return 1;
    }
    unsigned long x;
    if (std::sscanf(buf, "%lu", &x) != 1) return 0;
    *t = static_cast<long>(x);
    return 1;
}

// ---------------------------------------------------------------- scanner

void ScanSpace(const char* line, int* pos) {
    int len = static_cast<int>(std::strlen(line));
    while (*pos >= 1 && *pos <= len && is_blank(line[*pos - 1]))
        ++*pos;
}

void addchar(ScanToken* tok, char c) {
    if (tok->len < SCAN_TEXT_MAX) tok->text[tok->len++] = c;
    tok->text[tok->len] = '\0';
}

namespace {

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Converts text[0..n) in the given base; 0 for a bad digit, no digit at all
// or a value above 2147483647.
int decode(ScanToken* tok, int n, int base) {
    if (n <= 0) return 0;
    int64_t v = 0;
    for (int i = 0; i < n; ++i) {
        int d = hexval(tok->text[i]);
        if (d < 0 || d >= base) return 0;
        v = v * base + d;
        if (v > INT32_MAX) return 0;
    }
    tok->value = static_cast<int32_t>(v);
    return 1;
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_alpha(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_line_end(char c) {
    return c == '\0' || c == '\n' || c == '\r';
}

} // namespace

int decodedez(ScanToken* tok) {
    return decode(tok, tok->len, 10);
}

int decodehex(ScanToken* tok) {
    int n = tok->len;
    if (n > 0 && upper(tok->text[n - 1]) == 'H') --n;
    return decode(tok, n, 16);
}

int decodeoct(ScanToken* tok) {
    int n = tok->len;
    if (n > 0 && upper(tok->text[n - 1]) == 'B') --n;
    return decode(tok, n, 8);
}

int scan(const char* line, int* pos, ScanToken* tok) {
    tok->kind = SCAN_ERROR;
    tok->len = 0;
    tok->text[0] = '\0';
    tok->value = 0;
    tok->ch = '\0';
    if (*pos < 1) *pos = 1;
    ScanSpace(line, pos);
    int len = static_cast<int>(std::strlen(line));
    if (*pos > len || is_line_end(line[*pos - 1])) {
        tok->kind = SCAN_END;
        return tok->kind;
    }
    int i = *pos - 1;
    char c = upper(line[i]);
    if (c == '"' || c == '\'') {
        char quote = c;
        ++i;
        while (i < len && line[i] != quote)
            addchar(tok, line[i++]);
        if (i >= len) {
            *pos = len + 1;
            tok->kind = SCAN_ERROR;
            return tok->kind;
        }
        *pos = i + 2;
        tok->kind = SCAN_STRING;
        return tok->kind;
    }
    if (is_digit(c)) {
        bool decimal_only = true;
        while (i < len && is_digit(line[i]))
            addchar(tok, line[i++]);
        while (i < len && hexval(upper(line[i])) >= 0) {
            if (!is_digit(line[i])) decimal_only = false;
            addchar(tok, upper(line[i++]));
        }
        bool hex = false;
        if (i < len && upper(line[i]) == 'H') {
            addchar(tok, 'H');
            ++i;
            hex = true;
        }
        *pos = i + 1;
        int ok;
        if (hex) {
            ok = decodehex(tok);
        } else if (decimal_only) {
            ok = decodedez(tok);
        } else {
            // Octal: decimal digits followed by exactly one B.
            int n = tok->len;
            bool octal = n >= 2 && tok->text[n - 1] == 'B';
            for (int k = 0; octal && k < n - 1; ++k)
                octal = is_digit(tok->text[k]);
            ok = octal && decodeoct(tok);
        }
        tok->kind = ok ? SCAN_NUMBER : SCAN_ERROR;
        if (!ok) tok->value = 0;
        return tok->kind;
    }
    if (is_alpha(c)) {
        while (i < len && (is_alpha(upper(line[i])) || is_digit(line[i])))
            addchar(tok, upper(line[i++]));
        *pos = i + 1;
        tok->kind = SCAN_NAME;
        return tok->kind;
    }
    tok->ch = line[i];
    *pos = i + 2;
    tok->kind = SCAN_CHAR;
    return tok->kind;
}

// ---------------------------------------------------------------- others

char* add_str(char* dst, const char* text) {
    size_t n = std::strlen(text);
    std::memmove(dst, text, n);
    dst[n] = '\0';
    return dst + n;
}

const char* float_string_f(double x) {
    static char buf[64];
    char* p = buf;
    if (x < 0) {
        *p++ = '-';
        x = -x;
    }
    if (!(x < 2147483647.0)) {
        std::strcpy(p, "*****************");
        return buf;
    }
    unsigned long whole = static_cast<unsigned long>(x);
    double fraction = x - static_cast<double>(whole);
    unsigned long long dec = static_cast<unsigned long long>((fraction + 1.0) * 1000000000.0);
    // A fraction just below one can round up to a whole one in the sum; it
    // must stay nine nines, not become zero decimals of the wrong integer.
    if (dec >= 2000000000ULL) dec = 1999999999ULL;
    std::snprintf(p, sizeof buf - 1, "%lu.%09llu", whole, dec - 1000000000ULL);
    return buf;
}

int boolp(const int* p) {
    return p ? *p : 0;
}

const char* copyright_str() {
    return "Quorix message server, Copyright (c) 1992-2026 Quorix\n";
}

int test_filesystem(const char* path) {
    struct statvfs st;
    const char* where = (path && *path) ? path : ".";
    if (statvfs(where, &st) != 0 || st.f_blocks == 0) return 37;
    double avail = static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize);
    double total = static_cast<double>(st.f_blocks) * static_cast<double>(st.f_frsize);
    double ratio = avail / total;
    if (ratio > 0.05) return 0;
    if (ratio > 0.02) return 72;
    return 73;
}

char utPctGetChar(int n) {
    return static_cast<char>('a' + n);
}
