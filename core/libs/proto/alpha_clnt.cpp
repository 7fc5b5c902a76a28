#include "proto/alpha_clnt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "proto/initapp.h"
#include "proto/zeile.h"

namespace {

CLIENT* alpha_clnt_var = nullptr;

constexpr long DEFAULT_BLOCK = 1488;

template <size_t N> void put(char (&field)[N], const char* text) {
    my_strncpy(field, text ? text : "", N - 1);
}

// A failed call: the shared handle is dropped, the next call connects anew.
int failed(CLIENT* clnt) {
    a_clear(clnt);
    return 16;
}

bool unavailable(CLIENT* clnt) {
    rpc_err e;
    clnt_geterr(clnt, &e);
    return e.re_status == RPC_PROCUNAVAIL;
}

template <class R> void release(xdrproc_t proc, R* r) {
    xdr_free(proc, reinterpret_cast<char*>(r));
}
#define FREE(type, r) release(reinterpret_cast<xdrproc_t>(xdr_##type), r)

// The common answer of the procedures that only say yes or no.
template <class A, class S> int yes_no(CLIENT* clnt, S stub, A* in) {
    bool_t* r = stub(in, clnt);
    if (!r) return failed(clnt);
    return *r ? 0 : 34;
}

template <class L> int list_of(L* r, L* out) {
    if (r->count == 0) return 25;
    *out = *r;
    memset(r, 0, sizeof *r);
    return 0;
}

int the_user_version(CLIENT* clnt, long* high) {
    long low = 0;
    return a_get_compat_lib(clnt, &low, high);
}

} // namespace

int a_open_client_lib(CLIENT** place, const char* host) {
    if (host && *host) {
        if (!place) return 24;
        *place = qx_clnt_create(host, ALPHA_PROG_BASE, 1);
        return *place ? 0 : 2;
    }
    CLIENT* c = qx_clnt_create(alphahost(), ALPHA_PROG_BASE, 1);
    if (!c) return 2;
    if (place)
        *place = c;
    else
        alpha_clnt_var = c;
    return 0;
}

int a_close_client_lib(CLIENT* clnt) {
    if (clnt) {
        if (clnt == alpha_clnt_var) alpha_clnt_var = nullptr;
        qx_clnt_destroy(clnt);
        return 0;
    }
    if (!alpha_clnt_var) return 2;
    qx_clnt_destroy(alpha_clnt_var);
    alpha_clnt_var = nullptr;
    return 0;
}

int a_clnt(CLIENT** place) {
    if (*place) return 0;
    if (!alpha_clnt_var) {
        // A program that started with an alpha client shares it.
        if (iaState() & IAR_ALPHACLNT)
            alpha_clnt_var = iaAlphaClnt();
        else if (a_open_client_lib(nullptr, nullptr) != 0)
            return 2;
    }
    *place = alpha_clnt_var;
    return 0;
}

void a_clear(CLIENT* clnt) {
    // Only forgotten: a caller may still hold the handle it got from
    // a_clnt, and must not be left with a destroyed one.
    if (clnt && clnt == alpha_clnt_var) alpha_clnt_var = nullptr;
}

int a_a_log_lib(CLIENT* clnt, const char* text) {
    if (int rc = a_clnt(&clnt)) return rc;
    // A line and its terminator fit the 80 bytes of the record.
    char buf[ZEILE_MAX];
    zeile line;
    zeile_from_text(&line, buf, text);
    return a_a_log_1(&line, clnt) ? 0 : failed(clnt);
}

int a_apply_route_new_lib(CLIENT* clnt, const char* lineid, const char* number, char* host,
                          char* user, char* group) {
    if (int rc = a_clnt(&clnt)) return rc;
    o_apply_route_new_i in{};
    in.vers = 0;
    put(in.o_apply_route_new_i_u.v0.lineid, lineid);
    put(in.o_apply_route_new_i_u.v0.tsi, number);
    o_apply_route_new_o* r = a_apply_route_new_1(&in, clnt);
    if (!r) return failed(clnt);
    const o_apply_route_new_o_v0& v = r->o_apply_route_new_o_u.v0;
    if (v.retcode != 0) return v.retcode;
    my_strncpy(host, v.alphaid, 35);
    my_strncpy(user, v.userid, 10);
    my_strncpy(group, v.groupid, 10);
    return 0;
}

