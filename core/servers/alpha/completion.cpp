// What happens when a document has reached its end here: the finishing
// actions of a send job, the receive actions of a filed document, the
// automatic copies to the configured addresses and the mail notices.
#include "completion.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/qxutil.h"
#include "datlib/dat_file.h"
#include "datlib/metastr.h"
#include "procs.h"
#include "proto/alpha_text.h"
#include "proto/logclient.h"
#include "routeinfo.h"
#include "server.h"
#include "stdenv/dbopen.h"

namespace {

constexpr int BIT_COMPLETE = 1 << 6;
constexpr int BIT_BIF = 1 << 30;
constexpr int STATUS_KIND = 0x780; // telex, voice, video, pager
constexpr int LABEL_WIDTH = 18;

template <size_t N> std::string field(const char (&f)[N]) {
    return std::string(f, strnlen(f, N));
}

std::string mailsend_path() {
    const char* root = getenv("FAXROOT");
    return std::string(root && *root ? root : "..") + "/etc/mailsend";
}

std::string tr(const char* meta) {
    char out[1024];
    return translate_mail(out, sizeof out, meta);
}

// One line of a notice: the translated label right-aligned, then the value.
void label(FILE* p, const char* meta, const std::string& value) {
    fprintf(p, "%*s : %s\n", LABEL_WIDTH, tr(meta).c_str(), value.c_str());
}
void label(FILE* p, const char* meta, long value) {
    fprintf(p, "%*s : %ld\n", LABEL_WIDTH, tr(meta).c_str(), value);
}

// The start of every notice: where it comes from, what happened and the
// caller's extra text.
void notice_head(FILE* p, const char* what, const char* extra) {
    fprintf(p, "%s%s\n\n", tr("$a_mail_from_qx: ").c_str(), localhostname());
    fprintf(p, "%s\n", tr(what).c_str());
    if (extra && *extra) fprintf(p, "\n%s\n\n", extra);
}

std::string user_at_host(const char* user) {
    return std::string(user) + "@" + localhostname();
}

std::string recipient_of(const a_user_rec* user, const char* userid) {
    std::string to = field(user->mailadr);
    return to.empty() ? std::string(userid) : to;
}

// Sends one notice: the body is written by the callback.  Errors go into
// the text.
template <class Body>
void mail_notice(const std::string& to, const std::string& subject, char* text, size_t size,
                 const char* close_format, Body body) {
    FILE* p = nullptr;
    char command[1024];
    if (!open_mail_pipe(&p, command, sizeof command, to.c_str(), subject.c_str())) {
        logcat(text, size, "error in open_pipe");
        return;
    }
    body(p);
    if (!close_mail_pipe(&p)) logcat(text, size, close_format, command);
}

void print_doc(const char* userid, int topf, long faxid, const a_user_rec* user, char* text,
               size_t size) {
    a_print_dok_i in{};
    my_strncpy(in.userid, userid, 10);
    in.topf = static_cast<short>(topf);
    in.faxid = static_cast<int>(faxid);
    in.firstpage = 1;
    in.lastpage = 32767;
    my_strncpy(in.printid, user->printid, 10);
    in.copies = 1;
    auto* r = static_cast<bool_t*>(alpha::a_print_dok_1_svc(&in, nullptr));
    if (!r || !*r) logcat(text, size, "error in a_print_dok");
}

// The route answer of a job that another document server routed here:
// the route information goes back to where the job came from, and the
// temporary job is gone.
void answer_route(const a_s_rec_new* rec) {
    const a_s_rec_v1& s = rec->a_s_rec_new_u.v1;
    static uint32_t words[INF_MAX_PAGES];
    char inf[256];
    int n = read_doc_list(0, s.faxid, s.userid, inf, words);
    if (n <= 0 || !(words[0] & BIT_ROUTE) || s.errstat == 0) return;
    ClearPagesExceptRouteInfo(0, s.faxid);
    a_s_rec_new reply = *rec;
    reply.a_s_rec_new_u.v1.seiten = 1;
    int ok = 0;
    WriteRouteReply(&reply, 0, s.faxid, &ok);
    if (!ok) return;
    del_dok(0, s.faxid, s.userid);
    note_bif(s.userid, 0, 0, 0);
    note_bif(s.userid, 0, 1, 0);
    s_long(SendFd, "FAXID", 1, s.faxid);
    if (ReadKey(SendFd, 1, 0) != DAT_OK || DeleteKey(SendFd) != DAT_OK)
        writelogf("sf_aktion (S,%ld) : cannot delete the send entry", static_cast<long>(s.faxid));
}

// Splits a copy address; a value that does not parse is logged and
// reported.  False when there is nothing to do.
bool copy_address(const char* entry, char* user, char* host) {
    char value[81] = "", log[256] = "";
    get_config_cached(entry, 0, value, log, sizeof log);
    if (!value[0]) return false;
    if (split_u_h(value, user, host) && user[0] && host[0]) return true;
    writelogf("syntax error in %s : %s", entry, value);
    writef_log(3, 264, "syntax error in %s : %s", entry, value);
    return false;
}

// Queues the copy under number nr for the address; the copy's files are
// taken away again when nothing will carry them.
bool queue_copy(int topf, long nr, const char* owner, const char* user, const char* host,
                const a_s_rec_new* send, const a_e_rec_new* receive, const char* first_line) {
    a_vert* job = nullptr;
    char log[512] = "";
    if (!distribute_doc(host, user, "", topf, send, receive, nullptr, &job, log, sizeof log)) {
        writelogf("%s : %snot ok", first_line, log);
        del_dok(topf, nr, owner);
        return false;
    }
    Topf_Log(first_line, topf, owner, nr);
    write_log_vert(job, "  $a_copy_to:: ", topf, owner, nr);
    return true;
}

// The copy of a record under its new number nr: complete, with the
// new-item flag and the kind bits of the original, and its files; false
// (nothing left behind) when the files could not be copied.
template <class Rec> bool copy_files(int topf, Rec* c, long nr, const char* procedure) {
    long from = c->faxid;
    c->faxid = static_cast<int>(nr);
    c->status = (c->status & STATUS_KIND) | BIT_COMPLETE | BIT_BIF;
    int count = c->seiten;
    if (cp_dok(topf, from, c->userid, &count, topf, nr)) return true;
    writelogf("%s (%c,%ld) : cannot copy the document, not ok", procedure, topf_char(topf), from);
    del_dok(topf, nr, c->userid);
    return false;
}

} // namespace

