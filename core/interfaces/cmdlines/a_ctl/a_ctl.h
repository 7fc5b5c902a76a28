// a_ctl: one command per alpha procedure.  The handlers, their shared
// steps (connection sets, argument conversions, usage output) and a_ctl's
// own record printers.
#pragma once

#include <rpc/rpc.h>

#include <cstdio>
#include <cstring>

#include "base/qxutil.h"
#include "cmdsel.h"
#include "proto/alpha.h"
#include "proto/alpha_text.h"
#include "proto/omega.h"
#include "rpccheck.h"

namespace actl {

// InitApp with the user set (alpha, the login name, the logo settings) or
// the plain set (alpha alone), mode 3; answers alpha's handle.
CLIENT* user_set(int level);
CLIENT* plain_set(int level);
// The caller's user name fixed by the user set.
const char* user();

// Writes the lines (each may hold one %s for the program) on the standard
// error stream and exits 35.
[[noreturn]] void usage(const char* program, const char* const* lines);
bool is_help(const char* arg);

template <size_t N> void put(char (&field)[N], const char* text) {
    my_strncpy(field, text ? text : "", N - 1);
}
// The first blank-separated word of the text, at most N - 1 characters
// (a "%<width>s" conversion).
template <size_t N> void word(char (&field)[N], const char* text) {
    char format[16];
    snprintf(format, sizeof format, "%%%zus", N - 1);
    field[0] = '\0';
    if (text) sscanf(text, format, field);
}
// sscanf conversions; a text that does not convert gives 0.
unsigned short hu(const char* text);
unsigned long lu(const char* text);
long ld(const char* text);
unsigned long lx(const char* text);
// As above, 0 when the text does not convert.
bool try_ld(const char* text, long* v);

// Bytes to the standard output unchanged.
void put_bytes(const char* data, size_t length);

// The delimiter rule of the lists without options: with one further
// argument "-u" means no count line and delimiter dflt, any other text is
// the delimiter; with two the first suppresses the count only when it is
// "-u" and the second is the delimiter.  `rest` points at the arguments
// after the fixed ones.
const char* list_delimiter(int rest_count, char** rest, const char* dflt, bool* count_line);

// a_ctl's own printers.
constexpr int PRINT_NAMES = 2; // field-name form (-v)
constexpr int PRINT_WORDS = 8; // error status in words (-u)
void print_e_zeile(const a_e_rec* rec, int flags, const char* delim);
void print_e_zeile_new(const a_e_rec_v1* rec, int flags, const char* delim);
void print_p_zeile_u(const a_p_rec* rec, const char* delim);
void print_s_rec_u(const a_s_rec* rec, const char* delim);
void print_s_rec_new_u(const a_s_rec_v1* rec, const char* delim);
void print_a_user_2(const a_user_rec* rec, const char* delim);
void print_o_faxl_sh(const o_faxl* rec, const char* delim);
const char* errstat_word(int errstat);

// The journal block size of the listings (JOURNALBLK, else 50).
long journal_block(CLIENT* clnt);

} // namespace actl

#define ACTL_HANDLER(name) void name##_p(int argc, char** argv);
#include "handlers.inc"
#undef ACTL_HANDLER