int a_bif_lib(CLIENT* clnt, const char* userid, int topf, int* flag) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_bif_i in{};
    put(in.userid, userid);
    in.topf = static_cast<short>(topf);
    bool_t* r = a_bif_1(&in, clnt);
    if (!r) return failed(clnt);
    *flag = *r ? 1 : 0;
    return 0;
}

int a_cha_userid_lib(CLIENT* clnt, long loginid, const char* userid) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_cha_userid_i in{};
    in.vers = 0;
    in.a_cha_userid_i_u.v0.loginid = static_cast<int>(loginid);
    put(in.a_cha_userid_i_u.v0.userid, userid);
    short* r = a_cha_userid_1(&in, clnt);
    if (!r) return unavailable(clnt) ? 76 : failed(clnt);
    return *r;
}

int a_cp_dok_lib(CLIENT* clnt, const char* userid, int topf, long faxid, long destfaxid) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_cp_dok_i in{};
    put(in.userid, userid);
    in.topf = static_cast<short>(topf);
    in.faxid = static_cast<int>(faxid);
    in.destfaxid = static_cast<int>(destfaxid);
    return yes_no(clnt, a_cp_dok_1, &in);
}

int a_cp_page_lib(CLIENT* clnt, const char* userid, int topf, long faxid, int page, long destfaxid,
                  int destpage) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_cp_page_i in{};
    put(in.userid, userid);
    in.topf = static_cast<short>(topf);
    in.faxid = static_cast<int>(faxid);
    in.page = static_cast<short>(page);
    in.destfaxid = static_cast<int>(destfaxid);
    in.destpage = static_cast<short>(destpage);
    return yes_no(clnt, a_cp_page_1, &in);
}

int a_del_dok_lib(CLIENT* clnt, const char* userid, int topf, long faxid, int delentry) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_del_dok_i in{};
    put(in.userid, userid);
    in.topf = static_cast<short>(topf);
    in.faxid = static_cast<int>(faxid);
    in.delentry = delentry ? TRUE : FALSE;
    return yes_no(clnt, a_del_dok_1, &in);
}

int a_del_page_lib(CLIENT* clnt, const char* userid, long faxid, int page) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_del_page_i in{};
    put(in.userid, userid);
    in.faxid = static_cast<int>(faxid);
    in.page = static_cast<short>(page);
    return yes_no(clnt, a_del_page_1, &in);
}

int a_del_usrconf_lib(CLIENT* clnt, const char* userid, const char* name) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_usrconf_new_i in{};
    in.vers = 1;
    put(in.a_usrconf_new_i_u.v1.userid, userid);
    put(in.a_usrconf_new_i_u.v1.name, name);
    bool_t* r = a_del_usrconf_new_1(&in, clnt);
    if (r) return *r ? 0 : 34;
    if (!unavailable(clnt)) return failed(clnt);
    // An older server: entry names of at most 10 characters.
    if (strlen(name) > 10) return 24;
    a_usrconf_i old{};
    put(old.userid, userid);
    put(old.name, name);
    r = a_del_usrconf_1(&old, clnt);
    if (!r) return failed(clnt);
    return *r ? 0 : 34;
}

int a_exc_bif_lib(CLIENT* clnt, const char* userid, int topf, long faxid, int bif, int* oldbif) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_exc_bif_i in{};
    put(in.userid, userid);
    in.topf = static_cast<short>(topf);
    in.faxid = static_cast<int>(faxid);
    in.bif = bif ? TRUE : FALSE;
    a_exc_bif_o* r = a_exc_bif_1(&in, clnt);
    if (!r) return failed(clnt);
    if (!r->ok) return 34;
    *oldbif = r->oldbif ? 1 : 0;
    return 0;
}

int a_exc_status_lib(CLIENT* clnt, const char* userid, int topf, long faxid, int statusbit,
                     int flag, int* oldflag) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_exc_status_i in{};
    put(in.userid, userid);
    in.topf = static_cast<short>(topf);
    in.faxid = static_cast<int>(faxid);
    in.statusbit = static_cast<short>(statusbit);
    in.flag = flag ? TRUE : FALSE;
    a_exc_status_o* r = a_exc_status_1(&in, clnt);
    if (!r) return failed(clnt);
    if (r->retcode == 0) *oldflag = r->oldflag ? 1 : 0;
    return r->retcode;
}

