// alpha's rows: conversions between the rows of RECEIVE, POOL, SEND, USER
// and USRCONF and the protocol records, the send-row writer with its
// ready determination, and the lookups with their owner checks.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/qxutil.h"
#include "datlib/dat_file.h"
#include "proto/logclient.h"
#include "server.h"
#include "stdenv/dbopen.h"

namespace {

constexpr unsigned long BIT_NO_ROUTING = 1ul << 5;
constexpr unsigned long BIT_COMPLETE = 1ul << 6;
constexpr unsigned long BIT_BIF = 1ul << 30;

void copy_str(char* to, size_t size, const char* from) {
    my_strncpy(to, from, (size) - 1);
}

template <size_t N> void col(FileDes* f, const char* field, char (&out)[N]) {
    char buf[256];
    l_str(f, field, 1, buf);
    copy_str(out, N, buf);
}

char flag_char(unsigned long status, unsigned long bit) {
    return (status & bit) ? '1' : '0';
}

// The store result of a writer: 0, or 10 with the reason in the log.
int stored(DatResult rc, const char* table, long id) {
    if (rc == DAT_OK) return 0;
    writelogf("write error %d in %s (%ld)", rc, table, id);
    // A locked record or a full disk fails this request; alpha goes on.
    writef_log(3, 8, "alpha: write of %s (%ld) failed: %s", table, id,
               rc == DAT_NOSPACE ? "no space left" : rc == DAT_LOCKED ? "record locked" : "error");
    return 10;
}

bool pending(int errstat) {
    return errstat == 0 || errstat == 1 || errstat == 13 || errstat == 14 || errstat == 16 ||
           errstat == 17;
}

void lower_min_next(long t) {
    if (dispatch_active && t < minNextZeit) minNextZeit = t;
}

// The columns the older and the newer send form share.
template <class S> void put_s_common(const S& r) {
    FileDes* f = SendFd;
    s_long(f, "FAXID", 1, r.faxid);
    s_str(f, "USERID", 1, r.userid);
    s_int(f, "PRIO", 1, -std::abs(static_cast<int>(r.prio)));
    s_long(f, "STATUS", 1, r.status);
    s_int(f, "SEITEN", 1, r.seiten);
    s_str(f, "COMMENT", 1, r.comment);
    s_long(f, "CREZEIT", 1, r.crezeit);
    s_long(f, "SOLLZEIT", 1, r.sollzeit);
    s_Char(f, "NACHTKZ", 1, r.nachtkz ? 'J' : 'N');
    s_long(f, "ISTZEIT", 1, r.istzeit);
    s_int(f, "DAUER", 1, r.dauer);
    s_int(f, "SEITENOK", 1, r.seitenok);
    s_long(f, "NEXTZEIT", 1, r.nextzeit);
    s_int(f, "ERRSTAT", 1, r.errstat);
    s_int(f, "SOLLREPC", 1, r.sollrepc);
    s_int(f, "ISTREPC", 1, r.istrepc);
    s_str(f, "EMPFTSI", 1, r.empftsi);
    s_str(f, "EMPFNR", 1, r.empfnr);
    s_int(f, "NETTYPE", 1, r.nettype);
    s_long(f, "RES", 1, r.res);
    unsigned long st = static_cast<unsigned long>(r.status);
    s_Char(f, "BIF", 1, flag_char(st, BIT_BIF));
    s_Char(f, "COMPLETE", 1, flag_char(st, BIT_COMPLETE));
    note_bif(r.userid, 0, 0, (st & BIT_BIF) != 0);
    note_bif(r.userid, 1, 0, (st & BIT_COMPLETE) != 0);
}

template <class S> void get_s_common(S* r) {
    FileDes* f = SendFd;
    r->faxid = static_cast<int>(l_long(f, "FAXID", 1));
    col(f, "USERID", r->userid);
    r->prio = static_cast<short>(l_int(f, "PRIO", 1));
    r->status = static_cast<int>(l_long(f, "STATUS", 1));
    r->seiten = static_cast<short>(l_int(f, "SEITEN", 1));
    col(f, "COMMENT", r->comment);
    r->crezeit = static_cast<int>(l_long(f, "CREZEIT", 1));
    r->sollzeit = static_cast<int>(l_long(f, "SOLLZEIT", 1));
    r->nachtkz = l_char(f, "NACHTKZ", 1) == 'J';
    r->istzeit = static_cast<int>(l_long(f, "ISTZEIT", 1));
    r->dauer = static_cast<short>(l_int(f, "DAUER", 1));
    r->seitenok = static_cast<short>(l_int(f, "SEITENOK", 1));
    r->nextzeit = static_cast<int>(l_long(f, "NEXTZEIT", 1));
    r->errstat = static_cast<short>(l_int(f, "ERRSTAT", 1));
    r->sollrepc = static_cast<short>(l_int(f, "SOLLREPC", 1));
    r->istrepc = static_cast<short>(l_int(f, "ISTREPC", 1));
    col(f, "EMPFTSI", r->empftsi);
    col(f, "EMPFNR", r->empfnr);
    r->nettype = static_cast<short>(l_int(f, "NETTYPE", 1));
    r->res = static_cast<int>(l_long(f, "RES", 1));
}

// Steps 1 and 2 of writing a send row: the no-routing flag and the ready
// determination.  older: prio's sign carries the ready mark; *ready is the
// newer form's flag.  Answers whether the row is ready.
template <class S>
bool ready_determination(S* r, bool older, bool* ready, long now, char* notes, size_t size) {
    if (r->prio > min_prio_no_routing && !(r->status & BIT_NO_ROUTING)) {
        r->status |= static_cast<int>(BIT_NO_ROUTING);
        logcat(notes, size, "flag NO_ROUTING set, ");
    }
    if (r->nextzeit > now) {
        if (!older) *ready = false;
        lower_min_next(r->nextzeit);
        return false;
    }
    if (!pending(r->errstat)) return older ? false : *ready;
    if (r->prio == 0) r->prio = 1;
    if (r->nachtkz) {
        r->nextzeit = static_cast<int>(
            GetNightTimeWithMappingNew(r->userid, r->empfnr, r->nettype, r->nextzeit));
        if (r->nextzeit > now) {
            if (debug) logcat(notes, size, "delayed for cheapest tariff, ");
            if (!older) *ready = false;
            lower_min_next(r->nextzeit);
            return false;
        }
    }
    if (dispatch_active) minNextZeit = now;
    bool is_ready = older ? r->prio < 0 : *ready;
    if (debug)
        logcat(notes, size, is_ready ? "marked ready to send, " : "waiting for transmission, ");
    return is_ready;
}

void delete_first(long faxid, char* notes, size_t size) {
    char log[256] = "";
    if (!get_config_bool("DB_S_DELET", log, sizeof log)) {
        if (log[0]) logcat(notes, size, "%s", log);
        return;
    }
    s_long(SendFd, "FAXID", 1, faxid);
    DeleteKey(SendFd);
}

enum class SendForm { older, init, v1 };

template <class S> int put_send(S* r, SendForm form, const char* name) {
    long now = jetzt();
    char notes[512] = "";
    bool ready = false;
    if constexpr (requires { r->ready; }) ready = r->ready;
    bool older = form != SendForm::v1;
    bool is_ready = ready_determination(r, older, &ready, now, notes, sizeof notes);
    if constexpr (requires { r->ready; }) r->ready = ready;
    // The row buffer holds what the caller read; the further columns of the
    // older form are kept from it, so it is saved across the delete.
    char* keep = nullptr;
    GetBuff(SendFd, &keep);
    CopyToBuff(SendFd, keep);
    delete_first(r->faxid, notes, sizeof notes);
    CopyFromBuff(SendFd, keep);
    ReleaseBuff(SendFd, &keep);
    put_s_common(*r);
    s_Char(SendFd, "READY", 1, is_ready ? 'J' : 'N');
    long timeout;
    if constexpr (requires { r->timeout; }) {
        timeout = r->timeout != 0 ? r->timeout : r->sollzeit + 604800L;
        FileDes* f = SendFd;
        s_str(f, "CHRGUNIT", 1, r->charge_unit);
        s_long(f, "CHRGVAL", 1, r->charge_value);
        s_str(f, "GWTYPE", 1, r->gw_type);
        s_str(f, "MAILADDR", 1, r->mailaddr);
        s_str(f, "LINEID", 1, r->lineid_xmt);
        s_str(f, "ERRORSTR", 1, r->error_string);
        s_str(f, "ALPHASRC", 1, r->alphaid_src);
        s_str(f, "USERSRC", 1, r->userid_src);
        s_str(f, "COSTSRC", 1, r->costunit_src);
        s_str(f, "ALPHAXMT", 1, r->alphaid_xmt);
        s_str(f, "COSTXMT", 1, r->costunit_xmt);
    } else {
        timeout = pending(r->errstat) ? r->sollzeit + 604800L : NEVER;
        if (form == SendForm::init) {
            FileDes* f = SendFd;
            for (const char* c : {"CHRGUNIT", "GWTYPE", "MAILADDR", "LINEID", "ERRORSTR", "COSTSRC",
                                  "ALPHAXMT", "COSTXMT"})
                s_str(f, c, 1, "");
            s_long(f, "CHRGVAL", 1, 0);
            // The column holds 35 characters.
            char host[36];
            my_strncpy(host, localhostname(), (sizeof host) - 1);
            s_str(f, "ALPHASRC", 1, host);
            s_str(f, "USERSRC", 1, r->userid);
        }
    }
    s_long(SendFd, "TIMEOUT", 1, timeout);
    int rc = stored(WriteKey(SendFd), "SEND", r->faxid);
    if (notes[0]) {
        if (form == SendForm::v1)
            writelogf("%s (S,%ld) : %s%s", name, static_cast<long>(r->faxid), notes,
                      ok_string(rc == 0));
        else
            writelogf("%s (S,%ld) : %s%s", name, static_cast<long>(r->faxid), notes,
                      ok_string(rc == 0));
    }
    return rc;
}

bool is_scratch(long faxid) {
    return faxid == 0;
}

} // namespace

