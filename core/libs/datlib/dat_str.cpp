/*
 * Works on zero-terminated texts of at most 249 characters, counting positions from 1, and
 * converts between texts and numbers. Many functions first copy their arguments into an Arg, which
 * measures them with __strlen__, and write the result afterwards, so target and source may be the
 * same buffer. Num_Str fills a picture mask through fill_digits once F_round and F_correct have
 * prepared the value; Str_Real reads a number from a text and scales it with F_exp10.
 */
#include "datlib/dat_str.h"

#include "datlib/dat_env.h"
#include "datlib/dat_err.h"
#include "datlib/dat_sys.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace {

// A private copy of a string argument, measured with the library's limit.
struct Arg {
    char text[LIBSTR_SIZE];
    int len;
    explicit Arg(const char* s) {
        len = __strlen__(s);
        memcpy(text, s, len);
        text[len] = '\0';
    }
};

void put(char* target, const char* s, int n) {
    memmove(target, s, n);
    target[n] = '\0';
}

unsigned char uc(char c) {
    return static_cast<unsigned char>(c);
}

bool is_blank(char c) {
    return c == ' ';
}

} // namespace

void EmptyStr(char* buffer) {
    memset(buffer, ' ', 250);
}

void EmptyTast(char*) {}

void TastToStr(const char* label, char* target) {
    char copy[TAST_LEN];
    memcpy(copy, label, TAST_LEN);
    EmptyStr(target);
    memcpy(target, copy, TAST_LEN);
}

void StrToTast(const char* s, char* label) {
    Arg a(s);
    int n = a.len < TAST_LEN ? a.len : TAST_LEN;
    put(label, a.text, n);
}

int __strlen__(const char* s) {
    // The zero must stand within the first 250 bytes, so 249 characters are the longest text
    // accepted; a longer one is library error 17.
    for (int i = 0; i < 250; ++i)
        if (s[i] == '\0') return i;
    err__(17);
}

char* StrEmpty(char* s) {
    s[0] = '\0';
    return s;
}

void StrMake(char* target, char fill, int n) {
    if (n < 0) err__(37);
    if (n > LIBSTR_MAX) err__(38);
    memset(target, fill, n);
    target[n] = '\0';
}

void StrConcat(char* target, const char* s, const char* t) {
    Arg a(s), b(t);
    if (a.len + b.len >= 250) err__(18);
    memcpy(target, a.text, a.len);
    put(target + a.len, b.text, b.len);
}

// The sign is the reverse of strcmp: 1 when s sorts before t, -1 when it sorts after. A text that
// is the beginning of the other comes first, so AB against ABC gives 1. Bytes compare as unsigned,
// which puts codes above 127 behind the ASCII letters.
int __strcmp__(const char* s, const char* t) {
    Arg a(s), b(t);
    int i = 0;
    for (; i < a.len && i < b.len; ++i) {
        if (uc(a.text[i]) != uc(b.text[i])) return uc(a.text[i]) < uc(b.text[i]) ? 1 : -1;
    }
    if (a.len == b.len) return 0;
    return a.len < b.len ? 1 : -1;
}

int __strncmp__(const char* s, const char* t, int n) {
    char a[LIBSTR_SIZE], b[LIBSTR_SIZE];
    StrLeft(a, s, n);
    StrLeft(b, t, n);
    return __strcmp__(a, b);
}

int StrInStr(int start, const char* s, const char* t) {
    Arg a(s), b(t);
    if (start < 1) start = 1;
    // Searching ABCABC for BC from 3 tries positions 3 and 4 in vain and answers 5. An empty t is
    // found at start itself, as long as start is at most one past the end.
    if (a.len < start + b.len - 1) return 0;
    for (int pos = start; pos <= a.len - b.len + 1; ++pos) {
        if (memcmp(a.text + pos - 1, b.text, b.len) == 0) return pos;
    }
    return 0;
}

void StrMid(char* target, const char* s, int start, int n) {
    Arg a(s);
    if (start < 1) start = 1;
    if (start > a.len || n <= 0) {
        target[0] = '\0';
        return;
    }
    int avail = a.len - start + 1;
    put(target, a.text + start - 1, n < avail ? n : avail);
}

void StrLeft(char* target, const char* s, int n) {
    Arg a(s);
    if (n < 0) n = 0;
    put(target, a.text, n < a.len ? n : a.len);
}

void StrRight(char* target, const char* s, int n) {
    Arg a(s);
    if (n < 0) n = 0;
    if (n > a.len) n = a.len;
    put(target, a.text + a.len - n, n);
}

