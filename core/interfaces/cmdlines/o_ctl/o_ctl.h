// o_ctl: one command per omega procedure.  The shared steps of the
// handlers (connection, identity, argument conversion, usage output, the
// result check) and o_ctl's own printers.
#pragma once

#include <rpc/rpc.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/qxutil.h"
#include "cmdsel.h"
#include "proto/omega.h"

namespace octl {

// The omega client alone, or with the caller's user name and the logo
// settings (the phone-book commands); a client that cannot be created ends
// the process with status 1.
CLIENT* omega();
CLIENT* caller();
// The caller's identity: the alpha host and the user name of caller().
void identity(char (&host)[36], char (&user)[11]);
// An identity typed by the caller: refused (status 4) before any call
// unless it is the caller's own or the caller is FAXADM.
void check_identity(const char* host, const char* user);

// Each line (with at most one %s for the program) and a newline on the
// standard error stream; exit 35.
[[noreturn]] void usage(const char* program, std::initializer_list<const char*> lines);
bool is_help(int argc, char** argv);
// The message and a newline on the standard error stream; exit status.
[[noreturn]] void fail(int status, const char* message, const char* arg = nullptr);

template <size_t N> void put(char (&field)[N], const char* text) {
    my_strncpy(field, text ? text : "", N - 1);
}
bool to_ld(const char* text, long* v);
bool to_lx(const char* text, unsigned long* v);

// The delimiter of a single record (default newline) and of the lists
// that turn the two characters "\n" into a newline (default blank).
const char* one_delim(int argc, char** argv, int at);
const char* list_delim(int argc, char** argv, int at);

// Entries per block of the paged listings: omega's JOURNALBLK, else 17.
long journal_block(CLIENT* clnt);

// o_ctl's own printers (standard output).
void print_o_faxg(const o_faxg* r, const char* d);
void print_o_group(const o_group* r, const char* d);
void print_o_group_member(const o_group_member* r, const char* d);
void print_o_pi(const o_pi* r, const char* d);

} // namespace octl

// The result check of every call: a failed call prints "<RPC text>
// (<status>)" and exits 76 for a missing procedure or undecodable
// arguments, else 22.
void* o_ok_any(CLIENT* clnt, void* result);
template <class T> T* o_ok(CLIENT* clnt, T* result) {
    return static_cast<T*>(o_ok_any(clnt, result));
}

// Whether omega has the entry (with no handle the process's client).
bool exist_alpha(const char* key, CLIENT* clnt);
bool exist_faxg(const char* key, CLIENT* clnt);
bool exist_faxl(const char* key, CLIENT* clnt);
bool exist_pi(const char* key, CLIENT* clnt);
bool exist_group(const char* key, CLIENT* clnt);
bool exist_theta(const char* key, CLIENT* clnt);
bool exist_user(const char* alphaid, const char* userid, CLIENT* clnt);

#define OCTL_HANDLER(name) void name##_p(int argc, char** argv);
#include "handlers.inc"
#undef OCTL_HANDLER
