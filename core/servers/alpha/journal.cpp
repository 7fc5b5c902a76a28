// Journals, comments, the public flag and signatures.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "datlib/dat_file.h"
#include "datlib/metastr.h"
#include "docs.h"
#include "logins.h"
#include "procs.h"
#include "server.h"
#include "stdenv/dbopen.h"

namespace {

template <class R> void free_previous(bool_t (*xdr)(XDR*, R*), R* result) {
    xdr_free(reinterpret_cast<xdrproc_t>(xdr), reinterpret_cast<char*>(result));
}

char letter(int topf) {
    char c = topf_char(topf);
    return c ? c : '?';
}

const char* doc_name(long faxid, const char* user) {
    static char text[24];
    if (faxid != 0)
        snprintf(text, sizeof text, "%ld", faxid);
    else
        snprintf(text, sizeof text, "%.10s", user);
    return text;
}

// The journal of a document the acting user may read: fax id 0 names the
// user's scratch document.  The path is in d->inf's place: log.
bool journal_of(Doc* d, int topf, long faxid, const char* user, char* log, char* text,
                size_t size) {
    if (open_doc(d, topf, faxid, user, Access::read, "source document not found, ", text, size) !=
        0)
        return false;
    make_topf_log_name(topf, faxid, d->scratch() ? d->user : d->owner, log);
    return true;
}

// The document checks of the block and line readers: those of the store's
// lookups (a scratch document passes in the store given).
bool block_doc(int topf, long faxid, const char* user, char* log, char* text, size_t size) {
    int rc;
    a_s_rec_new s;
    a_e_rec_new e;
    a_p_rec p;
    memset(&s, 0, sizeof s);
    switch (topf) {
    case 0:
        rc = get_s_doc_new(user, faxid, &s, text, size);
        break;
    case 1:
        rc = get_e_doc_new(user, faxid, &e, text, size);
        break;
    case 2:
        rc = get_p_doc_new(user, faxid, &p, text, size);
        break;
    default:
        logcat(text, size, "illegal store (%d), ", topf);
        return false;
    }
    if (rc != 0) return false;
    if (faxid == 0 && !check_user(user, text, size)) return false;
    make_topf_log_name(topf, faxid, user, log);
    return true;
}

} // namespace