int a_forward_lib(CLIENT* clnt, const char* userid, int topf, long faxid, const char* desthost,
                  const char* destuser, const char* groupid, int desttopf) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_forward_i in{};
    put(in.userid, userid);
    in.topf = static_cast<short>(topf);
    in.faxid = static_cast<int>(faxid);
    put(in.desthost, desthost);
    put(in.destuser, destuser);
    put(in.groupid, groupid);
    in.desttopf = static_cast<short>(desttopf);
    return yes_no(clnt, a_forward_1, &in);
}

int a_get_compat_lib(CLIENT* clnt, long* low, long* high) {
    if (int rc = a_clnt(&clnt)) return rc;
    compat_o* r = a_get_compat_1(nullptr, clnt);
    if (!r) return failed(clnt);
    if (r->low == 0) return 32;
    *low = r->low;
    *high = r->high;
    return 0;
}

int a_get_config_lib(CLIENT* clnt, const char* name, int rq_type, char* value) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_get_config_i in{};
    put(in.name, name);
    in.rq_type = static_cast<short>(rq_type);
    char* r = a_get_config_1(&in, clnt);
    if (!r) return failed(clnt);
    if (!r[0]) return 25;
    my_strncpy(value, r, 80);
    return 0;
}

namespace {

template <class L, class S>
int block_list(CLIENT* clnt, S stub, long loginid, int selection, long pos, long anz, L* out) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_get_eb_i in{};
    in.loginid = static_cast<int>(loginid);
    in.selection = static_cast<short>(selection);
    in.pos = static_cast<int>(pos);
    in.anz = static_cast<int>(anz);
    L* r = stub(&in, clnt);
    if (!r) return failed(clnt);
    return list_of(r, out);
}

} // namespace

int a_get_eb_lib(CLIENT* clnt, long loginid, int selection, long pos, long anz, a_get_e_o* out) {
    return block_list(clnt, a_get_eb_1, loginid, selection, pos, anz, out);
}

int a_get_pb_lib(CLIENT* clnt, long loginid, int selection, long pos, long anz, a_get_p_o* out) {
    return block_list(
        clnt,
        [](a_get_eb_i* in, CLIENT* c) { return a_get_pb_1(reinterpret_cast<a_get_pb_i*>(in), c); },
        loginid, selection, pos, anz, out);
}

int a_get_sb_lib(CLIENT* clnt, long loginid, int selection, long pos, long anz, a_get_s_o* out) {
    return block_list(
        clnt,
        [](a_get_eb_i* in, CLIENT* c) { return a_get_sb_1(reinterpret_cast<a_get_sb_i*>(in), c); },
        loginid, selection, pos, anz, out);
}

namespace {

// One record by user and fax id, copied out whole.
template <class I, class R, class S>
int one_record(CLIENT* clnt, S stub, const char* userid, long faxid, R* out) {
    if (int rc = a_clnt(&clnt)) return rc;
    I in{};
    put(in.userid, userid);
    in.faxid = static_cast<int>(faxid);
    R* r = stub(&in, clnt);
    if (!r) return failed(clnt);
    *out = *r;
    return 0;
}

// A versioned list: the reply's status, else the list moved out.
template <class L> int versioned_list(CLIENT* clnt, L* r, L* out, xdrproc_t proc) {
    if (!r) return unavailable(clnt) ? 76 : failed(clnt);
    if (r->retcode != 0) {
        int rc = r->retcode;
        release(proc, r);
        return rc;
    }
    return list_of(r, out);
}

} // namespace

int a_get_e_rec_lib(CLIENT* clnt, const char* userid, long faxid, a_e_rec* out) {
    return one_record<a_get_e_rec_i>(clnt, a_get_e_rec_1, userid, faxid, out);
}

int a_get_p_rec_lib(CLIENT* clnt, const char* userid, long faxid, a_p_rec* out) {
    return one_record<a_get_p_rec_i>(clnt, a_get_p_rec_1, userid, faxid, out);
}