void StrMerge(char* target, const char* s, int start, int n) {
    Arg src(s);
    int tlen = __strlen__(target);
    if (start < 1 || start > tlen || n <= 0) return;
    // The target keeps its length: merging xy into ABCDEF at 3 with n = 3 gives ABxy, a blank and
    // F.
    if (start + n - 1 > tlen) n = tlen - start + 1;
    for (int i = 0; i < n; ++i)
        target[start - 1 + i] = i < src.len ? src.text[i] : ' ';
}

void Int_Str(char* target, int value, int width) {
    IntToStr(target, value, width);
}

void ConNumStr(char* target, double value) {
    RealToStr(target, value);
}

namespace {

bool in_run(char c) {
    return c == ',' || c == '.' || c == '*' || c == '0' || c == '#';
}

bool digit_place(char c) {
    return c == '#' || c == '*' || c == '0';
}

// The picture walk of Num_Str; false when the number does not fit.
bool fill_digits(char* out, const char* mask, int mlen, double number) {
    int start = 0;
    while (start < mlen && !(digit_place(mask[start]) || mask[start] == '.'))
        ++start;
    if (start == mlen) return true;
    int k = 0;
    // k is the number of digit places before the comma and fixes the weight of the first one. For
    // mask #.##0,00 k is 4 and place starts at 1000, so 1234.5 becomes 1.234,50, while 5 becomes
    // four blanks and 5,00.
    for (int i = start; i < mlen && mask[i] != ','; ++i)
        if (digit_place(mask[i])) ++k;
    double place = F_exp10(k - 1);
    bool leading = true;
    char dot_fill = ' '; // what a "." shows among leading zeros
    int i = start;
    for (;;) {
        if (mask[i] == ',') ++i;
        if (mask[i] == '.') {
            out[i] = leading ? dot_fill : '.';
            ++i;
        }
        if (i >= mlen) break;
        double q = number / place;
        // The first place would need more than one digit: 12345 in #.##0,00 gives 12.345 here.
        if (q >= 10.0) return false;
        int d = static_cast<int>(q);
        number -= d * place;
        char c = mask[i];
        if (d != 0) {
            leading = false;
            out[i] = static_cast<char>('0' + d);
        } else if (c == '#') {
            out[i] = leading ? ' ' : '0';
        } else if (c == '*') {
            out[i] = leading ? '*' : '0';
            if (leading) dot_fill = '*';
        } else if (c == '0') {
            out[i] = '0';
            // A forced zero makes the next dot visible although only zeros have come so far: mask
            // 0.000 shows 7 as 0.007.
            if (leading) dot_fill = '.';
        }
        place /= 10.0;
        ++i;
        if (i >= mlen || !in_run(mask[i])) break;
    }
    return true;
}

} // namespace

void Num_Str(char* target, double value, const char* mask, int* overflow) {
    Arg m(mask);
    char out[LIBSTR_SIZE];
    memcpy(out, m.text, m.len + 1);
    int over = 0;
    bool negative = value < 0;
    double number = std::fabs(value);

    const char* comma = strchr(m.text, ',');
    if (comma != nullptr) {
        // r counts the zeros right behind the comma, and the value is rounded to that many
        // decimals. fill_digits cuts digits off instead of rounding, so F_correct lifts the value
        // a little to keep a stored 0.28999... from showing as 0,28. Without a comma nothing is
        // rounded: 7.9 in ##0 shows 7.
        int r = 0;
        while (comma[1 + r] == '0')
            ++r;
        number = F_correct(F_round(number, r), 1, 15);
    }
    if (!fill_digits(out, m.text, m.len, number)) over = 1;
    const char* minus = strchr(m.text, '-');
    if (minus != nullptr)
        out[minus - m.text] = negative ? '-' : ' ';
    else if (negative)
        over = 1;
    // On overflow the target shows the bare mask, also when a negative value finds no minus sign
    // in it.
    if (over) memcpy(out, m.text, m.len + 1);
    put(target, out, m.len);
    if (overflow != nullptr) *overflow = over;
}