// ---- readers ------------------------------------------------------------

void db_get_a_e_rec(a_e_rec_new* out) {
    memset(out, 0, sizeof *out);
    out->vers = 1;
    a_e_rec_v1* r = &out->a_e_rec_new_u.v1;
    FileDes* f = ReceiveFd;
    r->faxid = static_cast<int>(l_long(f, "FAXID", 1));
    col(f, "USERID", r->userid);
    r->status = static_cast<int>(l_long(f, "STATUS", 1));
    r->errstat = static_cast<short>(l_int(f, "ERRSTAT", 1));
    r->seiten = static_cast<short>(l_int(f, "SEITEN", 1));
    col(f, "COMMENT", r->comment);
    col(f, "ABSENDER", r->absender);
    r->empfzeit = static_cast<int>(l_long(f, "EMPFZEIT", 1));
    r->dauer = static_cast<short>(l_int(f, "DAUER", 1));
    col(f, "LINEID", r->lineid);
    col(f, "ABSCOMM", r->abscomm);
}

void db_get_a_e_rec_v0(a_e_rec* out) {
    a_e_rec_new n;
    db_get_a_e_rec(&n);
    const a_e_rec_v1& r = n.a_e_rec_new_u.v1;
    memset(out, 0, sizeof *out);
    out->faxid = r.faxid;
    copy_str(out->userid, sizeof out->userid, r.userid);
    out->status = r.status;
    out->errstat = r.errstat;
    out->seiten = r.seiten;
    copy_str(out->comment, sizeof out->comment, r.comment);
    copy_str(out->absender, sizeof out->absender, r.absender);
    out->empfzeit = r.empfzeit;
    out->dauer = r.dauer;
    copy_str(out->lineid, sizeof out->lineid, r.lineid);
    copy_str(out->abscomm, sizeof out->abscomm, r.abscomm);
}

