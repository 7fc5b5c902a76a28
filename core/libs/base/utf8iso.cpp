#include "base/utf8iso.h"

#include <array>
#include <cstring>

namespace {

struct Range {
    unsigned short first, last;
};
// Codes that keep their own value in the 8-bit code.
constexpr Range kIdentity[] = {
    {0x07, 0x07}, {0x09, 0x0A}, {0x0C, 0x0D}, {0x20, 0x26}, {0x28, 0x5F}, {0x61, 0x7F},
    {0xA0, 0xA3}, {0xA5, 0xA5}, {0xA7, 0xA7}, {0xA9, 0xAB}, {0xAD, 0xB3}, {0xB5, 0xB7},
    {0xB9, 0xBB}, {0xBF, 0xD7}, {0xD9, 0xF6}, {0xF8, 0xFF},
};
struct Moved {
    unsigned short first, last;
    unsigned char byte;
};
// Codes placed elsewhere: the curly quotes at 0x27 and 0x60, the euro sign
// and the letters of ISO 8859-15, typographic characters at 0x80 to 0x93.
constexpr Moved kMoved[] = {
    {0x0027, 0x0027, 0x27}, {0x0060, 0x0060, 0x80}, {0x0110, 0x0110, 0xD0}, {0x0131, 0x0131, 0x83},
    {0x0152, 0x0152, 0xBC}, {0x0153, 0x0153, 0xBD}, {0x0160, 0x0160, 0xA6}, {0x0161, 0x0161, 0xA8},
    {0x0178, 0x0178, 0xBE}, {0x017D, 0x017D, 0xB4}, {0x017E, 0x017E, 0xB8}, {0x0189, 0x0189, 0xD0},
    {0x0192, 0x0192, 0x84}, {0x02C6, 0x02C6, 0x81}, {0x02C9, 0x02C9, 0xAF}, {0x02D8, 0x02D8, 0x8F},
    {0x02DC, 0x02DC, 0x82}, {0x03BC, 0x03BC, 0xB5}, {0x2000, 0x2006, 0x20}, {0x2009, 0x200A, 0x20},
    {0x2010, 0x2011, 0xAD}, {0x2013, 0x2013, 0x8D}, {0x2018, 0x2018, 0x60}, {0x2019, 0x2019, 0x27},
    {0x201C, 0x201C, 0x85}, {0x201D, 0x201D, 0x86}, {0x201E, 0x201E, 0x90}, {0x2020, 0x2020, 0x8B},
    {0x2021, 0x2021, 0x8C}, {0x2022, 0x2022, 0x8E}, {0x2026, 0x2026, 0x91}, {0x2030, 0x2030, 0x92},
    {0x2039, 0x2039, 0x87}, {0x203A, 0x203A, 0x88}, {0x20AC, 0x20AC, 0xA4}, {0x2122, 0x2122, 0x93},
    {0x2212, 0x2212, 0x2D}, {0x2215, 0x2215, 0x2F}, {0x2219, 0x2219, 0xB7}, {0xFB01, 0xFB01, 0x89},
    {0xFB02, 0xFB02, 0x8A},
};
// The apostrophe keeps its place: 8-bit input passes it unchanged, and a
// text in UTF-8 must not lose it where the same text in 8 bits keeps it.

unsigned char lookup(unsigned short code) {
    for (const Range& r : kIdentity)
        if (code >= r.first && code <= r.last) return static_cast<unsigned char>(code);
    for (const Moved& m : kMoved)
        if (code >= m.first && code <= m.last) return m.byte;
    return 0;
}

bool continuation(unsigned char b) {
    return b >= 0x80 && b <= 0xBF;
}

} // namespace

int utf8_to_uc2(const unsigned char* data, int* pos, unsigned short* code) {
    if (!data || !pos || !code) return 0;
    const unsigned char* p = data + *pos;
    unsigned char b = p[0];
    if (b < 0x80) {
        *code = b;
        *pos += 1;
        return 1;
    }
    *code = 0xFFFD;
    if (b <= 0xBF || b >= 0xF0) {
        *pos += 1;
        return 0;
    }
    if (b <= 0xDF) {
        if (!continuation(p[1])) {
            *pos += 1;
            return 0;
        }
        unsigned c = ((b & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        *pos += 2;
        if (c < 0x80) return 0;
        *code = static_cast<unsigned short>(c);
        return 1;
    }
    if (!continuation(p[1])) {
        *pos += 1;
        return 0;
    }
    if (!continuation(p[2])) {
        *pos += 2;
        return 0;
    }
    unsigned c = ((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    *pos += 3;
    if (c < 0x800) return 0;
    *code = static_cast<unsigned short>(c);
    return 1;
}

int uc2_to_iso(unsigned short code, unsigned char* byte, int* cls) {
    if (!byte || !cls) return 0;
    *byte = lookup(code);
    if (*byte)
        *cls = UC_MAPPED;
    else
        *cls = (code == 0x080C || code == 0xFEFF) ? UC_DROPPED : UC_NOMAP;
    return 1;
}

int utf8_to_iso(const unsigned char* data, int* pos, unsigned char* byte, int* cls) {
    if (!data || !pos || !byte || !cls) return 0;
    unsigned short code;
    if (!utf8_to_uc2(data, pos, &code)) {
        *byte = 0;
        *cls = UC_BADSEQ;
        return 1;
    }
    return uc2_to_iso(code, byte, cls);
}

char* utf8_to_iso_string(const char* str, char* out, size_t size, const char* replacement) {
    if (!str || !out) return nullptr;
    if (size == 0) return out;
    size_t rlen = replacement ? strlen(replacement) : 0;
    const auto* data = reinterpret_cast<const unsigned char*>(str);
    int pos = 0;
    size_t k = 0;
    while (data[pos] && k < size) {
        unsigned char b;
        int cls;
        utf8_to_iso(data, &pos, &b, &cls);
        if (cls == UC_MAPPED) {
            out[k++] = static_cast<char>(b);
        } else if ((cls == UC_NOMAP || cls == UC_BADSEQ) && rlen > 0 && k + rlen < size) {
            memcpy(out + k, replacement, rlen);
            k += rlen;
        }
    }
    out[k < size ? k : size - 1] = '\0';
    return out;
}

int utf8_incomplete_tail(const unsigned char* data, int n) {
    // A lead byte within the last two bytes whose sequence reaches past the
    // end, with only continuation bytes after it.
    for (int back = 1; back <= 2 && back <= n; ++back) {
        unsigned char b = data[n - back];
        if (continuation(b)) continue;
        int need = (b >= 0xC0 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : 1;
        return need > back ? back : 0;
    }
    return 0;
}
