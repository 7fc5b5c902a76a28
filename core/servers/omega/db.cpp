// omega's tables: opening, closing and the record mapping.
#include "db.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "base/qxutil.h"
#include "datlib/dat_err.h"
#include "datlib/dat_file.h"
#include "datlib/dat_isam.h"
#include "datlib/dat_start.h"
#include "datlib/dat_ver.h"
#include "omega.h"
#include "proto/logclient.h"
#include "stdenv/dbopen.h"

namespace omega {

Tables T;

const char* const table_names[TABLE_COUNT] = {
    "ALPHA",    "FAXG",   "FAXL",  "GROUP", "GROUPL",  "MAILUSER", "PI",    "PRINTER", "REPLYADD",
    "ROUTE",    "TEBU",   "TELE",  "TGROUP", "TGROUPL", "THETA",    "USER",  "CONFIG"};

FileDes** table_slot(int index) {
    FileDes** slots[TABLE_COUNT] = {&T.alpha,  &T.faxg,    &T.faxl,     &T.group,   &T.groupl,
                                    &T.mailuser, &T.pi,    &T.printer,  &T.replyadd, &T.route,
                                    &T.tebu,   &T.tele,    &T.tgroup,   &T.tgroupl, &T.theta,
                                    &T.user,   &T.config};
    return slots[index];
}

namespace {

// Text fields: read into a field of the protocol record, cut to its width.
template <size_t N> void get_text(FileDes* fd, const char* field, char (&out)[N], int i = 1) {
    char buf[512];
    l_str(fd, field, i, buf);
    size_t n = strnlen(buf, N - 1);
    memcpy(out, buf, n);
    out[n] = '\0';
}

void put_text(FileDes* fd, const char* field, const char* value, int i = 1) {
    s_str(fd, field, i, value);
}

bool get_yn(FileDes* fd, const char* field) {
    return l_char(fd, field, 1) == 'J';
}

void put_yn(FileDes* fd, const char* field, bool value) {
    s_Char(fd, field, 1, j_n(value));
}

bool write_current(FileDes* fd) {
    return write_reached_storage(fd, WriteKey(fd), "write");
}

} // namespace

bool write_reached_storage(FileDes* table, DatResult rc, const char* what) {
    if (rc == DAT_OK) return true;
    // A locked record or a full disk fails this one request; omega goes on
    // serving.
    const char* why = rc == DAT_LOCKED ? "record locked" : rc == DAT_NOSPACE ? "no space left" : "failed";
    const char* name = "?";
    for (int i = 0; i < TABLE_COUNT; i++)
        if (*table_slot(i) == table) name = table_names[i];
    writelogf("%s of %s : %s", what, name, why);
    writef_log(3, 8, "omega: %s of %s : %s", what, name, why);
    return false;
}

bool delete_current(FileDes* table) {
    return write_reached_storage(table, DeleteKey(table), "delete");
}

void* list_node(size_t size) {
    void* p = calloc(1, size);
    if (!p) {
        display_error(34);
        exit(1);
    }
    return p;
}

bool text_is(FileDes* table, const char* field, const char* value) {
    char text[128];
    l_str(table, field, 1, text);
    return strcmp(text, value) == 0;
}

bool above_texts(FileDes* table, const char* first, const char* start1, const char* second,
                 const char* start2) {
    char a[128], b[128];
    l_str(table, first, 1, a);
    l_str(table, second, 1, b);
    int cmp = strcmp(a, start1);
    return cmp > 0 || (cmp == 0 && strcmp(b, start2) > 0);
}

long delete_all(FileDes* table, const char* field, const char* value, const char* second,
                const char* third) {
    long n = 0;
    for (;;) {
        s_str(table, field, 1, value);
        s_str(table, second, 1, "");
        if (third) s_str(table, third, 1, "");
        if (ReadGen(table, 1) != 0 || !text_is(table, field, value) || DeleteKey(table) != 0) break;
        n++;
    }
    return n;
}

void config_name(const char* requested, char* name) {
    size_t n = strnlen(requested, 10);
    memcpy(name, requested, n);
    name[n] = '\0';
    if (name[0] == '_') name[0] = '.';
}

// ---- servers -----------------------------------------------------------------

void db_get_o_alpha(o_alpha* r) {
    memset(r, 0, sizeof *r);
    get_text(T.alpha, "ALPHAID", r->alphaid);
    get_text(T.alpha, "NET", r->net);
    get_text(T.alpha, "COMMENT", r->comment);
}

bool db_put_o_alpha(const o_alpha* r) {
    put_text(T.alpha, "ALPHAID", r->alphaid);
    put_text(T.alpha, "NET", r->net);
    put_text(T.alpha, "COMMENT", r->comment);
    return write_current(T.alpha);
}

void db_get_o_theta(o_theta* r) {
    memset(r, 0, sizeof *r);
    get_text(T.theta, "THETAID", r->thetaid);
}

bool db_put_o_theta(const o_theta* r) {
    put_text(T.theta, "THETAID", r->thetaid);
    return write_current(T.theta);
}

void db_get_o_pi(o_pi* r) {
    memset(r, 0, sizeof *r);
    get_text(T.pi, "PIID", r->piid);
    get_text(T.pi, "NET", r->net);
}

bool db_put_o_pi(const o_pi* r) {
    put_text(T.pi, "PIID", r->piid);
    put_text(T.pi, "NET", r->net);
    return write_current(T.pi);
}

// ---- lines -------------------------------------------------------------------

void db_get_o_faxg(o_faxg* r) {
    memset(r, 0, sizeof *r);
    get_text(T.faxg, "TYPID", r->typeid_);
    get_text(T.faxg, "COMMENT", r->comment);
    r->linesmin = (short)l_int(T.faxg, "LINESMIN", 1);
    r->linesmax = (short)l_int(T.faxg, "LINESMAX", 1);
    r->hwfeat = (int)l_long(T.faxg, "HWFEAT", 1);
    r->postfeat = (int)l_long(T.faxg, "POSTFEAT", 1);
}

bool db_put_o_faxg(const o_faxg* r) {
    put_text(T.faxg, "TYPID", r->typeid_);
    put_text(T.faxg, "COMMENT", r->comment);
    s_int(T.faxg, "LINESMIN", 1, r->linesmin);
    s_int(T.faxg, "LINESMAX", 1, r->linesmax);
    s_long(T.faxg, "HWFEAT", 1, r->hwfeat);
    s_long(T.faxg, "POSTFEAT", 1, r->postfeat);
    return write_current(T.faxg);
}

void db_get_o_faxl_new(o_faxl_new* rec) {
    memset(rec, 0, sizeof *rec);
    rec->vers = 1;
    o_faxl_v1* r = &rec->o_faxl_new_u.v1;
    FileDes* f = T.faxl;
    get_text(f, "LINEID", r->lineid);
    get_text(f, "THETAID", r->thetaid);
    get_text(f, "ALPHAID", r->alphaid);
    get_text(f, "TYPID", r->typid);
    r->linenr = (short)l_int(f, "LINENR", 1);
    get_text(f, "BOXID", r->boxid);
    get_text(f, "LOCALTSI", r->localtsi);
    r->postconf = (int)l_long(f, "POSTCONF", 1);
    get_text(f, "GETAMT", r->external_prefix);
    get_text(f, "GETLOCAL", r->internal_prefix);
    r->hwallow = (int)l_long(f, "HWALLOW", 1);
    get_text(f, "COMMENT", r->comment);
    get_text(f, "DEVICE", r->device);
    get_text(f, "HEADLINE", r->headline);
    r->mindigits = (short)l_int(f, "MINDIG", 1);
    r->maxdigits = (short)l_int(f, "MAXDIG", 1);
    r->delay = (short)l_int(f, "DELAY", 1);
    r->skipdigits = (short)l_int(f, "SKIPDIG", 1);
    get_text(f, "RCVPREFI", r->rcv_prefix);
    r->chargefactor = (int)l_long(f, "CHARGFAC", 1);
    get_text(f, "CHARGUNI", r->chargeunit);
    get_text(f, "ADDINFO", r->addinfo);
    get_text(f, "RESERVEH", r->scan_reserveh);
    get_text(f, "RESERVEU", r->scan_reserveu);
    r->scan_timeout = (short)l_int(f, "TIMEOUT", 1);
    r->scan_pagewait = (short)l_int(f, "PAGEWAIT", 1);
    r->scan_res = (int)l_long(f, "RES", 1);
    get_text(f, "XMTPARTY", r->callingparty);
    get_text(f, "XMTSUBAD", r->callingsubaddr);
    get_text(f, "RCVPARTY", r->calledparty);
    get_text(f, "RCVSUBAD", r->calledsubaddr);
    r->voice_max_recording_time = (int)l_long(f, "VOMAXREC", 1);
    r->voice_silence_timeout = (int)l_long(f, "VOSILTOU", 1);
    get_text(f, "CSI", r->csi_prefix);
}

bool db_put_o_faxl_new(const o_faxl_new* rec) {
    if (rec->vers != 1) {
        char text[64];
        snprintf(text, sizeof text, "db_put_o_faxl_new illegal selection %d", rec->vers);
        endO(text);
    }
    const o_faxl_v1* r = &rec->o_faxl_new_u.v1;
    FileDes* f = T.faxl;
    put_text(f, "LINEID", r->lineid);
    put_text(f, "THETAID", r->thetaid);
    put_text(f, "ALPHAID", r->alphaid);
    put_text(f, "TYPID", r->typid);
    s_int(f, "LINENR", 1, r->linenr);
    put_text(f, "BOXID", r->boxid);
    put_text(f, "LOCALTSI", r->localtsi);
    s_long(f, "POSTCONF", 1, r->postconf);
    put_text(f, "GETAMT", r->external_prefix);
    put_text(f, "GETLOCAL", r->internal_prefix);
    s_long(f, "HWALLOW", 1, r->hwallow);
    put_text(f, "COMMENT", r->comment);
    put_text(f, "DEVICE", r->device);
    put_text(f, "HEADLINE", r->headline);
    s_int(f, "MINDIG", 1, r->mindigits);
    s_int(f, "MAXDIG", 1, r->maxdigits);
    s_int(f, "DELAY", 1, r->delay);
    s_int(f, "SKIPDIG", 1, r->skipdigits);
    put_text(f, "RCVPREFI", r->rcv_prefix);
    s_long(f, "CHARGFAC", 1, r->chargefactor);
    put_text(f, "CHARGUNI", r->chargeunit);
    put_text(f, "ADDINFO", r->addinfo);
    put_text(f, "RESERVEH", r->scan_reserveh);
    put_text(f, "RESERVEU", r->scan_reserveu);
    s_int(f, "TIMEOUT", 1, r->scan_timeout);
    s_int(f, "PAGEWAIT", 1, r->scan_pagewait);
    s_long(f, "RES", 1, r->scan_res);
    put_text(f, "XMTPARTY", r->callingparty);
    put_text(f, "XMTSUBAD", r->callingsubaddr);
    put_text(f, "RCVPARTY", r->calledparty);
    put_text(f, "RCVSUBAD", r->calledsubaddr);
    s_long(f, "VOMAXREC", 1, r->voice_max_recording_time);
    s_long(f, "VOSILTOU", 1, r->voice_silence_timeout);
    put_text(f, "CSI", r->csi_prefix);
    return write_current(f);
}

// ---- users and groups --------------------------------------------------------

void db_get_o_user(o_user* r) {
    memset(r, 0, sizeof *r);
    get_text(T.user, "ALPHAID", r->alphaid);
    get_text(T.user, "USERID", r->userid);
    get_text(T.user, "NAME", r->name);
    get_text(T.user, "VERTRETH", r->vertreth);
    get_text(T.user, "VERTRETU", r->vertretu);
    r->kopie = get_yn(T.user, "KOPIE");
    get_text(T.user, "BARCODE", r->barcode);
    r->prio = (short)l_int(T.user, "PRIO", 1);
}

bool db_put_o_user(const o_user* r) {
    put_text(T.user, "ALPHAID", r->alphaid);
    put_text(T.user, "USERID", r->userid);
    put_text(T.user, "NAME", r->name);
    put_text(T.user, "VERTRETH", r->vertreth);
    put_text(T.user, "VERTRETU", r->vertretu);
    put_yn(T.user, "KOPIE", r->kopie);
    put_text(T.user, "BARCODE", r->barcode);
    s_int(T.user, "PRIO", 1, r->prio);
    return write_current(T.user);
}

void db_get_o_group(o_group* r) {
    memset(r, 0, sizeof *r);
    get_text(T.group, "GROUPID", r->groupid);
    get_text(T.group, "COMMENT", r->comment);
}

bool db_put_o_group(const o_group* r) {
    put_text(T.group, "GROUPID", r->groupid);
    put_text(T.group, "COMMENT", r->comment);
    return write_current(T.group);
}

void db_get_o_groupl(o_groupl* r) {
    memset(r, 0, sizeof *r);
    get_text(T.groupl, "GROUPID", r->groupid);
    get_text(T.groupl, "ALPHAID", r->alphaid);
    get_text(T.groupl, "USERID", r->userid);
}

bool db_put_o_groupl(const o_groupl* r) {
    put_text(T.groupl, "GROUPID", r->groupid);
    put_text(T.groupl, "ALPHAID", r->alphaid);
    put_text(T.groupl, "USERID", r->userid);
    return write_current(T.groupl);
}

// ---- routes ------------------------------------------------------------------

void db_get_o_route(o_route* r) {
    memset(r, 0, sizeof *r);
    get_text(T.route, "ROUTEID", r->routeid);
    get_text(T.route, "COMMENT", r->comment);
    get_text(T.route, "LINEID", r->lineid);
    get_text(T.route, "ABSENDER", r->absender);
    get_text(T.route, "ALPHAID", r->alphaid);
    get_text(T.route, "USERID", r->userid);
    get_text(T.route, "GROUPID", r->groupid);
}

bool db_put_o_route(const o_route* r) {
    put_text(T.route, "ROUTEID", r->routeid);
    put_text(T.route, "COMMENT", r->comment);
    put_text(T.route, "LINEID", r->lineid);
    put_text(T.route, "ABSENDER", r->absender);
    put_text(T.route, "ALPHAID", r->alphaid);
    put_text(T.route, "USERID", r->userid);
    put_text(T.route, "GROUPID", r->groupid);
    put_text(T.route, "POLLALPH", "");
    s_long(T.route, "POLLFAXI", 1, 0);
    return write_current(T.route);
}

void db_get_o_route_new(o_route_new* rec) {
    memset(rec, 0, sizeof *rec);
    rec->vers = 1;
    o_route_v1* r = &rec->o_route_new_u.v1;
    get_text(T.route, "ROUTEID", r->routeid);
    get_text(T.route, "COMMENT", r->comment);
    get_text(T.route, "LINEID", r->lineid);
    get_text(T.route, "ABSENDER", r->absender);
    get_text(T.route, "ALPHAID", r->alphaid);
    get_text(T.route, "USERID", r->userid);
    get_text(T.route, "GROUPID", r->groupid);
    get_text(T.route, "POLLALPH", r->pollalphaid);
    r->pollfaxid = (int)l_long(T.route, "POLLFAXI", 1);
}

bool db_put_o_route_new(const o_route_new* rec) {
    if (rec->vers != 1) {
        char text[64];
        snprintf(text, sizeof text, "db_put_o_route_new illegal selection %d", rec->vers);
        endO(text);
    }
    const o_route_v1* r = &rec->o_route_new_u.v1;
    put_text(T.route, "ROUTEID", r->routeid);
    put_text(T.route, "COMMENT", r->comment);
    put_text(T.route, "LINEID", r->lineid);
    put_text(T.route, "ABSENDER", r->absender);
    put_text(T.route, "ALPHAID", r->alphaid);
    put_text(T.route, "USERID", r->userid);
    put_text(T.route, "GROUPID", r->groupid);
    put_text(T.route, "POLLALPH", r->pollalphaid);
    s_long(T.route, "POLLFAXI", 1, r->pollfaxid);
    return write_current(T.route);
}

// ---- phone books -------------------------------------------------------------

void db_get_o_tebu(o_tebu* r) {
    memset(r, 0, sizeof *r);
    FileDes* f = T.tebu;
    get_text(f, "TBUCHID", r->tbuchid);
    get_text(f, "COMMENT", r->comment);
    get_text(f, "OWNERH", r->ownerh);
    get_text(f, "OWNERU", r->owneru);
    get_text(f, "OWNERG", r->ownerg);
    for (int i = 0; i < 3; i++)
        r->perms[i] = l_char(f, "PERMS", i + 1);
    r->tbtyp = (short)l_int(f, "TBTYP", 1);
    for (int i = 0; i < 10; i++)
        get_text(f, "PARS", r->par[i], i + 1);
    get_text(f, "SHCMD", r->sdcmd);
    get_text(f, "LISTHEAD", r->listhead);
}

bool db_put_o_tebu(const o_tebu* r) {
    FileDes* f = T.tebu;
    put_text(f, "TBUCHID", r->tbuchid);
    put_text(f, "COMMENT", r->comment);
    put_text(f, "OWNERH", r->ownerh);
    put_text(f, "OWNERU", r->owneru);
    put_text(f, "OWNERG", r->ownerg);
    for (int i = 0; i < 3; i++)
        s_Char(f, "PERMS", i + 1, r->perms[i]);
    s_int(f, "TBTYP", 1, r->tbtyp);
    for (int i = 0; i < 10; i++)
        put_text(f, "PARS", r->par[i], i + 1);
    put_text(f, "SHCMD", r->sdcmd);
    put_text(f, "LISTHEAD", r->listhead);
    return write_current(f);
}

void db_get_o_tebul(o_tebul* r) {
    memset(r, 0, sizeof *r);
    FileDes* f = T.tele;
    get_text(f, "TBUCHID", r->tbuchid);
    get_text(f, "TELID", r->telid);
    get_text(f, "COMMENT", r->comment);
    get_text(f, "TSI", r->tsi);
    get_text(f, "PHONE", r->phone);
    r->intern = get_yn(f, "INTERN");
    r->nettype = (short)l_int(f, "NETTYPE", 1);
}

bool db_put_o_tebul(const o_tebul* r) {
    FileDes* f = T.tele;
    put_text(f, "TBUCHID", r->tbuchid);
    put_text(f, "TELID", r->telid);
    put_text(f, "COMMENT", r->comment);
    put_text(f, "TSI", r->tsi);
    put_text(f, "PHONE", r->phone);
    put_yn(f, "INTERN", r->intern);
    s_int(f, "NETTYPE", 1, r->nettype);
    return write_current(f);
}

void db_get_o_tele(o_tele* r) {
    o_tebul l;
    db_get_o_tebul(&l);
    memset(r, 0, sizeof *r);
    strcpy(r->telid, l.telid);
    strcpy(r->comment, l.comment);
    strcpy(r->tsi, l.tsi);
    strcpy(r->phone, l.phone);
    r->intern = l.intern;
    r->nettype = l.nettype;
}

bool db_put_o_tele(const o_tele* r) {
    o_tebul l;
    memset(&l, 0, sizeof l);
    strcpy(l.tbuchid, "common");
    strcpy(l.telid, r->telid);
    strcpy(l.comment, r->comment);
    strcpy(l.tsi, r->tsi);
    strcpy(l.phone, r->phone);
    l.intern = r->intern;
    l.nettype = r->nettype;
    return db_put_o_tebul(&l);
}

void db_get_o_tgroup(o_tgroup* r) {
    memset(r, 0, sizeof *r);
    FileDes* f = T.tgroup;
    get_text(f, "GROUPID", r->groupid);
    get_text(f, "COMMENT", r->comment);
    get_text(f, "OWNERH", r->ownerh);
    get_text(f, "OWNERU", r->owneru);
    get_text(f, "OWNERG", r->ownerg);
    for (int i = 0; i < 3; i++)
        r->perms[i] = l_char(f, "PERMS", i + 1);
}

bool db_put_o_tgroup(const o_tgroup* r) {
    FileDes* f = T.tgroup;
    put_text(f, "GROUPID", r->groupid);
    put_text(f, "COMMENT", r->comment);
    put_text(f, "OWNERH", r->ownerh);
    put_text(f, "OWNERU", r->owneru);
    put_text(f, "OWNERG", r->ownerg);
    for (int i = 0; i < 3; i++)
        s_Char(f, "PERMS", i + 1, r->perms[i]);
    return write_current(f);
}

void db_get_o_tgroupl(o_tgroupl* r) {
    memset(r, 0, sizeof *r);
    get_text(T.tgroupl, "GROUPID", r->groupid);
    get_text(T.tgroupl, "TBUCHID", r->tbuchid);
    get_text(T.tgroupl, "TELID", r->telid);
}

bool db_put_o_tgroupl(const o_tgroupl* r) {
    put_text(T.tgroupl, "GROUPID", r->groupid);
    put_text(T.tgroupl, "TBUCHID", r->tbuchid);
    put_text(T.tgroupl, "TELID", r->telid);
    return write_current(T.tgroupl);
}

// ---- gateway users and reply addresses -----------------------------------------

void db_get_o_gwuser(o_gwuser* rec) {
    memset(rec, 0, sizeof *rec);
    rec->vers = 1;
    o_gwuser_v1* r = &rec->o_gwuser_u.v1;
    get_text(T.mailuser, "TYPEID", r->gw_type);
    get_text(T.mailuser, "MAILADDR", r->mailaddr);
    get_text(T.mailuser, "LINEID", r->lineid);
    r->lastacc = (int)l_time(T.mailuser, "LASTACC", 1);
}

bool db_put_o_gwuser(const o_gwuser* rec) {
    if (rec->vers != 1) {
        char text[64];
        snprintf(text, sizeof text, "db_put_o_gwuser illegal selection %d", rec->vers);
        endO(text);
    }
    const o_gwuser_v1* r = &rec->o_gwuser_u.v1;
    put_text(T.mailuser, "TYPEID", r->gw_type);
    put_text(T.mailuser, "MAILADDR", r->mailaddr);
    put_text(T.mailuser, "LINEID", r->lineid);
    s_time(T.mailuser, "LASTACC", 1, r->lastacc);
    return write_current(T.mailuser);
}

void db_get_o_reply_addr(o_reply_addr* rec) {
    memset(rec, 0, sizeof *rec);
    rec->vers = 0;
    o_reply_addr_v0* r = &rec->o_reply_addr_u.v0;
    FileDes* f = T.replyadd;
    r->nettype = (short)l_int(f, "NETTYPE", 1);
    get_text(f, "TSI", r->tsi);
    get_text(f, "USERID", r->userid);
    get_text(f, "ALPHAID", r->alphaid);
    get_text(f, "PHONE", r->phone);
    r->barred = get_yn(f, "BARRED");
    r->match = (short)l_int(f, "MATCH", 1);
    r->count = (int)l_long(f, "COUNT", 1);
    r->lastaccess = (int)l_time(f, "LASTACC", 1);
}

bool db_put_o_reply_addr(const o_reply_addr* rec) {
    const o_reply_addr_v0* r = &rec->o_reply_addr_u.v0;
    FileDes* f = T.replyadd;
    s_int(f, "NETTYPE", 1, r->nettype);
    put_text(f, "TSI", r->tsi);
    put_text(f, "USERID", r->userid);
    put_text(f, "ALPHAID", r->alphaid);
    put_text(f, "PHONE", r->phone);
    put_yn(f, "BARRED", r->barred);
    s_int(f, "MATCH", 1, r->match);
    s_long(f, "COUNT", 1, r->count);
    s_time(f, "LASTACC", 1, r->lastaccess);
    return write_current(f);
}

// ---- printers and configuration ------------------------------------------------

void db_get_o_printer(o_printer* r) {
    memset(r, 0, sizeof *r);
    FileDes* f = T.printer;
    get_text(f, "PRINTID", r->printid);
    get_text(f, "COMMENT", r->comment);
    r->typ = (short)l_int(f, "TYP", 1);
    get_text(f, "PIID", r->piid);
    get_text(f, "LPFILTER", r->lpfilter);
    r->paper = (short)l_int(f, "PAPER", 1);
    r->pgsplit = (short)l_int(f, "PGSPLIT", 1);
}

bool db_put_o_printer(const o_printer* r) {
    FileDes* f = T.printer;
    put_text(f, "PRINTID", r->printid);
    put_text(f, "COMMENT", r->comment);
    s_int(f, "TYP", 1, r->typ);
    put_text(f, "PIID", r->piid);
    put_text(f, "LPFILTER", r->lpfilter);
    s_int(f, "PAPER", 1, r->paper);
    s_int(f, "PGSPLIT", 1, r->pgsplit);
    return write_current(f);
}

void db_get_o_config(o_config* r) {
    memset(r, 0, sizeof *r);
    get_text(T.config, "NAME", r->name);
    get_text(T.config, "CONTENTS", r->value);
    r->protect = get_yn(T.config, "PROTECT");
}

bool db_put_o_config(const o_config* r) {
    put_text(T.config, "NAME", r->name);
    put_text(T.config, "CONTENTS", r->value);
    put_yn(T.config, "PROTECT", r->protect);
    return write_current(T.config);
}

// ---- shared lookups --------------------------------------------------------------

bool get_user(const char* alphaid, const char* userid, o_user* r, char* text) {
    s_str(T.user, "ALPHAID", 1, alphaid);
    s_str(T.user, "USERID", 1, userid);
    if (ReadKey(T.user, 1, 0) == 0) {
        db_get_o_user(r);
        return true;
    }
    sprintf(text + strlen(text), "user (%s,%s) unknown : ", alphaid, userid);
    db_get_o_user(r);
    r->alphaid[0] = '\0';
    r->userid[0] = '\0';
    return false;
}

bool get_tebu(const char* tbuchid, o_tebu* r, char* text) {
    s_str(T.tebu, "TBUCHID", 1, tbuchid);
    bool found = ReadKey(T.tebu, 1, 0) == 0;
    db_get_o_tebu(r);
    if (!found) {
        sprintf(text + strlen(text), "tebu (%s) unknown : ", tbuchid);
        r->tbuchid[0] = '\0';
    }
    return found;
}

bool get_tgroup(const char* groupid, o_tgroup* r, char* text) {
    s_str(T.tgroup, "GROUPID", 1, groupid);
    bool found = ReadKey(T.tgroup, 1, 0) == 0;
    db_get_o_tgroup(r);
    if (!found) {
        sprintf(text + strlen(text), "tgroup (%s) unknown : ", groupid);
        r->groupid[0] = '\0';
    }
    return found;
}

bool group_member(const char* groupid, const char* alphaid, const char* userid) {
    s_str(T.groupl, "GROUPID", 1, groupid);
    s_str(T.groupl, "ALPHAID", 1, alphaid);
    s_str(T.groupl, "USERID", 1, userid);
    return ReadKey(T.groupl, 1, 0) == 0;
}

bool check_alpha_local(const char* alphaid) {
    s_str(T.alpha, "ALPHAID", 1, alphaid);
    if (ReadKey(T.alpha, 1, 0) != 0) return false;
    char net[16];
    l_str(T.alpha, "NET", 1, net);
    return strcmp(net, "rpc") == 0;
}

void get_config(const char* name, o_config* r) {
    s_str(T.config, "NAME", 1, name);
    if (ReadKey(T.config, 1, 0) == 0) {
        db_get_o_config(r);
        return;
    }
    memset(r, 0, sizeof *r);
    size_t n = strnlen(name, 10);
    memcpy(r->name, name, n);
    r->protect = FALSE;
}

namespace {

// The entries o_get_config has read, kept while the table's change count
// stays where it was when they were read: any change of the table, by
// this process or another, raises it and drops them all.
struct ConfigCache {
    unsigned long long count = 0;
    std::unordered_map<std::string, o_config> entries;
};
ConfigCache config_cache;
// Names come from the callers: the cache never grows past this.
constexpr size_t CONFIG_CACHE_MAX = 1024;

} // namespace

void get_config_cached(const char* name, o_config* r) {
    unsigned long long before = 0;
    if (IS_ChangeCount(T.config, &before) != 0) {
        config_cache.entries.clear();
        get_config(name, r);
        return;
    }
    if (config_cache.count != before) {
        config_cache.entries.clear();
        config_cache.count = before;
    }
    auto found = config_cache.entries.find(name);
    if (found != config_cache.entries.end()) {
        *r = found->second;
        return;
    }
    get_config(name, r);
    // Kept only when nothing changed the table while it was read.
    unsigned long long after = 0;
    if (IS_ChangeCount(T.config, &after) != 0 || after != before) return;
    if (config_cache.entries.size() >= CONFIG_CACHE_MAX) config_cache.entries.clear();
    config_cache.entries.emplace(name, *r);
}

void get_groupl_ll(const char* groupid, o_groupl_ll** list, int* count) {
    *list = nullptr;
    *count = 0;
    o_groupl_ll** tail = list;
    bool all = groupid[0] == '\0';
    s_str(T.groupl, "GROUPID", 1, groupid);
    s_str(T.groupl, "ALPHAID", 1, "");
    s_str(T.groupl, "USERID", 1, "");
    for (DatResult rc = ReadGen(T.groupl, 1); rc == 0; rc = ReadNext(T.groupl, 1)) {
        o_groupl g;
        db_get_o_groupl(&g);
        if (!all && strcmp(g.groupid, groupid) != 0) break;
        auto* node = (o_groupl_ll*)list_node(sizeof(o_groupl_ll));
        node->rec = g;
        *tail = node;
        tail = &node->next;
        ++*count;
    }
}

} // namespace omega
