// Command bodies over omega's directory data that both tools share: a_ctl
// calls alpha's relaying procedures, o_ctl omega's own.  Each body takes
// the server letter ('a' or 'o'), the client stub and the result check of
// its tool; the paged listings also take the tool's block size.
#pragma once

#include <rpc/rpc.h>

#include "proto/omega.h"

using MetaCheck = void* (*)(CLIENT* clnt, void* result);
// Entries per block of a paged listing.
using MetaBlockSize = long (*)(CLIENT* clnt);

using meta_apply_ron_proc = o_apply_route_new_o* (*)(o_apply_route_new_i*, CLIENT*);
using meta_get_fxln_proc = o_get_faxl_new_o* (*)(o_get_faxl_new_i*, CLIENT*);
using meta_mu_addr_yes_proc = bool_t* (*)(char*, CLIENT*);
using meta_mu_addr_proc = o_muser* (*)(char*, CLIENT*);
using meta_mu_line_proc = o_muser* (*)(char*, CLIENT*);
using meta_mu_a_ll_proc = o_get_mu_ll_o* (*)(o_get_mu_addr_ll_i*, CLIENT*);
using meta_mu_l_ll_proc = o_get_mu_ll_o* (*)(o_get_mu_line_ll_i*, CLIENT*);
using meta_put_mu_proc = bool_t* (*)(o_muser*, CLIENT*);
using meta_del_gwu_proc = short* (*)(o_del_gwuser_i*, CLIENT*);
using meta_get_gwu_proc = o_get_gwuser_o* (*)(o_get_gwuser_i*, CLIENT*);
using meta_get_gwu_ll_proc = o_get_gwuser_ll_o* (*)(o_get_gwuser_ll_i*, CLIENT*);
using meta_put_gwu_proc = short* (*)(o_gwuser*, CLIENT*);
using meta_get_ron_ll_proc = o_get_route_new_ll_o* (*)(o_get_route_new_ll_i*, CLIENT*);

void meta_apply_ron(int argc, char** argv, char server, meta_apply_ron_proc proc, MetaCheck check);
void meta_get_fxln(int argc, char** argv, char server, meta_get_fxln_proc proc, MetaCheck check);
void meta_del_mu(int argc, char** argv, char server, meta_mu_addr_yes_proc proc, MetaCheck check);
void meta_get_mu_addr(int argc, char** argv, char server, meta_mu_addr_proc proc, MetaCheck check);
void meta_get_mu_a_ll(int argc, char** argv, char server, meta_mu_a_ll_proc proc, MetaCheck check);
void meta_get_mu_line(int argc, char** argv, char server, meta_mu_line_proc proc, MetaCheck check);
void meta_get_mu_l_ll(int argc, char** argv, char server, meta_mu_l_ll_proc proc, MetaCheck check);
void meta_put_mu(int argc, char** argv, char server, meta_put_mu_proc proc, MetaCheck check);
void meta_del_gwu(int argc, char** argv, char server, meta_del_gwu_proc proc, MetaCheck check);
void meta_get_gwu(int argc, char** argv, char server, meta_get_gwu_proc proc, MetaCheck check);
void meta_get_gwu_ll(int argc, char** argv, char server, meta_get_gwu_ll_proc proc, MetaCheck check,
                     MetaBlockSize blocksize);
void meta_put_gwu(int argc, char** argv, char server, meta_put_gwu_proc proc, MetaCheck check);
void meta_get_ron_ll(int argc, char** argv, char server, meta_get_ron_ll_proc proc, MetaCheck check,
                     MetaBlockSize blocksize);

// Usage texts of the bodies with options; each exits 35.
[[noreturn]] void usage_apply_ron(const char* program);
[[noreturn]] void usage_get_fxln(const char* program);
[[noreturn]] void usage_get_gwu(const char* program);
[[noreturn]] void usage_get_gwu_ll(const char* program);
[[noreturn]] void usage_get_ron_ll(const char* program);
