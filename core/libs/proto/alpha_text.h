// The text forms of alpha's records: the .kom control files that hand a
// document to another document server through the file transfer, print
// jobs and job descriptions.  Every field stands in a fixed width; with a
// newline as separator each field has a line of its own.
#pragma once

#include <cstdio>

#include "proto/alpha.h"

// Flag bits of the send-record forms: times as seconds, keyword form.
constexpr int A_TEXT_SECONDS = 1;
constexpr int A_TEXT_KEYWORDS = 2;

void fprint_a_e_rec(FILE* file, const a_e_rec_new* rec, const char* separator);
void fprint_a_p_rec(FILE* file, const a_p_rec* rec, const char* separator);
void fprint_a_s_rec(FILE* file, const a_s_rec* rec, const char* separator);
// Variant 1 only (variant 0 prints nothing).
void fprint_a_s_rec_new(FILE* file, int flags, const a_s_rec_new* rec, const char* separator);
void fprint_a_send_new_o(FILE* file, const a_send_new_o* rec, const char* separator);
void fprint_a_user(FILE* file, const a_user_rec* rec, const char* separator);

// Readers: one field per line.  1 when every field was read, else 0 (the
// fields before the failing one keep what was read).
int frd_a_e_rec(FILE* file, a_e_rec_new* rec);
int frd_a_p_rec(FILE* file, a_p_rec* rec);
int frd_a_s_rec(FILE* file, a_s_rec* rec);
int frd_a_s_rec_v0(FILE* file, int flags, a_s_rec* rec);
// 0 when every field was read, else 35.
int frd_a_s_rec_v1(FILE* file, int flags, a_s_rec_v1* rec);
// The variant line, then the variant's fields: 0 or 35; an unknown variant
// gives 23 and the variant 0x7fff.
int frd_a_s_rec_new(FILE* file, int flags, a_s_rec_new* rec);
// The caller sets rec->vers (0 or 1); 1 or 0.
int frd_a_send_new_i(FILE* file, a_send_new_i* rec);
int frd_a_get_sendjob_ll_i(FILE* file, a_get_sendjob_ll_i* rec);

// Control files for the transfer to another document server: the
// destination, "alpha", an empty line, "weiter", the tray, the record, then
// the extra lines.  *error is 9 when the file cannot be created, else 0.
int write_e_kom(const a_e_rec_new* rec, const char* destination, const char* path,
                const text_ll* extra, int* error);
int write_p_kom(const a_p_rec* rec, const char* destination, const char* path, const text_ll* extra,
                int* error);
int write_s_kom(const a_s_rec_new* rec, const char* destination, const char* path,
                const text_ll* extra, int* error);
// A route reply: "reply_dest" (flag set) or "reply_pass".  9 or 0.
int write_reply_kom(const a_s_rec_new* rec, const char* destination, const char* path,
                    int destination_flag);

// True for the trays 0 (send), 1 (receive) and 2 (pool).
int legal_topf(int topf);
// user@host split at the first at sign: user cut to 10, host to 35
// characters (buffers of 11 and 36).  Without an at sign both are empty: 0.
int split_u_h(const char* address, char* user, char* host);
