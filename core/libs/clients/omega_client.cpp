#include "clients/omega_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "clients/faxl_text.h"

namespace {

CLIENT* shared_handle = nullptr;

// Copies text into a field of n characters and its terminator.
void cut(char* to, const char* from, size_t n) {
    size_t len = from ? strnlen(from, n) : 0;
    memmove(to, from ? from : "", len);
    to[len] = '\0';
}
template <size_t N> void cut(char (&to)[N], const char* from) {
    cut(to, from, N - 1);
}

// The handle a wrapper calls through: the caller's own, or the shared one
// (created when absent).  Null when the shared one cannot be created.
CLIENT* handle(CLIENT* given) {
    if (given) return given;
    if (!shared_handle) o_open_client_lib(nullptr, nullptr);
    return shared_handle;
}

// A call through `used` got no answer: the shared handle is replaced at the
// next call.  A caller's own handle stays the caller's.
int no_answer(CLIENT* used) {
    if (used == shared_handle) {
        // Calls come from one thread at a time, so nobody else holds it.
        qx_clnt_destroy(shared_handle);
        shared_handle = nullptr;
    }
    return OCL_NOANSWER;
}

} // namespace

int o_open_client_lib(CLIENT** place, const char* host) {
    if (!host || !*host) host = omegahost();
    CLIENT* c = qx_clnt_create(host, OMEGA_PROG_BASE, OMEGA_VERSION);
    if (!c) return 1;
    if (place) {
        *place = c;
    } else {
        if (shared_handle) qx_clnt_destroy(shared_handle);
        shared_handle = c;
    }
    return 0;
}

int o_close_client_lib(CLIENT* clnt) {
    if (clnt) {
        if (clnt == shared_handle) shared_handle = nullptr;
        qx_clnt_destroy(clnt);
        return 0;
    }
    if (!shared_handle) return 1;
    qx_clnt_destroy(shared_handle);
    shared_handle = nullptr;
    return 0;
}

int o_get_config_lib(CLIENT* clnt, const char* key, char* value) {
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    str10 k;
    cut(k, key);
    char* res = o_get_config_1(k, c);
    if (!res) return no_answer(c);
    if (!res[0]) return OCL_NOTFOUND;
    cut(value, res, 80);
    return OCL_OK;
}

int o_put_config_lib(CLIENT* clnt, const char* key, const char* value) {
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    o_config rec;
    memset(&rec, 0, sizeof rec);
    cut(rec.name, key);
    cut(rec.value, value);
    rec.protect = FALSE;
    bool_t* res = o_put_config_1(&rec, c);
    if (!res) return no_answer(c);
    return *res ? OCL_OK : OCL_NOANSWER;
}

int o_del_config_lib(CLIENT* clnt, const char* key) {
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    str10 k;
    cut(k, key);
    bool_t* res = o_del_config_1(k, c);
    if (!res) return no_answer(c);
    return *res ? OCL_OK : OCL_NOTFOUND;
}

int o_get_compat_lib(CLIENT* clnt, long* low, long* high) {
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    compat_o* res = o_get_compat_1(nullptr, c);
    if (!res) return no_answer(c);
    if (res->low == 0) return OCL_RECVERS;
    *low = res->low;
    *high = res->high;
    return OCL_OK;
}

int o_get_faxg_lib(CLIENT* clnt, const char* typid, o_faxg* rec) {
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    str10 k;
    cut(k, typid);
    o_faxg* res = o_get_faxg_1(k, c);
    if (!res) return no_answer(c);
    if (!res->typeid_[0]) return OCL_NOTFOUND;
    *rec = *res;
    return OCL_OK;
}

int o_put_faxg_lib(CLIENT* clnt, const o_faxg* rec) {
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    o_faxg arg = *rec;
    bool_t* res = o_put_faxg_1(&arg, c);
    if (!res) return no_answer(c);
    return *res ? OCL_OK : OCL_REFUSED;
}

int o_del_faxg_lib(CLIENT* clnt, const char* typid) {
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    str10 k;
    cut(k, typid);
    bool_t* res = o_del_faxg_1(k, c);
    if (!res) return no_answer(c);
    return *res ? OCL_OK : OCL_REFUSED;
}