namespace alpha {

void* a_get_log_1_svc(void* argument, struct svc_req* request) {
    static page_dat result;
    free(result.page_dat_val);
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_get_log_i*>(argument);
    int topf = in->faxid == 0 ? 2 : in->topf;
    char text[1024];
    snprintf(text, sizeof text, "a_get_log (%c,%s) : ", letter(topf),
             doc_name(in->faxid, in->userid));
    WriteEntryPointLog(text);
    static Doc d;
    d = Doc{};
    char log[256];
    bool ok = acting(request, in->userid, "a_get_log") &&
              journal_of(&d, topf, in->faxid, in->userid, log, text, sizeof text);
    ok = ok && read_whole(log, &result, text, sizeof text);
    writelogf("%s%s", text, ok_string(ok));
    return &result;
}

void* a_get_logb_1_svc(void* argument, struct svc_req* request) {
    static a_get_logb_o result;
    free_previous(xdr_a_get_logb_o, &result);
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_get_logb_i*>(argument);
    char text[1024];
    snprintf(text, sizeof text, "a_get_logb (%c,%s,%d,%d) : ", letter(in->topf),
             doc_name(in->faxid, in->userid), in->pos, in->lng);
    char log[256];
    bool ok = acting(request, in->userid, "a_get_logb") &&
              block_doc(in->topf, in->faxid, in->userid, log, text, sizeof text);
    ok = ok && read_block_into(log, in->pos, in->lng, &result, text, sizeof text);
    writelogf("%s%s", text, ok_string(ok));
    return &result;
}

void* a_get_logl_1_svc(void* argument, struct svc_req* request) {
    static a_get_logl_o result;
    free_previous(xdr_a_get_logl_o, &result);
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_get_logl_i*>(argument);
    char text[1024];
    snprintf(text, sizeof text, "a_get_logl (%c,%s,%d+%d) : ", letter(in->topf),
             doc_name(in->faxid, in->userid), in->pos, in->lng);
    char log[256];
    bool ok = acting(request, in->userid, "a_get_logl") &&
              block_doc(in->topf, in->faxid, in->userid, log, text, sizeof text);
    FILE* f = nullptr;
    if (ok && !(f = fopen(log, "r"))) {
        logcat(text, sizeof text, "file not found : %s, ", log);
        ok = false;
    }
    if (ok && (in->pos < 0 || fseek(f, in->pos, SEEK_SET) != 0)) {
        logcat(text, sizeof text, "wrong position, ");
        ok = false;
    }
    if (ok) {
        char lang[31];
        my_strncpy(lang, in->lang, 30);
        text_ll** tail = &result.lines;
        char line[201];
        for (int i = 0; i < in->lng && fgets(line, sizeof line, f); i++) {
            line[strcspn(line, "\r\n")] = '\0';
            auto* node = static_cast<text_ll*>(calloc(1, sizeof(text_ll)));
            if (lang[0]) {
                static char translated[4096];
                utMetastrLangTranslate(translated, line, lang, sizeof translated);
                my_strncpy(node->text, translated, 100);
            } else {
                my_strncpy(node->text, line, 100);
            }
            *tail = node;
            tail = &node->next;
        }
        result.pos = static_cast<int>(ftell(f));
        logcat(text, sizeof text, "%d", result.pos);
    }
    if (f) fclose(f);
    result.ok = ok;
    writelogf("%s, %s", text, ok_string(ok));
    return &result;
}

void* a_put_log_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    auto* in = static_cast<a_put_log_i*>(argument);
    int topf = in->faxid == 0 ? 2 : in->topf;
    char text[1024];
    snprintf(text, sizeof text, "a_put_log (%c,%ld) : ", letter(topf),
             static_cast<long>(in->faxid));
    WriteEntryPointLog(text);
    static Doc d;
    d = Doc{};
    char log[256];
    u_int len = in->text.text_len;
    bool ok = acting(request, in->userid, "a_put_log") &&
              journal_of(&d, topf, in->faxid, in->userid, log, text, sizeof text);
    if (ok && len == 0) {
        // Nothing to append: not even the byte that becomes the line feed.
        logcat(text, sizeof text, "no text, ");
        ok = false;
    }
    if (ok) {
        std::string line(in->text.text_val, len - 1);
        line += '\n';
        FILE* f = fopen(log, "a");
        bool written = f && fwrite(line.data(), 1, line.size(), f) == line.size();
        if (f && fclose(f) != 0) written = false;
        if (written) {
            logcat(text, sizeof text, "appended to %s, ", log);
            line.pop_back();
            writelog(line.c_str());
            result = true;
        } else {
            logcat(text, sizeof text, "error appending to %s, ", log);
        }
    }
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

void* a_put_comment_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    auto* in = static_cast<a_put_comment_i*>(argument);
    char comment[31];
    my_strncpy(comment, in->comment, 30);
    char text[1024];
    snprintf(text, sizeof text, "a_put_comment (%.10s,%c,%d,%s) : ", in->userid, letter(in->topf),
             in->faxid, comment);
    static Doc d;
    d = Doc{};
    bool ok = acting(request, in->userid, "a_put_comment") && in->faxid != 0 &&
              open_doc(&d, in->topf, in->faxid, in->userid, Access::write, "document not found, ",
                       text, sizeof text) == 0;
    if (in->faxid == 0) logcat(text, sizeof text, "document not found, ");
    if (ok) {
        if (d.topf == 0) {
            // Send jobs take the comment in their older form.
            a_s_rec_new old;
            memset(&old, 0, sizeof old);
            s_long(SendFd, "FAXID", 1, in->faxid);
            if (ReadKey(SendFd, 1, 0) == DAT_OK) {
                old.vers = 0;
                db_get_a_s_rec_new(&old);
                my_strncpy(old.a_s_rec_new_u.v0.comment, comment, 30);
                result = db_put_a_s_rec_new(&old) == 0;
            }
        } else {
            my_strncpy(d.topf == 1 ? d.e.a_e_rec_new_u.v1.comment : d.p.comment, comment, 30);
            result = write_row(&d) == 0;
        }
        if (result) doc_events(&d, OT_MODIFY);
    }
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

void* a_put_public_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    auto* in = static_cast<a_put_public_i*>(argument);
    char text[1024];
    snprintf(text, sizeof text, "a_put_public (P,%d,%c) : ", in->faxid, in->public_ ? 'J' : 'N');
    static Doc d;
    d = Doc{};
    bool ok = acting(request, in->userid, "a_put_public") && in->faxid != 0 &&
              open_doc(&d, 2, in->faxid, in->userid, Access::write, "document not found, ", text,
                       sizeof text) == 0;
    if (in->faxid == 0) logcat(text, sizeof text, "document not found, ");
    if (ok) {
        bool was = d.p.public_ != 0;
        bool now = in->public_ != 0;
        d.p.public_ = now;
        result = write_row(&d) == 0;
        if (result && was != now) {
            CreateDocTopfEvents(d.owner, true, 2, d.faxid, now ? OT_ADD : OT_DELETE);
            CreateDocTopfEvents(d.owner, false, 2, d.faxid, OT_MODIFY);
        }
    }
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

// ---- signatures ----------------------------------------------------------

void* a_get_sig_1_svc(void* argument, struct svc_req* request) {
    static page_dat result;
    free(result.page_dat_val);
    memset(&result, 0, sizeof result);
    char* raw = static_cast<char*>(argument);
    char user[11];
    my_strncpy(user, raw, 10);
    char text[512];
    snprintf(text, sizeof text, "a_get_sig (%s) : ", user);
    WriteEntryPointLog(text);
    bool ok = acting(request, raw, "a_get_sig") && check_user(user, text, sizeof text);
    if (ok) {
        char path[256];
        make_sig_name(user, path);
        ok = read_whole(path, &result, text, sizeof text);
        if (ok) writelogf("a_get_sig : got %s (%u bytes)", path, result.page_dat_len);
    }
    writelogf("%s%s", text, ok_string(ok));
    return &result;
}

void* a_get_sigb_1_svc(void* argument, struct svc_req* request) {
    static a_get_sigb_o result;
    free_previous(xdr_a_get_sigb_o, &result);
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_get_sigb_i*>(argument);
    char user[11];
    my_strncpy(user, in->userid, 10);
    char text[512];
    snprintf(text, sizeof text, "a_get_sigb (%s,%d,%d) : ", user, in->pos, in->lng);
    bool ok = acting(request, in->userid, "a_get_sigb") && check_user(user, text, sizeof text);
    if (ok) {
        char path[256];
        make_sig_name(user, path);
        ok = read_block_into(path, in->pos, in->lng, &result, text, sizeof text);
    }
    writelogf("%s%s", text, ok_string(ok));
    return &result;
}

void* a_put_sig_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    auto* in = static_cast<a_put_sig_i*>(argument);
    char user[11];
    my_strncpy(user, in->userid, 10);
    char text[512];
    snprintf(text, sizeof text, "a_put_sig (%s) : ", user);
    WriteEntryPointLog(text);
    if (acting(request, in->userid, "a_put_sig") && check_user(user, text, sizeof text)) {
        char path[256];
        make_sig_name(user, path);
        size_t len = in->data.page_dat_len;
        result = put_file_whole(path, in->data.page_dat_val, len);
        logcat(text, sizeof text,
               result ? "a_put_sig : file %s created, length : %zu, "
                      : "a_put_sig : error creating file %s, length : %zu, ",
               path, len);
    }
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

void* a_put_sigb_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    auto* in = static_cast<a_put_sigb_i*>(argument);
    char user[11];
    my_strncpy(user, in->userid, 10);
    char text[512];
    snprintf(text, sizeof text, "a_put_sigb (%s,%d,%d) : ", user, in->pos, in->lng);
    bool ok = acting(request, in->userid, "a_put_sigb") && check_user(user, text, sizeof text);
    if (ok && (in->lng < 0 || static_cast<u_int>(in->lng) != in->data.page_dat_len)) {
        logcat(text, sizeof text, "block length %d differs from the data (%u), ", in->lng,
               in->data.page_dat_len);
        ok = false;
    }
    if (ok) {
        char path[256];
        make_sig_name(user, path);
        result = put_block(path, in->pos, in->lng, in->data.page_dat_val, text, sizeof text);
    }
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

} // namespace alpha
