// The text forms of omega's records as the tools print them and read them
// back: fixed widths, the caller's separator between the fields and a
// newline after the last.  The line record's form (faxl.sys) has its own
// module, faxl_text.h.
#pragma once

#include <cstdio>

#include "proto/omega.h"

void fprint_o_alpha(FILE* file, const o_alpha* rec, const char* separator);
void fprint_o_theta(FILE* file, const o_theta* rec, const char* separator);
void fprint_o_pi(FILE* file, const o_pi* rec, const char* separator);
void fprint_o_faxg(FILE* file, const o_faxg* rec, const char* separator);
void fprint_o_faxl(FILE* file, const o_faxl* rec, const char* separator);
void fprint_o_printer(FILE* file, const o_printer* rec, const char* separator);
void fprint_o_user(FILE* file, const o_user* rec, const char* separator);
void fprint_o_groupl(FILE* file, const o_groupl* rec, const char* separator);
void fprint_o_muser(FILE* file, const o_muser* rec, const char* separator);
void fprint_o_gwuser(FILE* file, const o_gwuser* rec, const char* separator);
void fprint_o_reply_addr(FILE* file, const o_reply_addr* rec, const char* separator);
void fprint_o_route(FILE* file, const o_route* rec, const char* separator);
void fprint_o_route_new(FILE* file, const o_route_new* rec, const char* separator);
void fprint_o_tebu(FILE* file, const o_tebu* rec, const char* separator);
void fprint_o_tebul(FILE* file, const o_tebul* rec, const char* separator);
void fprint_o_tele(FILE* file, const o_tele* rec, const char* separator);
void fprint_o_tgroup(FILE* file, const o_tgroup* rec, const char* separator);
void fprint_o_tgroupl(FILE* file, const o_tgroupl* rec, const char* separator);

// Readers, one field per line: 1 when every field was read, else 0.
int frd_o_alpha(FILE* file, o_alpha* rec);
int frd_o_faxg(FILE* file, o_faxg* rec);
int frd_o_faxl(FILE* file, o_faxl* rec);
int frd_o_printer(FILE* file, o_printer* rec);
// The input form: a version line (0 or 1), type, mail address, line id.
int frd_o_gwuser(FILE* file, o_gwuser* rec);
int frd_o_tebu(FILE* file, o_tebu* rec);
int frd_o_tebul(FILE* file, o_tebul* rec);
int frd_o_tgroup(FILE* file, o_tgroup* rec);
int frd_o_tgroupl(FILE* file, o_tgroupl* rec);

// 1 when the resolver knows the host name, else 0.
int hostcheck(const char* host);
