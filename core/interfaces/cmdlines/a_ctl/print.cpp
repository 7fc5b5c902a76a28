// a_ctl's own record printers: the received-document line with its
// field-name and error-word forms, and the words forms of the pool, send
// and user records.
#include <string>

#include "a_ctl.h"
#include "base/timetext.h"
#include "datlib/textdb.h"

namespace actl {

namespace {

unsigned long u32(int v) {
    return static_cast<unsigned long>(static_cast<unsigned>(v));
}

std::string zeit(long t) {
    char buf[ZEIT_LEN + 16];
    ZeitString(t, buf);
    return buf;
}

template <class R> void e_line(const R& r, int lineid_width, int flags, const char* d) {
    std::string when = zeit(r.empfzeit);
    FILE* f = stdout;
    bool names = flags & PRINT_NAMES;
    bool words = flags & PRINT_WORDS;
    unsigned short err = static_cast<unsigned short>(r.errstat);
    if (!names) {
        fprintf(f, "%10lu%s%-10s%s%8lx%s", u32(r.faxid), d, r.userid, d, u32(r.status), d);
        if (words)
            fprintf(f, "%s%s", errstat_word(r.errstat), d);
        else
            fprintf(f, "%5hu%s", err, d);
        fprintf(f, "%4d%s%-30s%s%-20s%s%-17s%s%5hu%s%-*s%s%-30s%s\n", r.seiten, d, r.comment, d,
                r.absender, d, when.c_str(), d, static_cast<unsigned short>(r.dauer), d,
                lineid_width, r.lineid, d, r.abscomm, d);
        return;
    }
    fprintf(f, "--faxid=%lu%s--userId=\"%s\"%s--status=%lx%s", u32(r.faxid), d, r.userid, d,
            u32(r.status), d);
    if (words)
        fprintf(f, "--errorStatus=\"%s\"%s", errstat_word(r.errstat), d);
    else
        fprintf(f, "--errorStatus=%hu%s", err, d);
    fprintf(f,
            "--pages=%d%s--comment=\"%s\"%s--sender=\"%s\"%s--receiptTime=\"%s\"%s"
            "--duration=%hu%s--lineid=\"%s\"%s--senderComment=\"%s\"%s\n",
            r.seiten, d, r.comment, d, r.absender, d, when.c_str(), d,
            static_cast<unsigned short>(r.dauer), d, r.lineid, d, r.abscomm, d);
}

} // namespace

const char* errstat_word(int errstat) {
    static const char* const words[] = {
        "not processed",   "busy",            "in progress",  "too many attempts",
        "cancelled",       "done",            "no connection", "transmission error",
        "no transmission", "driver time-out", "device error", "wrong coding"};
    if (errstat >= 0 && errstat < 12) return words[errstat];
    return "error in alpha";
}

void print_e_zeile(const a_e_rec* rec, int flags, const char* delim) {
    e_line(*rec, 10, flags, delim);
}

void print_e_zeile_new(const a_e_rec_v1* rec, int flags, const char* delim) {
    e_line(*rec, 20, flags, delim);
}

void print_p_zeile_u(const a_p_rec* r, const char* d) {
    std::string created = zeit(r->crezeit);
    printf("%10lu%s%-10s%s%s%s%8lx%s%4d%s%-30s%s%-17s\n", u32(r->faxid), d, r->userid, d,
           r->public_ ? "Public document" : "Private document", d, u32(r->status), d,
           r->seiten, d, r->comment, d, created.c_str());
}

void print_s_rec_u(const a_s_rec* r, const char* d) {
    // Without a text database the keys stand for themselves; the library's
    // note about the missing file would land in the record output.
    static const bool texts = InitApplicationDefaultDataBase() != -1;
    if (texts) read_apl_def("quorixasc");
    char key[16], text[1024];
    snprintf(key, sizeof key, "ES_%d", r->errstat);
    get_apl_str2(text, key);
    std::string cre = zeit(r->crezeit), soll = zeit(r->sollzeit), ist = zeit(r->istzeit),
                next = zeit(r->nextzeit);
    printf("%10lu%s%-10s%s%6hd%s%8lx%s%5hu%s%-30s%s%-17s%s%-17s%s%c%s%-17s%s%5hu%s%5hu%s"
           "%-17s%s%s%s%5hu%s%5hu%s%-20s%s%-30s%s%5hu%s%8lx\n",
           u32(r->faxid), d, r->userid, d, r->prio, d, u32(r->status), d,
           static_cast<unsigned short>(r->seiten), d, r->comment, d, cre.c_str(), d, soll.c_str(),
           d, j_n(r->nachtkz), d, ist.c_str(), d, static_cast<unsigned short>(r->dauer), d,
           static_cast<unsigned short>(r->seitenok), d, next.c_str(), d, text, d,
           static_cast<unsigned short>(r->sollrepc), d, static_cast<unsigned short>(r->istrepc), d,
           r->empftsi, d, r->empfnr, d, static_cast<unsigned short>(r->nettype), d, u32(r->res));
}

void print_s_rec_new_u(const a_s_rec_v1* r, const char* d) {
    // The first line is the older record's words form.
    a_s_rec head{};
    head.faxid = r->faxid;
    put(head.userid, r->userid);
    head.prio = r->prio;
    head.status = r->status;
    head.seiten = r->seiten;
    put(head.comment, r->comment);
    head.crezeit = r->crezeit;
    head.sollzeit = r->sollzeit;
    head.nachtkz = r->nachtkz;
    head.istzeit = r->istzeit;
    head.dauer = r->dauer;
    head.seitenok = r->seitenok;
    head.nextzeit = r->nextzeit;
    head.errstat = r->errstat;
    head.sollrepc = r->sollrepc;
    head.istrepc = r->istrepc;
    put(head.empftsi, r->empftsi);
    put(head.empfnr, r->empfnr);
    head.nettype = r->nettype;
    head.res = r->res;
    print_s_rec_u(&head, d);
    std::string timeout = zeit(r->timeout);
    printf("%-18s%s%c%s%-10s%s%10ld%s%-10s%s%-80s%s%-10s%s%-80s%s%-35s%s%-10s%s%-10s%s%-35s%s"
           "%-10s\n",
           timeout.c_str(), d, j_n(r->ready), d, r->charge_unit, d,
           static_cast<long>(r->charge_value), d, r->gw_type, d, r->mailaddr, d, r->lineid_xmt, d,
           r->error_string, d, r->alphaid_src, d, r->userid_src, d, r->costunit_src, d,
           r->alphaid_xmt, d, r->costunit_xmt);
}

void print_a_user_2(const a_user_rec* r, const char* d) {
    printf("%-10s%s%-10s%s%-10s%s%5u%s", r->userid, d, r->printid, d, r->lineid, d,
           static_cast<unsigned>(static_cast<unsigned short>(r->defres)), d);
    for (int i = 0; i < 10; i++)
        printf("%10lu%s", u32(r->hinterg[i]), d);
    short p = r->prio;
    const char* prio = p <= 300     ? "Very Low"
                       : p <= 8000  ? "Low"
                       : p <= 16000 ? "Average"
                       : p <= 24000 ? "High"
                                    : "Extremely High";
    printf("%s%s", prio, d);
    // Print on sending, on error, on receipt; mail on sending, on error, on
    // receipt.
    for (int bit = 0; bit < 6; bit++)
        printf("%s%s", (r->actions >> bit) & 1 ? "On" : "Off", d);
    printf("%8lx%s%8lx%s%8lx%s", u32(r->allow), d, u32(r->deny), d, u32(r->privdeny), d);
    // The password is never shown.
    printf("%20s%s", "", d);
    printf("%-80s%s%-20s%s\n", r->mailadr, d, r->voicenst, d);
}

void print_o_faxl_sh(const o_faxl* r, const char* d) {
    printf("%-10s%s%-30s%s\n", r->lineid, d, r->comment, d);
}

} // namespace actl