int a_get_s_rec_lib(CLIENT* clnt, const char* userid, long faxid, a_s_rec* out) {
    return one_record<a_get_s_rec_i>(clnt, a_get_s_rec_1, userid, faxid, out);
}

int a_get_e_rec_new_ll_lib(CLIENT* clnt, long loginid, int version, int selection, long pos,
                           long anz, a_get_e_rec_new_ll_o* out) {
    if (version != 1) return 23;
    if (int rc = a_clnt(&clnt)) return rc;
    a_get_eb_i in{};
    in.loginid = static_cast<int>(loginid);
    in.selection = static_cast<short>(selection);
    in.pos = static_cast<int>(pos);
    in.anz = static_cast<int>(anz);
    return versioned_list(clnt, a_get_e_rec_new_ll_1(&in, clnt), out,
                          reinterpret_cast<xdrproc_t>(xdr_a_get_e_rec_new_ll_o));
}

int a_get_s_rec_new_ll_lib(CLIENT* clnt, long loginid, int version, int selection,
                           const char* gw_type, const char* mailaddr, long pos, long anz,
                           a_get_s_rec_new_ll_o* out) {
    if (version != 1) return 23;
    if (int rc = a_clnt(&clnt)) return rc;
    a_get_s_rec_new_ll_i in{};
    in.vers = 1;
    a_get_s_rec_new_ll_i_v1& v = in.a_get_s_rec_new_ll_i_u.v1;
    v.loginid = static_cast<int>(loginid);
    v.selection = static_cast<short>(selection);
    if (selection == 5 || selection == 6) {
        put(v.gw_type, gw_type);
        put(v.mailaddr, mailaddr);
    }
    v.pos = static_cast<int>(pos);
    v.anz = static_cast<int>(anz);
    return versioned_list(clnt, a_get_s_rec_new_ll_1(&in, clnt), out,
                          reinterpret_cast<xdrproc_t>(xdr_a_get_s_rec_new_ll_o));
}

int a_get_faxl_lib(CLIENT* clnt, const char* lineid, o_faxl* out) {
    if (int rc = a_clnt(&clnt)) return rc;
    long high = 0;
    if (int rc = the_user_version(clnt, &high)) return rc;
    if (high >= 10) return 23;
    str10 key;
    put(key, lineid);
    o_faxl* r = a_get_faxl_1(key, clnt);
    if (!r) return failed(clnt);
    if (!r->lineid[0]) return 25;
    *out = *r;
    return 0;
}

int a_get_faxl_new_lib(CLIENT* clnt, const char* lineid, o_faxl_new* out) {
    if (int rc = a_clnt(&clnt)) return rc;
    long high = 0;
    if (int rc = the_user_version(clnt, &high)) return rc;
    if (high < 10) return 23;
    o_get_faxl_new_i in{};
    in.vers = 0;
    put(in.o_get_faxl_new_i_u.v0.lineid, lineid);
    o_get_faxl_new_o* r = a_get_faxl_new_1(&in, clnt);
    if (!r) return failed(clnt);
    if (r->retcode != 0) return r->retcode;
    if (r->rec.vers != 0) return 32;
    *out = r->rec;
    return 0;
}

int a_get_o_user_lib(CLIENT* clnt, const char* alphaid, const char* userid, o_user* out) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_get_o_user_i in{};
    put(in.alphaid, alphaid);
    put(in.userid, userid);
    o_user* r = a_get_o_user_1(&in, clnt);
    if (!r) return failed(clnt);
    if (!r->userid[0]) return 6;
    *out = *r;
    return 0;
}

int a_get_pageb_lib(CLIENT* clnt, const char* userid, int topf, long faxid, int page, int pagecode,
                    long pos, long lng, a_get_pageb_o* out) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_get_pageb_i in{};
    put(in.userid, userid);
    in.topf = static_cast<short>(topf);
    in.faxid = static_cast<int>(faxid);
    in.page = static_cast<short>(page);
    in.pagecode = static_cast<short>(pagecode);
    in.pos = static_cast<int>(pos);
    in.lng = static_cast<int>(lng);
    a_get_pageb_o* r = a_get_pageb_1(&in, clnt);
    if (!r) return failed(clnt);
    if (getdebuglevel() >= 5)
        fprintf(stderr, "in a_get_pageb_lib:ret = %ld, ok = %u, page_dat_len = %d\n",
                reinterpret_cast<long>(r), static_cast<unsigned>(r->ok),
                static_cast<int>(r->data.page_dat_len));
    if (!r->ok || r->lng == 0) {
        FREE(a_get_pageb_o, r);
        return 29;
    }
    *out = *r;
    memset(r, 0, sizeof *r);
    return 0;
}