int o_get_faxg_ll_lib(CLIENT* clnt, o_get_faxg_ll_o* list) {
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    o_get_faxg_ll_o* res = o_get_faxg_ll_1(nullptr, c);
    if (!res) return no_answer(c);
    // The list becomes the caller's; the stub's result keeps nothing.
    *list = *res;
    memset(res, 0, sizeof *res);
    return OCL_OK;
}

int o_get_faxl_lib(CLIENT* clnt, const char* lineid, o_faxl* rec) {
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    str10 k;
    cut(k, lineid);
    o_faxl* res = o_get_faxl_1(k, c);
    if (!res) return no_answer(c);
    if (!res->lineid[0]) return OCL_NOTFOUND;
    *rec = *res;
    return OCL_OK;
}

int o_put_faxl_lib(CLIENT* clnt, const o_faxl* rec) {
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    o_faxl arg = *rec;
    bool_t* res = o_put_faxl_1(&arg, c);
    if (!res) return no_answer(c);
    return *res ? OCL_OK : OCL_REFUSED;
}

int o_del_faxl_lib(CLIENT* clnt, const char* lineid) {
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    str10 k;
    cut(k, lineid);
    bool_t* res = o_del_faxl_1(k, c);
    if (!res) return no_answer(c);
    return *res ? OCL_OK : OCL_REFUSED;
}

int o_get_faxl_ll_lib(CLIENT* clnt, long request, o_get_faxl_ll_o* list) {
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    int arg = (int)request;
    o_get_faxl_ll_o* res = o_get_faxl_ll_1(&arg, c);
    if (!res) return no_answer(c);
    *list = *res;
    memset(res, 0, sizeof *res);
    return OCL_OK;
}

int o_get_faxl_new_lib(CLIENT* clnt, const char* lineid, o_faxl_new* rec) {
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    o_get_faxl_new_i arg;
    memset(&arg, 0, sizeof arg);
    arg.vers = 0;
    cut(arg.o_get_faxl_new_i_u.v0.lineid, lineid);
    o_get_faxl_new_o* res = o_get_faxl_new_1(&arg, c);
    if (!res) return no_answer(c);
    if (res->retcode != 0) return res->retcode;
    if (res->rec.vers != 0) return OCL_RECVERS;
    *rec = res->rec;
    return OCL_OK;
}

int o_put_faxl_new_lib(CLIENT* clnt, const o_faxl_new* rec) {
    if (rec->vers != 0) return OCL_VERSION;
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    if (getdebuglevel() > 4) fprint_o_faxl_new(stderr, rec, " ");
    o_faxl_new arg = *rec;
    short* res = o_put_faxl_new_1(&arg, c);
    if (!res) return no_answer(c);
    return *res;
}

int o_del_faxl_new_lib(CLIENT* clnt, const char* lineid) {
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    o_del_faxl_new_i arg;
    memset(&arg, 0, sizeof arg);
    arg.vers = 0;
    cut(arg.o_del_faxl_new_i_u.v0.lineid, lineid);
    short* res = o_del_faxl_new_1(&arg, c);
    if (!res) return no_answer(c);
    return *res;
}

int o_get_faxl_new_ll_lib(CLIENT* clnt, long hwfeat, o_get_faxl_new_ll_o* list) {
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    o_get_faxl_new_ll_i arg;
    memset(&arg, 0, sizeof arg);
    arg.vers = 0;
    arg.o_get_faxl_new_ll_i_u.v0.hwfeat = (int)hwfeat;
    o_get_faxl_new_ll_o* res = o_get_faxl_new_ll_1(&arg, c);
    if (!res) return no_answer(c);
    if (res->retcode != 0) return res->retcode;
    if (res->list && res->list->rec.vers != 0) return OCL_RECVERS;
    *list = *res;
    memset(res, 0, sizeof *res);
    return OCL_OK;
}