void db_get_a_p_rec(a_p_rec* out) {
    memset(out, 0, sizeof *out);
    FileDes* f = PoolFd;
    out->faxid = static_cast<int>(l_long(f, "FAXID", 1));
    col(f, "USERID", out->userid);
    out->public_ = l_char(f, "PUBLIC", 1) == 'J';
    out->status = static_cast<int>(l_long(f, "STATUS", 1));
    out->seiten = static_cast<short>(l_int(f, "SEITEN", 1));
    col(f, "COMMENT", out->comment);
    out->crezeit = static_cast<int>(l_long(f, "CREZEIT", 1));
}

void db_get_a_s_rec(a_s_rec* out) {
    memset(out, 0, sizeof *out);
    get_s_common(out);
    if (l_char(SendFd, "READY", 1) == 'N') out->prio = static_cast<short>(-out->prio);
}

int db_get_a_s_rec_new(a_s_rec_new* out) {
    if (debug_level > 15) writelogf("db_get_a_s_rec_new selection=%d", out->vers);
    if (out->vers == 0) {
        db_get_a_s_rec(&out->a_s_rec_new_u.v0);
        return 0;
    }
    if (out->vers != 1) return 23;
    a_s_rec_v1* r = &out->a_s_rec_new_u.v1;
    memset(r, 0, sizeof *r);
    get_s_common(r);
    FileDes* f = SendFd;
    r->prio = static_cast<short>(-r->prio);
    r->ready = l_char(f, "READY", 1) == 'J';
    r->timeout = static_cast<int>(l_long(f, "TIMEOUT", 1));
    col(f, "CHRGUNIT", r->charge_unit);
    r->charge_value = static_cast<int>(l_long(f, "CHRGVAL", 1));
    col(f, "GWTYPE", r->gw_type);
    col(f, "MAILADDR", r->mailaddr);
    col(f, "LINEID", r->lineid_xmt);
    col(f, "ERRORSTR", r->error_string);
    col(f, "ALPHASRC", r->alphaid_src);
    col(f, "USERSRC", r->userid_src);
    col(f, "COSTSRC", r->costunit_src);
    col(f, "ALPHAXMT", r->alphaid_xmt);
    col(f, "COSTXMT", r->costunit_xmt);
    return 0;
}