int a_get_tgroupl_llb_lib(CLIENT* clnt, const char* host, const char* user, const char* group,
                          const char* startbook, const char* startentry, long count,
                          o_get_tgroupl_llb_o* out) {
    if (int rc = a_clnt(&clnt)) return rc;
    o_get_tgroupl_llb_i in{};
    put(in.userh, host);
    put(in.useru, user);
    put(in.groupid, group);
    // The entries of the group itself, not of the groups it names.
    in.flag = FALSE;
    put(in.startbook, startbook);
    put(in.startentry, startentry);
    in.count = static_cast<int>(count == 0 ? 30 : count);
    o_get_tgroupl_llb_o* r = a_get_tgroupl_llb_1(&in, clnt);
    if (!r) return failed(clnt);
    if (getdebuglevel() >= 10)
        fprintf(stderr, "a_get_tgroupl_ll_lib: ret->anz = %ld\n", static_cast<long>(r->count));
    return list_of(r, out);
}

int a_get_user_lib(CLIENT* clnt, const char* userid, a_user_rec* out) {
    if (int rc = a_clnt(&clnt)) return rc;
    str10 key;
    put(key, userid);
    a_user_rec* r = a_get_user_1(key, clnt);
    if (!r) return failed(clnt);
    if (!r->userid[0]) return 6;
    *out = *r;
    return 0;
}

int a_get_usrconf_lib(CLIENT* clnt, const char* userid, const char* name, char* content) {
    content[0] = '\0';
    if (int rc = a_clnt(&clnt)) return rc;
    a_usrconf_new_i in{};
    in.vers = 1;
    put(in.a_usrconf_new_i_u.v1.userid, userid);
    put(in.a_usrconf_new_i_u.v1.name, name);
    a_get_usrconf_new_o* r = a_get_usrconf_new_1(&in, clnt);
    if (r) {
        if (r->retcode == 0) my_strncpy(content, r->content, 80);
        return r->retcode;
    }
    if (!unavailable(clnt)) return failed(clnt);
    if (strlen(name) > 10) return 24;
    a_usrconf_i old{};
    put(old.userid, userid);
    put(old.name, name);
    char* value = a_get_usrconf_1(&old, clnt);
    if (!value) return failed(clnt);
    if (!value[0]) return 25;
    my_strncpy(content, value, 80);
    return 0;
}

int a_get_usrconf_ll_lib(CLIENT* clnt, const char* userid, const char* name, long count,
                         int useronly, a_usrconf_ll_o* out) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_usrconf_ll_i in{};
    put(in.userid, userid);
    put(in.name, name);
    in.count = static_cast<int>(count);
    in.useronly = useronly ? TRUE : FALSE;
    a_usrconf_ll_o* r = a_get_usrconf_ll_1(&in, clnt);
    if (!r) return failed(clnt);
    if (r->retcode != 0) {
        int rc = r->retcode;
        FREE(a_usrconf_ll_o, r);
        return rc;
    }
    return list_of(r, out);
}

int a_ins_page_lib(CLIENT* clnt, const char* userid, long faxid, int page) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_ins_page_i in{};
    put(in.userid, userid);
    in.faxid = static_cast<int>(faxid);
    in.page = static_cast<short>(page);
    return yes_no(clnt, a_ins_page_1, &in);
}

int a_mk_dok_lib(CLIENT* clnt, const char* userid, long* faxid) {
    if (int rc = a_clnt(&clnt)) return rc;
    str10 key;
    put(key, userid);
    int* r = a_mk_dok_1(key, clnt);
    if (!r) return failed(clnt);
    if (*r == 0) return 34;
    *faxid = *r;
    return 0;
}

