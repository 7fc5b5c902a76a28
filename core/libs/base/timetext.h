// Time texts, typed line readers for the line-per-value text files, the
// configuration line scanner and a few small helpers of the base runtime.
//
// A time is seconds since 1 January 1970 UTC held as a signed 32-bit value
// (carried in a long); 0 means no time.  Conversions to and from dates use the
// machine's local time zone.
#pragma once

#include <cstdint>
#include <cstdio>

// Largest time that ZeitString shows: one day before the largest 32-bit value,
// so that the local-time conversion never leaves the 32-bit range.
constexpr long ZEIT_MAX = 2147397247L;
// Size a buffer for ZeitString needs (17 characters and the NUL).
constexpr int ZEIT_LEN = 18;

// The time text "%2d.%2d.%02d %2d:%02d:%02d" (day, month, year modulo 100,
// hour, minute, second); "illegal time" for a negative time.  Returns buf.
char* ZeitString(long t, char* buf);
// Parses a time text (a date with time of day, or a time of day of today);
// an empty text is time 0.  1 on success, 0 on failure (t unchanged).
int str2zeit(const char* text, long* t);
// Local fields of a time: day of month, month 1-12, years since 1900, hour,
// minute, second, weekday (0 Sunday).  Null pointers are skipped.
void timestampc(long t, int* day, int* month, int* year, int* hour, int* minute, int* second,
                int* weekday);
// The current time; timec also stores it in *out when out is given.
long timec(long* out);
long utTimeCurrent();
// Flag bit 0: the time as "%lu"; else the time text, or "" for time 0.
// buf needs ZEIT_LEN (or 21 with bit 0) bytes.  Returns buf.
char* sprintf_time(char* buf, int flags, long t);

// Line readers: each reads exactly one line and answers 0 at the end of the
// stream or when the value does not convert (the output is then untouched).
// frdline_s keeps at most width characters (text needs width + 1 bytes),
// skips the rest of the line and strips trailing blanks, tabs and CRs.
int frdline_s(FILE* f, int width, char* text);
int frdline_c(FILE* f, char* c);
int frdline_hu(FILE* f, unsigned short* v);
int frdline_d(FILE* f, int* v);
int frdline_lu(FILE* f, unsigned long* v);
int frdline_lx(FILE* f, unsigned long* v);
// Hexadecimal byte; fails for values of 256 and above.
int frdline_bx(FILE* f, unsigned char* v);
// A time text (an empty line gives 0).
int frdline_zeit(FILE* f, long* t);
// Flag bit 0: "%lu" seconds (an empty line gives 0); else as frdline_zeit.
int frdline_time(FILE* f, int flags, long* t);

// Token kinds of the scanner.
enum : int {
    SCAN_ERROR = 0,
    SCAN_NAME = 1,
    SCAN_NUMBER = 2,
    SCAN_STRING = 3,
    SCAN_CHAR = 4,
    SCAN_END = 5,
};
constexpr int SCAN_TEXT_MAX = 80;

struct ScanToken {
    int kind;
    int len;                      // characters collected in text
    char text[SCAN_TEXT_MAX + 1]; // name (upper case), quoted text or number digits
    int32_t value;                // number value
    char ch;                      // the single character
};

// Reads the next token of the line from the 1-based position *pos and moves
// *pos past it.  Returns the token's kind.
int scan(const char* line, int* pos, ScanToken* tok);
// Moves *pos over blanks and tabs.
void ScanSpace(const char* line, int* pos);
// Appends one character to the token's text (at most SCAN_TEXT_MAX kept).
void addchar(ScanToken* tok, char c);
// Convert the collected digits into tok->value; 1 when they form a valid
// number of at most 2147483647, else 0.  decodehex ignores a final H,
// decodeoct a final B.
int decodedez(ScanToken* tok);
int decodehex(ScanToken* tok);
int decodeoct(ScanToken* tok);

// Copies text to dst, terminates it and returns the address of the NUL.
char* add_str(char* dst, const char* text);
// Fixed-point text with nine decimals in a static buffer.
const char* float_string_f(double x);
// *p, or 0 for no pointer.
int boolp(const int* p);
// The banner line programs print at start (ends with a newline).
const char* copyright_str();
// Free space on the file system holding path: 0 enough, 72 short (5 % or
// less available), 73 full (2 % or less), 37 when it cannot be asked.
int test_filesystem(const char* path);
// 'a' + n: the last letter of page file names.
char utPctGetChar(int n);