void db_get_a_user_rec(a_user_rec* out) {
    memset(out, 0, sizeof *out);
    FileDes* f = UserFd;
    col(f, "USERID", out->userid);
    col(f, "PRINTID", out->printid);
    col(f, "LINEID", out->lineid);
    out->defres = static_cast<short>(l_int(f, "DEFRES", 1));
    for (int i = 0; i < 10; i++)
        out->hinterg[i] = static_cast<int>(l_long(f, "HINTERG", i + 1));
    out->prio = static_cast<short>(l_int(f, "PRIO", 1));
    out->actions = static_cast<int>(l_long(f, "ACTIONS", 1));
    out->allow = static_cast<int>(l_long(f, "ALLOW", 1));
    out->deny = static_cast<int>(l_long(f, "DENY", 1));
    out->privdeny = static_cast<int>(l_long(f, "PRIVDENY", 1));
    col(f, "PASSWOR", out->password);
    col(f, "MAILADR", out->mailadr);
    col(f, "VOICENST", out->voicenst);
}

// ---- writers ------------------------------------------------------------

int db_put_a_e_rec(const a_e_rec_new* rec) {
    if (rec->vers != 1) {
        char text[64];
        snprintf(text, sizeof text, "db_put_a_e_rec: illegal selection %d", rec->vers);
        endA(text);
    }
    const a_e_rec_v1& r = rec->a_e_rec_new_u.v1;
    FileDes* f = ReceiveFd;
    s_long(f, "FAXID", 1, r.faxid);
    s_str(f, "USERID", 1, r.userid);
    s_long(f, "STATUS", 1, r.status);
    s_int(f, "ERRSTAT", 1, r.errstat);
    s_int(f, "SEITEN", 1, r.seiten);
    s_str(f, "COMMENT", 1, r.comment);
    s_str(f, "ABSENDER", 1, r.absender);
    s_long(f, "EMPFZEIT", 1, r.empfzeit);
    s_int(f, "DAUER", 1, r.dauer);
    s_str(f, "LINEID", 1, r.lineid);
    s_str(f, "ABSCOMM", 1, r.abscomm);
    unsigned long st = static_cast<unsigned long>(r.status);
    s_Char(f, "BIF", 1, flag_char(st, BIT_BIF));
    s_Char(f, "COMPLETE", 1, flag_char(st, BIT_COMPLETE));
    note_bif(r.userid, 0, 1, (st & BIT_BIF) != 0);
    note_bif(r.userid, 1, 1, (st & BIT_COMPLETE) != 0);
    return stored(WriteKey(f), "RECEIVE", r.faxid);
}

int db_put_a_p_rec(const a_p_rec* r) {
    FileDes* f = PoolFd;
    s_long(f, "FAXID", 1, r->faxid);
    s_str(f, "USERID", 1, r->userid);
    s_Char(f, "PUBLIC", 1, r->public_ ? 'J' : 'N');
    s_long(f, "STATUS", 1, r->status);
    s_int(f, "SEITEN", 1, r->seiten);
    s_str(f, "COMMENT", 1, r->comment);
    s_long(f, "CREZEIT", 1, r->crezeit);
    unsigned long st = static_cast<unsigned long>(r->status);
    s_Char(f, "BIF", 1, flag_char(st, BIT_BIF));
    s_Char(f, "COMPLETE", 1, flag_char(st, BIT_COMPLETE));
    note_bif(r->userid, 0, 2, (st & BIT_BIF) != 0);
    note_bif(r->userid, 1, 2, (st & BIT_COMPLETE) != 0);
    return stored(WriteKey(f), "POOL", r->faxid);
}

