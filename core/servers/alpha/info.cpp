// Server information and utility procedures, the new-item flag procedures
// and the user record without its password.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/qxutil.h"
#include "base/timetext.h"
#include "datlib/dat_file.h"
#include "datlib/metastr.h"
#include "procs.h"
#include "proto/logclient.h"
#include "server.h"
#include "stdenv/dbopen.h"
#include "stdenv/srvreg.h"

namespace {

template <class R> void free_previous(bool_t (*xdr)(XDR*, R*), R* result) {
    xdr_free(reinterpret_cast<xdrproc_t>(xdr), reinterpret_cast<char*>(result));
}

text_ll* new_line(const char* text) {
    auto* l = static_cast<text_ll*>(calloc(1, sizeof(text_ll)));
    my_strncpy(l->text, text, (sizeof l->text) - 1);
    return l;
}

const char store_letter[] = "SEP";

char letter_of(int store) {
    return store >= 0 && store <= 2 ? store_letter[store] : '?';
}

} // namespace

bool trusted(struct svc_req* request, const char* procedure) {
    if (srv_caller_trusted(request)) return true;
    writelogf("%s : caller %s not allowed", procedure, srv_caller_text(request));
    writef_log(3, 8, "alpha: %s refused to %s", procedure, srv_caller_text(request));
    return false;
}

