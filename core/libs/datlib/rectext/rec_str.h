// Text lines of the alpha, omega and lambda records in the format language of
// the record formatter (datlib/cvt_str.h).  Each formatter takes the record
// and a format; without a format (a null pointer) it uses the record type's
// default format text.  The text lives in the formatter's buffer of 1000
// bytes, which the next call of any formatter overwrites.
#pragma once

#include "proto/alpha.h"
#include "proto/lambda.h"
#include "proto/omega.h"

// Documents and send jobs.
const char* a_e_rec_str(const a_e_rec* rec, const char* format);
// The body of a receive record of version 1.
const char* a_e_rec_new_str(const a_e_rec_v1* rec, const char* format);
const char* a_p_rec_str(const a_p_rec* rec, const char* format);
const char* a_s_rec_str(const a_s_rec* rec, const char* format);
// Version 1 only; any other version gives "version not supported".
const char* a_s_rec_new_str(const a_s_rec_new* rec, const char* format);

// Directory records.
const char* o_tele_str(const o_tele* rec, const char* format);
const char* o_tebul_str(const o_tebul* rec, const char* format);
const char* o_tebu_str(const o_tebu* rec, const char* format);
const char* o_user_rec_str(const o_user* rec, const char* format);
const char* o_group_str(const o_group* rec, const char* format);
const char* o_printer_str(const o_printer* rec, const char* format);
const char* o_faxl_str(const o_faxl* rec, const char* format);
// Versions 0 and 1; any other version gives "version not supported".
const char* o_faxl_new_str(const o_faxl_new* rec, const char* format);
const char* o_alpha_str(const o_alpha* rec, const char* format);
const char* o_pi_str(const o_pi* rec, const char* format);
const char* o_theta_str(const o_theta* rec, const char* format);
const char* o_route_str(const o_route* rec, const char* format);
// Versions 0 and 1; any other version gives "version not supported".
const char* o_route_new_str(const o_route_new* rec, const char* format);
const char* o_faxg_str(const o_faxg* rec, const char* format);
const char* o_group_member_str(const o_group_member* rec, const char* format);
const char* o_tgroup_str(const o_tgroup* rec, const char* format);
const char* o_tgroupl_str(const o_tgroupl* rec, const char* format);

// The central log.
const char* l_log_rec_str(const l_log_rec* rec, const char* format);