int db_put_a_s_rec(a_s_rec* rec) {
    return put_send(rec, SendForm::older, "db_put_a_s_rec");
}

int db_put_a_s_rec_init(a_s_rec* rec) {
    return put_send(rec, SendForm::init, "db_put_a_s_rec_init");
}

int db_put_a_s_rec_v1(a_s_rec_v1* rec) {
    return put_send(rec, SendForm::v1, "db_put_a_s_rec_v1");
}

int db_put_a_s_rec_new(a_s_rec_new* rec) {
    if (rec->vers == 0) return db_put_a_s_rec(&rec->a_s_rec_new_u.v0);
    if (rec->vers == 1) return db_put_a_s_rec_v1(&rec->a_s_rec_new_u.v1);
    return 23;
}

int db_put_a_user_rec(const a_user_rec* r) {
    FileDes* f = UserFd;
    s_str(f, "USERID", 1, r->userid);
    s_str(f, "PRINTID", 1, r->printid);
    s_str(f, "LINEID", 1, r->lineid);
    s_int(f, "DEFRES", 1, r->defres);
    for (int i = 0; i < 10; i++)
        s_long(f, "HINTERG", i + 1, r->hinterg[i]);
    s_int(f, "PRIO", 1, r->prio);
    s_long(f, "ACTIONS", 1, r->actions);
    s_long(f, "ALLOW", 1, r->allow);
    s_long(f, "DENY", 1, r->deny);
    s_long(f, "PRIVDENY", 1, r->privdeny);
    s_str(f, "PASSWOR", 1, r->password);
    s_str(f, "MAILADR", 1, r->mailadr);
    s_str(f, "VOICENST", 1, r->voicenst);
    return stored(WriteKey(f), "USER", 0);
}

int db_put_a_usrconf(const a_usrconf_new* rec) {
    if (rec->vers != 1) {
        char text[64];
        snprintf(text, sizeof text, "db_put_a_usrconf: illegal selection %d", rec->vers);
        endA(text);
    }
    const a_usrconf_v1& r = rec->a_usrconf_new_u.v1;
    s_str(UserconfigFd, "USERID", 1, r.userid);
    s_str(UserconfigFd, "NAME", 1, r.name);
    s_str(UserconfigFd, "CONTENT", 1, r.content);
    return stored(WriteKey(UserconfigFd), "USRCONF", 0);
}

// ---- lookups ------------------------------------------------------------

int get_a_user(const char* user, a_user_rec* out, char* msg, size_t msgsize) {
    s_str(UserFd, "USERID", 1, user);
    if (ReadKey(UserFd, 1, 0) == DAT_OK) {
        db_get_a_user_rec(out);
        return 1;
    }
    logcat(msg, msgsize, "unknown user (%s), ", user);
    out->userid[0] = '\0';
    return 0;
}

bool user_exists(const char* user) {
    if (UserFd == nullptr || user == nullptr || !*user) return false;
    char* keep = nullptr;
    GetBuff(UserFd, &keep);
    CopyToBuff(UserFd, keep);
    s_str(UserFd, "USERID", 1, user);
    bool found = ExistKey(UserFd, 1) == DAT_OK;
    CopyFromBuff(UserFd, keep);
    ReleaseBuff(UserFd, &keep);
    return found;
}

int get_usrconf(const char* user, const char* name, char* content) {
    s_str(UserconfigFd, "USERID", 1, user);
    s_str(UserconfigFd, "NAME", 1, name);
    if (ReadKey(UserconfigFd, 1, 0) != DAT_OK) {
        content[0] = '\0';
        return 25;
    }
    l_str(UserconfigFd, "CONTENT", 1, content);
    return 0;
}

int put_usrconf(const char* user, const char* name, const char* content) {
    a_usrconf_new r;
    memset(&r, 0, sizeof r);
    r.vers = 1;
    copy_str(r.a_usrconf_new_u.v1.userid, sizeof r.a_usrconf_new_u.v1.userid, user);
    copy_str(r.a_usrconf_new_u.v1.name, sizeof r.a_usrconf_new_u.v1.name, name);
    copy_str(r.a_usrconf_new_u.v1.content, sizeof r.a_usrconf_new_u.v1.content, content);
    return db_put_a_usrconf(&r);
}

