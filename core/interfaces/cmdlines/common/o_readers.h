// Requests of omega's directory procedures as text on the standard input:
// the form number on the first line, then one field a line.  Each reader
// answers 1 when the whole request was read, else 0.  Beside them the
// printers of the route application's answer and of the older received
// record.
#pragma once

#include <cstdio>

#include "proto/alpha.h"
#include "proto/omega.h"

int frd_o_get_faxl_new_i(FILE* f, o_get_faxl_new_i* rq);
int frd_o_get_faxl_new_ll_i(FILE* f, o_get_faxl_new_ll_i* rq);
int frd_o_get_route_new_i(FILE* f, o_get_route_new_i* rq);
int frd_o_del_route_new_i(FILE* f, o_del_route_new_i* rq);
int frd_o_get_route_new_ll_i(FILE* f, o_get_route_new_ll_i* rq);
int frd_o_get_reply_addr_i(FILE* f, o_get_reply_addr_i* rq);
int frd_o_del_reply_addr_i(FILE* f, o_del_reply_addr_i* rq);
int frd_o_put_reply_addr_i(FILE* f, o_put_reply_addr_i* rq);
int frd_o_get_gwuser_i(FILE* f, o_get_gwuser_i* rq);
int frd_o_get_gwuser_ll_i(FILE* f, o_get_gwuser_ll_i* rq);
int frd_o_del_faxl_new_i(FILE* f, o_del_faxl_new_i* rq);
int frd_o_del_gwuser_i(FILE* f, o_del_gwuser_i* rq);
int frd_o_apply_route_new_i(FILE* f, o_apply_route_new_i* rq);

// Form 0 only; answers the characters written.
int fprint_o_apply_route_new_o(FILE* f, const o_apply_route_new_o* rec, const char* delim);
// The older received record in columns.
int fprint_a_e_rec_v0(FILE* f, const a_e_rec* rec, const char* delim);