char* translate_mail(char* out, size_t size, const char* meta) {
    char lang[81] = "", log[256] = "";
    get_config_cached("MAIL_LANG", 0, lang, log, sizeof log);
    if (!lang[0]) {
        const char* env = getenv("LANGUAGE_IDENTIFIER");
        my_strncpy(lang, env && *env ? env : "english_us", 80);
    }
    return utMetastrLangTranslate(out, meta, lang, size);
}

bool open_mail_pipe(FILE** pipe, char* command, size_t size, const char* recipient,
                    const char* subject) {
    *pipe = nullptr;
    std::string program = mailsend_path();
    // The subject can hold a sender's text from a received fax: it stays
    // one argument, on one line.
    std::string subj = subject ? subject : "";
    for (char& c : subj)
        if (iscntrl(static_cast<unsigned char>(c))) c = ' ';
    snprintf(command, size, "%s -s \"%s\" \"%s\"", program.c_str(), subj.c_str(), recipient);
    if (!recipient[0] || recipient[0] == '-') {
        // Would be taken for an option of the mail program.
        writelogf("open_mail_pipe : illegal recipient \"%s\", not ok", recipient);
        writef_log(3, 8, "alpha: mail notice to illegal recipient \"%s\" refused", recipient);
        return false;
    }
    const char* argv[] = {program.c_str(), "-s", subj.c_str(), recipient, nullptr};
    int ok = 0;
    open_pipe_argv(pipe, argv, 1, &ok);
    return ok != 0;
}

bool close_mail_pipe(FILE** pipe) {
    int ok = 0;
    close_pipe(pipe, &ok);
    return ok != 0;
}

void sf_aktion(const a_s_rec_new* rec, const a_user_rec* user, const char* extra) {
    a_s_rec_new job{};
    job.vers = 1;
    if (rec->vers == 1) {
        job = *rec;
    } else {
        // The older row is the leading part of the newer one.
        memcpy(&job.a_s_rec_new_u.v1, &rec->a_s_rec_new_u.v0, sizeof(a_s_rec));
    }
    const a_s_rec_v1& s = job.a_s_rec_new_u.v1;
    bool sent = s.errstat == 5;
    long act = user->actions;
    char letter = sent ? 's' : 'f';
    std::string ext = field(user->voicenst);
    if (act & (sent ? 1 << 6 : 1 << 7)) devad_command(1, ext.c_str(), true, letter);
    if (act & (sent ? 1 << 9 : 1 << 10)) devad_command(1, ext.c_str(), false, letter);

    if (act & (sent ? 1 << 0 : 1 << 1)) {
        char text[512];
        snprintf(text, sizeof text, "sf_aktion(%s, print) ", s.userid);
        print_doc(s.userid, 0, s.faxid, user, text, sizeof text);
        writelog(text);
    }

    if (act & (sent ? 1 << 3 : 1 << 4)) {
        std::string to = recipient_of(user, s.userid);
        std::string subject = tr(sent ? "$a_mail_send:" : "$a_mail_send_error:");
        char text[1536];
        snprintf(text, sizeof text, "sf_aktion (%s, mail->%s) ", s.userid, to.c_str());
        mail_notice(to, subject, text, sizeof text, "error in close_pipe : %s", [&](FILE* p) {
            notice_head(p, sent ? "$a_mail_send_ok:" : "$a_mail_send_error_occured:", extra);
            label(p, "$a_mail_doknr:", static_cast<long>(s.faxid));
            label(p, "$u:", user_at_host(s.userid));
            label(p, "$a_mail_comment:", field(s.comment));
            label(p, "$a_mail_receiver:", field(s.empfnr));
            label(p, "$a_mail_receiver_tsi:", field(s.empftsi));
            label(p, "$a_mail_pages:", static_cast<long>(s.seiten));
            if (!sent) {
                label(p, "$a_mail_pages_ok:", static_cast<long>(s.seitenok));
                label(p, "$a_mail_errorstat:", static_cast<long>(s.errstat));
                char key[32];
                snprintf(key, sizeof key, "$ES_%d:", s.errstat);
                label(p, "$a_mail_errormsg:", tr(key));
            }
        });
        writelog(text);
    }

    answer_route(&job);
}

