// The alpha client library: one function per alpha procedure with plain
// parameters and one result code, over a process-wide handle that is made
// on first use and dropped after a failed call.  Passing no handle selects
// the shared one.  Codes: 0 done, 2 no handle, 6 unknown user, 13 page file
// unreadable, 16 call failed, 23 version not supported, 24 bad argument,
// 25 nothing found, 29 block not available, 32 record version not taken,
// 34 refused by the server, 76 procedure missing on the server.
#pragma once

#include <rpc/rpc.h>

#include "proto/alpha.h"
#include "proto/omega.h"

int a_open_client_lib(CLIENT** place, const char* host);
int a_close_client_lib(CLIENT* clnt);
int a_clnt(CLIENT** place);
void a_clear(CLIENT* clnt);

int a_a_log_lib(CLIENT* clnt, const char* text);
int a_apply_route_new_lib(CLIENT* clnt, const char* lineid, const char* number, char* host,
                          char* user, char* group);
int a_bif_lib(CLIENT* clnt, const char* userid, int topf, int* flag);
int a_cha_userid_lib(CLIENT* clnt, long loginid, const char* userid);
int a_cp_dok_lib(CLIENT* clnt, const char* userid, int topf, long faxid, long destfaxid);
int a_cp_page_lib(CLIENT* clnt, const char* userid, int topf, long faxid, int page, long destfaxid,
                  int destpage);
int a_del_dok_lib(CLIENT* clnt, const char* userid, int topf, long faxid, int delentry);
int a_del_page_lib(CLIENT* clnt, const char* userid, long faxid, int page);
int a_del_usrconf_lib(CLIENT* clnt, const char* userid, const char* name);
int a_exc_bif_lib(CLIENT* clnt, const char* userid, int topf, long faxid, int bif, int* oldbif);
int a_exc_status_lib(CLIENT* clnt, const char* userid, int topf, long faxid, int statusbit,
                     int flag, int* oldflag);
int a_forward_lib(CLIENT* clnt, const char* userid, int topf, long faxid, const char* desthost,
                  const char* destuser, const char* groupid, int desttopf);
int a_get_compat_lib(CLIENT* clnt, long* low, long* high);
int a_get_config_lib(CLIENT* clnt, const char* name, int rq_type, char* value);
int a_get_eb_lib(CLIENT* clnt, long loginid, int selection, long pos, long anz, a_get_e_o* out);
int a_get_e_rec_lib(CLIENT* clnt, const char* userid, long faxid, a_e_rec* out);
int a_get_e_rec_new_ll_lib(CLIENT* clnt, long loginid, int version, int selection, long pos,
                           long anz, a_get_e_rec_new_ll_o* out);
int a_get_faxl_lib(CLIENT* clnt, const char* lineid, o_faxl* out);
int a_get_faxl_new_lib(CLIENT* clnt, const char* lineid, o_faxl_new* out);
int a_get_o_user_lib(CLIENT* clnt, const char* alphaid, const char* userid, o_user* out);
int a_get_pb_lib(CLIENT* clnt, long loginid, int selection, long pos, long anz, a_get_p_o* out);
int a_get_p_rec_lib(CLIENT* clnt, const char* userid, long faxid, a_p_rec* out);
int a_get_pageb_lib(CLIENT* clnt, const char* userid, int topf, long faxid, int page, int pagecode,
                    long pos, long lng, a_get_pageb_o* out);
int a_get_sb_lib(CLIENT* clnt, long loginid, int selection, long pos, long anz, a_get_s_o* out);
int a_get_s_rec_lib(CLIENT* clnt, const char* userid, long faxid, a_s_rec* out);
int a_get_s_rec_new_ll_lib(CLIENT* clnt, long loginid, int version, int selection,
                           const char* gw_type, const char* mailaddr, long pos, long anz,
                           a_get_s_rec_new_ll_o* out);
int a_get_tgroupl_llb_lib(CLIENT* clnt, const char* host, const char* user, const char* group,
                          const char* startbook, const char* startentry, long count,
                          o_get_tgroupl_llb_o* out);
int a_get_user_lib(CLIENT* clnt, const char* userid, a_user_rec* out);
int a_get_usrconf_lib(CLIENT* clnt, const char* userid, const char* name, char* content);
int a_get_usrconf_ll_lib(CLIENT* clnt, const char* userid, const char* name, long count,
                         int useronly, a_usrconf_ll_o* out);
int a_ins_page_lib(CLIENT* clnt, const char* userid, long faxid, int page);
int a_mk_dok_lib(CLIENT* clnt, const char* userid, long* faxid);
int a_put_bif_lib(CLIENT* clnt, const char* userid, int topf, long faxid, int bif);
int a_put_log_lib(CLIENT* clnt, const char* userid, int topf, long faxid, const char* text);
// Block size 0 means 1488 bytes.
int a_put_page_data_lib(CLIENT* clnt, const char* userid, long faxid, int page, int pagecode,
                        const char* data, long length, long blocksize);
int a_put_page_lib(CLIENT* clnt, const char* userid, long faxid, int page, int pagecode,
                   const char* path, long blocksize);
int a_put_usrconf_lib(CLIENT* clnt, const char* userid, const char* name, const char* content);

void a_get_eb_free(a_get_e_o* list);
void a_get_pb_free(a_get_p_o* list);
void a_get_sb_free(a_get_s_o* list);
void a_get_pageb_free(a_get_pageb_o* block);
void a_get_e_rec_new_ll_free(a_get_e_rec_new_ll_o* list);
void a_get_s_rec_new_ll_free(a_get_s_rec_new_ll_o* list);
void a_get_tgroupl_llb_free(o_get_tgroupl_llb_o* list);
void a_usrconf_ll_free(a_usrconf_ll_o* list);