int o_get_ron_lib(CLIENT* clnt, const char* routeid, o_route_new* rec) {
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    o_get_route_new_i arg;
    memset(&arg, 0, sizeof arg);
    arg.vers = 0;
    cut(arg.o_get_route_new_i_u.v0.routeid, routeid);
    o_get_route_new_o* res = o_get_route_new_1(&arg, c);
    if (!res) return no_answer(c);
    if (res->retcode != 0) return res->retcode;
    if (res->rec.vers != 0) return OCL_RECVERS;
    *rec = res->rec;
    return OCL_OK;
}

int o_put_ron_lib(CLIENT* clnt, const char* routeid, const char* comment, const char* lineid,
                  const char* absender, const char* alphaid, const char* userid,
                  const char* groupid, const char* pollalphaid, long pollfaxid) {
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    o_route_new arg;
    memset(&arg, 0, sizeof arg);
    arg.vers = 0;
    o_route_v0& r = arg.o_route_new_u.v0;
    cut(r.routeid, routeid);
    cut(r.comment, comment);
    cut(r.lineid, lineid);
    cut(r.absender, absender);
    cut(r.alphaid, alphaid);
    cut(r.userid, userid);
    cut(r.groupid, groupid);
    cut(r.pollalphaid, pollalphaid);
    r.pollfaxid = (int)pollfaxid;
    short* res = o_put_route_new_1(&arg, c);
    if (!res) return no_answer(c);
    return *res;
}

int o_del_ron_lib(CLIENT* clnt, const char* routeid) {
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    o_del_route_new_i arg;
    memset(&arg, 0, sizeof arg);
    arg.vers = 0;
    cut(arg.o_del_route_new_i_u.v0.routeid, routeid);
    short* res = o_del_route_new_1(&arg, c);
    if (!res) return no_answer(c);
    return *res;
}

int o_apply_route_new_lib(CLIENT* clnt, const char* lineid, const char* tsi, char* alphaid,
                          char* userid, char* groupid) {
    CLIENT* c = handle(clnt);
    if (!c) return OCL_NOHANDLE;
    o_apply_route_new_i arg;
    memset(&arg, 0, sizeof arg);
    arg.vers = 0;
    cut(arg.o_apply_route_new_i_u.v0.lineid, lineid);
    cut(arg.o_apply_route_new_i_u.v0.tsi, tsi);
    o_apply_route_new_o* res = o_apply_route_new_1(&arg, c);
    if (!res) return no_answer(c);
    const o_apply_route_new_o_v0& r = res->o_apply_route_new_o_u.v0;
    if (r.retcode != 0) return r.retcode;
    cut(alphaid, r.alphaid, 35);
    cut(userid, r.userid, 10);
    cut(groupid, r.groupid, 10);
    return OCL_OK;
}

void o_get_faxg_ll_free(o_get_faxg_ll_o* list) {
    xdr_free((xdrproc_t)xdr_o_get_faxg_ll_o, (char*)list);
}

void o_get_faxl_ll_free(o_get_faxl_ll_o* list) {
    xdr_free((xdrproc_t)xdr_o_get_faxl_ll_o, (char*)list);
}

void o_get_faxl_new_ll_free(o_get_faxl_new_ll_o* list) {
    xdr_free((xdrproc_t)xdr_o_get_faxl_new_ll_o, (char*)list);
}

int smtp_o_config(CLIENT* clnt, int instance, char* host, char* user) {
    host[0] = '\0';
    user[0] = '\0';
    if (!clnt) return 0;
    char key[16];
    if (instance < 0)
        strcpy(key, "SMTPnative");
    else
        snprintf(key, sizeof key, "SMTP%d", instance);
    char value[81] = "";
    int rc = o_get_config_lib(clnt, key, value);
    if (rc == OCL_NOTFOUND)
        printf("%s not configured ...\n", key);
    else if (rc != OCL_OK)
        printf("o_get_config %s returns EC=%d\n", key, rc);
    if (value[0] && strchr(value, '@')) {
        const char* at = strchr(value, '@');
        size_t n = (size_t)(at - value);
        cut(user, value, n < 10 ? n : 10);
        cut(host, at + 1, 35);
        return 1;
    }
    if (instance < 0) {
        const char* u = getenv("SG_USER");
        const char* h = getenv("ALPHAHOST");
        cut(user, u ? u : "", 10);
        cut(host, h ? h : "", 35);
        return 1;
    }
    return 0;
}