int del_usrconf(const char* user, const char* name) {
    s_str(UserconfigFd, "USERID", 1, user);
    s_str(UserconfigFd, "NAME", 1, name);
    if (ReadKey(UserconfigFd, 1, 0) != DAT_OK) return 0;
    return DeleteKey(UserconfigFd) == DAT_OK ? 1 : 0;
}

int s_attach(long faxid, const char* user, a_s_rec* out, char* msg, size_t msgsize) {
    s_long(SendFd, "FAXID", 1, faxid);
    if (ReadKey(SendFd, 1, 0) != DAT_OK) {
        logcat(msg, msgsize, "no entry, ");
        out->faxid = 0;
        return 0;
    }
    db_get_a_s_rec(out);
    if (!LegalUser(out->userid, user)) {
        logcat(msg, msgsize, "illegal user (%s instead of %s), ", user, out->userid);
        out->faxid = 0;
        return 0;
    }
    return 1;
}

int db_attach_s_rec(long faxid, const char* user, a_s_rec_new* out, char* msg, size_t msgsize) {
    s_long(SendFd, "FAXID", 1, faxid);
    if (ReadKey(SendFd, 1, 0) != DAT_OK) {
        logcat(msg, msgsize, "no entry, ");
        return 25;
    }
    out->vers = 1;
    db_get_a_s_rec_new(out);
    const char* owner = out->a_s_rec_new_u.v1.userid;
    if (!LegalUser(owner, user)) {
        logcat(msg, msgsize, "illegal user (%s instead of %s), ", user, owner);
        return 30;
    }
    return 0;
}

int get_e_doc_new(const char* user, long faxid, a_e_rec_new* out, char* msg, size_t msgsize) {
    if (is_scratch(faxid)) {
        memset(out, 0, sizeof *out);
        out->vers = 1;
        copy_str(out->a_e_rec_new_u.v1.userid, sizeof out->a_e_rec_new_u.v1.userid, user);
        out->a_e_rec_new_u.v1.errstat = 5;
        return 0;
    }
    s_long(ReceiveFd, "FAXID", 1, faxid);
    if (ReadKey(ReceiveFd, 1, 0) != DAT_OK) {
        logcat(msg, msgsize, "unknown document (E,%ld), ", faxid);
        return 29;
    }
    db_get_a_e_rec(out);
    const char* owner = out->a_e_rec_new_u.v1.userid;
    if (!LegalUser(owner, user)) {
        logcat(msg, msgsize, "(E,%ld) : illegal user (%s instead of %s), ", faxid, user, owner);
        return 30;
    }
    return 0;
}

int get_p_doc_new(const char* user, long faxid, a_p_rec* out, char* msg, size_t msgsize) {
    if (is_scratch(faxid)) {
        memset(out, 0, sizeof *out);
        copy_str(out->userid, sizeof out->userid, user);
        out->crezeit = static_cast<int>(jetzt());
        return 0;
    }
    s_long(PoolFd, "FAXID", 1, faxid);
    if (ReadKey(PoolFd, 1, 0) != DAT_OK) {
        logcat(msg, msgsize, "unknown document (P,%ld), ", faxid);
        return 29;
    }
    db_get_a_p_rec(out);
    if (!out->public_ && !LegalUser(out->userid, user)) {
        logcat(msg, msgsize, "(P,%ld) : illegal user (%s instead of %s), ", faxid, user,
               out->userid);
        return 30;
    }
    return 0;
}

int get_s_doc_new(const char* user, long faxid, a_s_rec_new* out, char* msg, size_t msgsize) {
    if (is_scratch(faxid)) return 0;
    s_long(SendFd, "FAXID", 1, faxid);
    if (ReadKey(SendFd, 1, 0) != DAT_OK) {
        logcat(msg, msgsize, "unknown document (S,%ld), ", faxid);
        return 29;
    }
    out->vers = 1;
    db_get_a_s_rec_new(out);
    const char* owner = out->a_s_rec_new_u.v1.userid;
    if (!LegalUser(owner, user)) {
        logcat(msg, msgsize, "(S,%ld) : illegal user (%s instead of %s), ", faxid, user, owner);
        return 30;
    }
    return 0;
}