namespace alpha {

void* a_get_kzg_1_svc(void* argument, struct svc_req*) {
    static a_get_kzg_o result;
    free_previous(xdr_a_get_kzg_o, &result);
    memset(&result, 0, sizeof result);
    long first = *static_cast<int*>(argument);
    long n = kzg.count;
    text_ll** tail = &result.lines;
    if (first < n) {
        if (first < n - KZG_SLOTS) first = n - KZG_SLOTS;
        // Line numbers start at 0.
        if (first < 0) first = 0;
        for (long i = first; i < n; i++) {
            *tail = new_line(kzg.lines[i % KZG_SLOTS]);
            tail = &(*tail)->next;
        }
    } else {
        first = n - 1;
    }
    result.first = static_cast<int>(first);
    result.end = static_cast<int>(n);
    return &result;
}

void* a_get_compat_1_svc(void*, struct svc_req*) {
    static compat_o result;
    result.low = 1;
    result.high = 13;
    return &result;
}

void* a_get_tzenv_1_svc(void*, struct svc_req*) {
    static a_get_tzenv_o result;
    memset(&result, 0, sizeof result);
    tzset();
    result.timezone = static_cast<int>(timezone);
    result.daylight = daylight;
    my_strncpy(result.tzinfo[0], tzname[0], (sizeof result.tzinfo[0]) - 1);
    my_strncpy(result.tzinfo[1], tzname[1], (sizeof result.tzinfo[1]) - 1);
    const char* tz = getenv("TZ");
    my_strncpy(result.tzinfo[2], tz ? tz : "", (sizeof result.tzinfo[2]) - 1);
    writelogf("a_get_tzenv : %d,%d,%s,%s,%s", result.timezone, result.daylight, result.tzinfo[0],
              result.tzinfo[1], result.tzinfo[2]);
    return &result;
}

void* a_str2zeit_1_svc(void* argument, struct svc_req*) {
    static int result;
    long t = 0;
    result = str2zeit(static_cast<char*>(argument), &t) ? static_cast<int>(t) : -1;
    return &result;
}

void* a_tra_str_1_svc(void* argument, struct svc_req*) {
    static opaque_string result;
    free(result.opaque_string_val);
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_tra_str_i*>(argument);
    size_t len = in->text.opaque_string_len;
    std::string text(in->text.opaque_string_val ? in->text.opaque_string_val : "", len);
    text = text.c_str(); // up to the first terminator
    std::string out = text;
    if (in->lang[0]) {
        static char buf[8192];
        utMetastrLangTranslate(buf, text.c_str(), in->lang, sizeof buf);
        out = buf;
    }
    result.opaque_string_len = static_cast<u_int>(out.size() + 1);
    result.opaque_string_val = static_cast<char*>(malloc(out.size() + 1));
    memcpy(result.opaque_string_val, out.c_str(), out.size() + 1);
    writelogf("a_tra_str (%s,%s) : %s", in->lang, text.c_str(), out.c_str());
    return &result;
}

void* a_query_tebu_1_svc(void* argument, struct svc_req* request) {
    static int result;
    auto* in = static_cast<a_query_tebu_i*>(argument);
    // A query id is a number drawn from nue, as a_get_nue_nr hands out.
    result = -1;
    if (!trusted(request, "a_query_tebu")) return &result;
    result = static_cast<int>(Nue_Nr());
    writelogf("a_query_tebu (%s@%s,%s) : %d", in->userid, in->alphaid, in->tbuchid, result);
    return &result;
}

void* a_fetch_result_1_svc(void* argument, struct svc_req*) {
    static a_fetch_result_o result;
    free_previous(xdr_a_fetch_result_o, &result);
    memset(&result, 0, sizeof result);
    FILE* f = fopen("resultfile", "r");
    text_ll** tail = &result.lines;
    if (f) {
        // A line of any length is one line of the result, cut to its field.
        char* line = nullptr;
        size_t cap = 0;
        while (getline(&line, &cap, f) != -1) {
            line[strcspn(line, "\r\n")] = '\0';
            *tail = new_line(line);
            tail = &(*tail)->next;
            result.count++;
        }
        free(line);
        fclose(f);
    }
    writelogf("a_fetch_result (%d) : %d", *static_cast<int*>(argument), result.count);
    return &result;
}

void* a_write_log_1_svc(void* argument, struct svc_req* request) {
    static short result;
    result = 30;
    if (!trusted(request, "a_write_log")) return &result;
    result = 0;
    bool on = *static_cast<bool_t*>(argument) != 0;
    if (on) {
        if (!(logon && debug)) {
            write_logging(1);
            debug = logon = 1;
            writelog("LOGGING ON");
        }
    } else if (logon || debug) {
        write_logging(0);
        writelog("LOGGING OFF");
        writelog("...");
        debug = logon = 0;
    }
    return &result;
}

void* a_reload_srvconf_1_svc(void*, struct svc_req*) {
    static char result;
    writelog("a_reload_srvconf : ");
    load_srvconf();
    writelog("a_reload_srvconf : ok");
    return &result;
}

void* a_exit_1_svc(void*, struct svc_req* request) {
    static char result;
    if (!trusted(request, "a_exit")) return &result;
    writelog("a_exit");
    stop_alpha = 1;
    return &result;
}

void* a_get_user_1_svc(void* argument, struct svc_req*) {
    static a_user_rec result;
    memset(&result, 0, sizeof result);
    char user[11];
    my_strncpy(user, static_cast<char*>(argument), (sizeof user) - 1);
    char msg[256] = "";
    WriteEntryPointLog("a_get_user : ");
    int ok = get_a_user(user, &result, msg, sizeof msg);
    // The stored password hash stays in the server.
    memset(result.password, 0, sizeof result.password);
    writelogf("a_get_user (%s) : %s%s", user, msg, ok_string(ok));
    return &result;
}

void* a_bif_1_svc(void* argument, struct svc_req*) {
    static bool_t result;
    auto* in = static_cast<a_bif_i*>(argument);
    result = get_bif(in->userid, 0, in->topf);
    return &result;
}

void* a_bif_new_1_svc(void* argument, struct svc_req*) {
    static a_bif_new_o result;
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_bif_new_i*>(argument);
    if (in->vers != 0) {
        result.vers = 0;
        result.a_bif_new_o_u.v0.retcode = 23;
        writelogf("a_bif_new: $EC_VERSION_NOT_SUPPORTED: %d", in->vers);
        return &result;
    }
    const a_bif_new_i_v0& q = in->a_bif_new_i_u.v0;
    if (q.biftyp < 0 || q.biftyp > 1 || q.topf < 0 || q.topf > 2) {
        result.a_bif_new_o_u.v0.retcode = 24;
        return &result;
    }
    result.a_bif_new_o_u.v0.bif = get_bif(q.userid, q.biftyp, q.topf);
    return &result;
}

namespace {

// Looks a document up with the owner check; the row buffer of its table
// then holds the row.  0 when allowed.
int lookup_doc(int store, const char* user, long faxid, char* msg, size_t size, a_s_rec_new* s,
               a_e_rec_new* e, a_p_rec* p) {
    switch (store) {
    case 0:
        return get_s_doc_new(user, faxid, s, msg, size);
    case 1:
        return get_e_doc_new(user, faxid, e, msg, size);
    case 2:
        return get_p_doc_new(user, faxid, p, msg, size);
    default:
        logcat(msg, size, "illegal store (%d), ", store);
        return 24;
    }
}

int* status_of(int store, a_s_rec_new* s, a_e_rec_new* e, a_p_rec* p) {
    if (store == 0) return &s->a_s_rec_new_u.v1.status;
    if (store == 1) return &e->a_e_rec_new_u.v1.status;
    return &p->status;
}

int write_doc(int store, a_s_rec_new* s, a_e_rec_new* e, a_p_rec* p) {
    if (store == 0) return db_put_a_s_rec_new(s);
    if (store == 1) return db_put_a_e_rec(e);
    return db_put_a_p_rec(p);
}

} // namespace

void* a_exc_bif_1_svc(void* argument, struct svc_req*) {
    static a_exc_bif_o result;
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_exc_bif_i*>(argument);
    char msg[256] = "";
    a_s_rec_new s;
    a_e_rec_new e;
    a_p_rec p;
    memset(&s, 0, sizeof s);
    s.vers = 1;
    // Fax id 0 has no row and no flag.
    int rc = in->faxid == 0
                 ? 29
                 : lookup_doc(in->topf, in->userid, in->faxid, msg, sizeof msg, &s, &e, &p);
    if (rc == 0) {
        int* st = status_of(in->topf, &s, &e, &p);
        bool old = (*st & (1 << 30)) != 0;
        result.oldbif = old;
        result.ok = true;
        if (old != (in->bif != 0)) {
            if (in->bif)
                *st |= 1 << 30;
            else
                *st &= ~(1 << 30);
            if (write_doc(in->topf, &s, &e, &p) != 0) result.ok = false;
        }
    }
    writelogf("a_exc_bif (%c,%d,%c) : %s%c", letter_of(in->topf), in->faxid, in->bif ? 'J' : 'N',
              msg, result.oldbif ? 'J' : 'N');
    return &result;
}

void* a_put_bif_1_svc(void* argument, struct svc_req*) {
    static bool_t result;
    result = false;
    auto* in = static_cast<a_put_bif_i*>(argument);
    char msg[256] = "";
    a_s_rec_new s;
    a_e_rec_new e;
    a_p_rec p;
    memset(&s, 0, sizeof s);
    s.vers = 0;
    int rc = 29;
    if (in->faxid != 0 && in->topf == 0) {
        a_s_rec* r = &s.a_s_rec_new_u.v0;
        s_long(SendFd, "FAXID", 1, in->faxid);
        if (ReadKey(SendFd, 1, 0) == DAT_OK) {
            db_get_a_s_rec(r);
            rc = LegalUserMsg(r->userid, in->userid, msg) ? 0 : 30;
        } else {
            logcat(msg, sizeof msg, "document not found, ");
        }
    } else if (in->faxid != 0 && (in->topf == 1 || in->topf == 2)) {
        char dummy[256] = "";
        rc = lookup_doc(in->topf, in->userid, in->faxid, dummy, sizeof dummy, &s, &e, &p);
        if (rc == 29) logcat(msg, sizeof msg, "document not found, ");
        if (rc == 30) logcat(msg, sizeof msg, "%s", dummy);
    } else {
        logcat(msg, sizeof msg, "document not found, ");
    }
    if (rc == 0) {
        int* st = in->topf == 0 ? &s.a_s_rec_new_u.v0.status : status_of(in->topf, &s, &e, &p);
        if (in->bif)
            *st |= 1 << 30;
        else
            *st &= ~(1 << 30);
        const char* owner = in->topf == 0   ? s.a_s_rec_new_u.v0.userid
                            : in->topf == 1 ? e.a_e_rec_new_u.v1.userid
                                            : p.userid;
        result = write_doc(in->topf, &s, &e, &p) == 0;
        if (!in->bif) note_bif(owner, 0, in->topf, 0);
    }
    writelogf("a_put_bif (%s,%c,%d,%c) : %s%s", in->userid, letter_of(in->topf), in->faxid,
              in->bif ? 'J' : 'N', msg, ok_string(result));
    return &result;
}

} // namespace alpha

namespace alpha {

void* a_get_config_1_svc(void* argument, struct svc_req*) {
    static char result[81];
    result[0] = '\0';
    auto* in = static_cast<a_get_config_i*>(argument);
    char name[11];
    my_strncpy(name, in->name, (sizeof name) - 1);
    char log[512] = "";
    int ok;
    switch (in->rq_type) {
    case 0:
        ok = get_config_cached(name, 0, result, log, sizeof log);
        break;
    case 1:
        ok = get_config(name, result, log, sizeof log);
        break;
    case 2:
        ok = get_config_cached(name, 1, result, log, sizeof log);
        break;
    default:
        return result;
    }
    if (!ok) {
        result[0] = '\0';
        writelogf("a_get_config (%s) : %snot ok", name, log);
    }
    return result;
}

} // namespace alpha