void e_aktion(const a_e_rec_new* rec, const a_user_rec* user, const char* extra) {
    if (rec->vers != 1) {
        char text[64];
        snprintf(text, sizeof text, "e_aktion: illegal selection %d", rec->vers);
        endA(text);
    }
    const a_e_rec_v1& e = rec->a_e_rec_new_u.v1;
    long act = user->actions;
    std::string ext = field(user->voicenst);
    if (act & (1 << 8)) devad_command(1, ext.c_str(), true, 'e');

    if (act & (1 << 5)) {
        std::string to = recipient_of(user, e.userid);
        char text[1536];
        snprintf(text, sizeof text, "e_aktion (%s,mail->%s) ", e.userid, to.c_str());
        std::string subject = tr("$a_mail_rec_subject:");
        char own[81] = "";
        if (get_usrconf("FAXADM", "MAIL_SUBJE", own) == 0 && own[0]) {
            char line[512];
            snprintf(line, sizeof line, "%s %s : %s, %s : %d", own, tr("$a_mail_sender:").c_str(),
                     field(e.abscomm).c_str(), tr("$a_mail_pages:").c_str(), e.seiten);
            subject = line;
        }
        char add[81] = "", log[256] = "";
        get_config_cached("EMAILADD", 0, add, log, sizeof log);
        mail_notice(to, subject, text, sizeof text, "error in close_pipe (%s)", [&](FILE* p) {
            notice_head(p, "$a_mail_received:", extra);
            label(p, "$a_mail_doknr:", static_cast<long>(e.faxid));
            label(p, "$u:", user_at_host(e.userid));
            label(p, "$a_mail_sender:", field(e.abscomm));
            label(p, "$a_mail_pages:", static_cast<long>(e.seiten));
            if (add[0]) fprintf(p, "\n%s\n", add);
        });
        writelog(text);
    }

    if (act & (1 << 2)) {
        char text[512];
        snprintf(text, sizeof text, "e_aktion (%s,print) ", e.userid);
        print_doc(e.userid, 1, e.faxid, user, text, sizeof text);
        writelog(text);
    }

    if (act & (1 << 11)) devad_command(1, ext.c_str(), false, 'e');
}

int send_cp(const a_s_rec_new* rec) {
    char user[11] = "", host[36] = "";
    if (!copy_address("SEND_CP", user, host)) return 0;
    a_s_rec_new copy{};
    copy.vers = 1;
    if (rec->vers == 1)
        copy = *rec;
    else
        memcpy(&copy.a_s_rec_new_u.v1, &rec->a_s_rec_new_u.v0, sizeof(a_s_rec));
    a_s_rec_v1& c = copy.a_s_rec_new_u.v1;
    long from = c.faxid;
    if (!copy_files(0, &c, get_next_Snr(), "send_cp")) return 0;
    char line[256];
    snprintf(line, sizeof line, "SEND_CP : %ld %s@%s", from, c.userid, localhostname());
    return queue_copy(0, c.faxid, c.userid, user, host, &copy, nullptr, line) ? 1 : 0;
}

int rec_cp(const a_e_rec_new* rec, const a_user_rec*) {
    char user[11] = "", host[36] = "";
    if (!copy_address("REC_CP", user, host)) return 0;
    if (rec->vers != 1) {
        char text[64];
        snprintf(text, sizeof text, "rec_cp: illegal selection %d", rec->vers);
        endA(text);
    }
    a_e_rec_new copy = *rec;
    a_e_rec_v1& c = copy.a_e_rec_new_u.v1;
    if (!copy_files(1, &c, get_next_Enr(), "rec_cp")) return 0;
    char line[256];
    snprintf(line, sizeof line, "REC_CP : %s,%s", field(c.absender).c_str(),
             field(c.abscomm).c_str());
    return queue_copy(1, c.faxid, c.userid, user, host, nullptr, &copy, line) ? 1 : 0;
}