int a_put_bif_lib(CLIENT* clnt, const char* userid, int topf, long faxid, int bif) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_put_bif_i in{};
    put(in.userid, userid);
    in.topf = static_cast<short>(topf);
    in.faxid = static_cast<int>(faxid);
    in.bif = bif ? TRUE : FALSE;
    return yes_no(clnt, a_put_bif_1, &in);
}

int a_put_log_lib(CLIENT* clnt, const char* userid, int topf, long faxid, const char* text) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_put_log_i in{};
    put(in.userid, userid);
    in.topf = static_cast<short>(topf);
    in.faxid = static_cast<int>(faxid);
    in.text.text_len = static_cast<u_int>(strlen(text) + 1);
    in.text.text_val = const_cast<char*>(text);
    return yes_no(clnt, a_put_log_1, &in);
}

int a_put_page_data_lib(CLIENT* clnt, const char* userid, long faxid, int page, int pagecode,
                        const char* data, long length, long blocksize) {
    if (int rc = a_clnt(&clnt)) return rc;
    if (blocksize <= 0) blocksize = DEFAULT_BLOCK;
    int result = 0;
    for (long offset = 0; offset <= length && result == 0; offset += blocksize) {
        a_put_pageb_i in{};
        put(in.userid, userid);
        in.faxid = static_cast<int>(faxid);
        in.page = static_cast<short>(page);
        in.pagecode = static_cast<short>(pagecode);
        long n = length - offset < blocksize ? length - offset : blocksize;
        in.pos = static_cast<int>(offset);
        in.lng = static_cast<int>(n);
        in.data.page_dat_len = static_cast<u_int>(n);
        in.data.page_dat_val = const_cast<char*>(data ? data + offset : "");
        bool_t* r = a_put_pageb_1(&in, clnt);
        if (!r) return failed(clnt);
        if (!*r) result = 34;
    }
    return result;
}

int a_put_page_lib(CLIENT* clnt, const char* userid, long faxid, int page, int pagecode,
                   const char* path, long blocksize) {
    long length = 0;
    char* data = nullptr;
    int ok = 0;
    rd_file(path, &length, &data, &ok);
    if (!ok) {
        fprintf(stderr, "Error: cannot read file %s\n", path);
        free(data);
        return 13;
    }
    int rc = a_put_page_data_lib(clnt, userid, faxid, page, pagecode, data, length, blocksize);
    free(data);
    return rc;
}

int a_put_usrconf_lib(CLIENT* clnt, const char* userid, const char* name, const char* content) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_usrconf_new in{};
    in.vers = 1;
    put(in.a_usrconf_new_u.v1.userid, userid);
    put(in.a_usrconf_new_u.v1.name, name);
    put(in.a_usrconf_new_u.v1.content, content);
    bool_t* r = a_put_usrconf_new_1(&in, clnt);
    if (r) return *r ? 0 : 34;
    if (!unavailable(clnt)) return failed(clnt);
    if (strlen(name) > 10) return 24;
    a_put_usrconf_i old{};
    put(old.userid, userid);
    put(old.name, name);
    put(old.content, content);
    r = a_put_usrconf_1(&old, clnt);
    if (!r) return failed(clnt);
    return *r ? 0 : 34;
}

void a_get_eb_free(a_get_e_o* list) {
    FREE(a_get_e_o, list);
}
void a_get_pb_free(a_get_p_o* list) {
    FREE(a_get_p_o, list);
}
void a_get_sb_free(a_get_s_o* list) {
    FREE(a_get_s_o, list);
}
void a_get_pageb_free(a_get_pageb_o* block) {
    FREE(a_get_pageb_o, block);
}
void a_get_e_rec_new_ll_free(a_get_e_rec_new_ll_o* list) {
    FREE(a_get_e_rec_new_ll_o, list);
}
void a_get_s_rec_new_ll_free(a_get_s_rec_new_ll_o* list) {
    FREE(a_get_s_rec_new_ll_o, list);
}
void a_get_tgroupl_llb_free(o_get_tgroupl_llb_o* list) {
    FREE(o_get_tgroupl_llb_o, list);
}
void a_usrconf_ll_free(a_usrconf_ll_o* list) {
    FREE(a_usrconf_ll_o, list);
}