double Str_Real(const char* s, int* error) {
    Arg a(s);
    int i = 0;
    while (i < a.len && is_blank(a.text[i]))
        ++i;
    int err = (i == a.len) ? 1 : 0;

    double mantissa = 0, scale = 0.1;
    bool negative = false, point = false, in_exp = false, exp_negative = false;
    int int_digits = 0, frac_digits = 0, exp_digits = 0;
    long exponent = 0;
    for (; !err && i < a.len; ++i) {
        char c = a.text[i];
        if (c == '+') {
            continue;
        } else if (c == '.' || c == ',') {
            // A point inside the exponent has no meaning; refuse it.
            if (point || in_exp) err = 1;
            point = true;
        } else if (c == '-') {
            if (!in_exp) {
                // The sign stands before the number.
                if (negative || int_digits > 0 || point) err = 1;
                negative = true;
            } else {
                if (exp_negative || exp_digits > 0) err = 1;
                exp_negative = true;
            }
        } else if (c == 'e' || c == 'E') {
            if (in_exp || int_digits == 0) err = 1;
            in_exp = true;
        } else if (c >= '0' && c <= '9') {
            int d = c - '0';
            if (in_exp) {
                if (exponent < 100000) exponent = exponent * 10 + d;
                ++exp_digits;
            } else if (point) {
                mantissa += d * scale;
                scale /= 10;
                ++frac_digits;
            } else {
                mantissa = mantissa * 10 + d;
                ++int_digits;
            }
        } else {
            err = 1;
        }
    }
    if (!err && point && frac_digits == 0) err = 1;
    if (!err && in_exp && exp_digits == 0) err = 1;
    // On an error the value is what had been read so far, without the exponent, so callers must
    // look at error first. Otherwise -12,5e2 gives -12.5 times 100, that is -1250.
    double value = negative ? -mantissa : mantissa;
    if (!err) value *= F_exp10(exp_negative ? -exponent : exponent);
    if (error != nullptr) *error = err;
    return value;
}

char __toupper__(char c) {
    unsigned char u = uc(c);
    // In Latin-1 the accented small letters from 224 to 254 lie 32 above their capitals from 192
    // to 222; 223 and 255 are outside both ranges.
    if (islower(u) || (u >= 224 && u <= 254)) return static_cast<char>(u - 32);
    return c;
}

char __tolower__(char c) {
    unsigned char u = uc(c);
    if (isupper(u) || (u >= 192 && u <= 222)) return static_cast<char>(u + 32);
    return c;
}

int BlankOnly(const char* s) {
    Arg a(s);
    for (int i = 0; i < a.len; ++i)
        if (!is_blank(a.text[i])) return 0;
    return 1;
}

void __strupper__(char* target, const char* s) {
    Arg a(s);
    for (int i = 0; i < a.len; ++i)
        a.text[i] = __toupper__(a.text[i]);
    put(target, a.text, a.len);
}

void __strlower__(char* target, const char* s) {
    Arg a(s);
    for (int i = 0; i < a.len; ++i)
        a.text[i] = __tolower__(a.text[i]);
    put(target, a.text, a.len);
}

void CutBlanks(char* s) {
    // Cuts at the first blank, not just at the end: AB CD becomes AB.
    int i = 0;
    while (i < LIBSTR_MAX && s[i] != '\0' && !is_blank(s[i]))
        ++i;
    s[i] = '\0';
}

void RemoveTrailingBlanks(char* s) {
    int n = __strlen__(s);
    while (n > 0 && is_blank(s[n - 1]))
        --n;
    s[n] = '\0';
}

void RemoveLeadingBlanks(char* s) {
    Arg a(s);
    int i = 0;
    while (i < a.len && is_blank(a.text[i]))
        ++i;
    put(s, a.text + i, a.len - i);
}

void RemoveBlanks(char* s) {
    Arg a(s);
    int n = 0;
    for (int i = 0; i < a.len; ++i)
        if (!is_blank(a.text[i])) s[n++] = a.text[i];
    s[n] = '\0';
}

double F_round(double value, int n) {
    double result = 0;
    RoundReal(&result, value, n);
    return result;
}

double F_exp10(double e) {
    // Counts whole steps, so a fraction in e adds a full step: 2.5 gives 1000. Too large an e
    // gives infinity, and its negative gives 0.
    double magnitude = std::fabs(e);
    double product = 1;
    // Past the range of a double the product no longer changes.
    while (magnitude > 0 && std::isfinite(product)) {
        product *= 10;
        magnitude -= 1;
    }
    return e < 0 ? 1 / product : product;
}

double F_correct(double x, double a, double b) {
    if (x == 0) return 0;
    // For 1234.5 k is 3, and with a = 1 and b = 15 the amount added is 5e-12. It is added upwards,
    // so a negative x would move towards zero; Num_Str passes the absolute value.
    double k = std::trunc(std::log10(std::fabs(x)));
    return x + 5 * a * F_exp10(k - b);
}
