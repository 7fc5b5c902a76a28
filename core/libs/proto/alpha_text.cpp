#include "proto/alpha_text.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "base/qxutil.h"
#include "base/timetext.h"

namespace {

// A text field as it goes into a file: cut to its width, and a blank for
// every control character, so that no text can add or shift a line of a
// control file that another host acts on.
struct Txt {
    char s[128];
    Txt(const char* text, size_t width) {
        size_t n = 0;
        if (width >= sizeof s) width = sizeof s - 1;
        for (; text && n < width && text[n]; n++) {
            unsigned char c = static_cast<unsigned char>(text[n]);
            s[n] = c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c);
        }
        s[n] = '\0';
    }
};

#define T(field) (Txt((field), sizeof(field) - 1).s)

unsigned long U(int v) {
    return static_cast<uint32_t>(v);
}
unsigned short H(short v) {
    return static_cast<unsigned short>(v);
}

struct Time {
    char s[24];
    Time(int flags, long t) { sprintf_time(s, flags & 1, t); }
};

// A text field; the rest of the field is cleared, so that nothing of the
// line beyond the text stays in the record.
template <size_t N> bool rd_text(FILE* f, char (&field)[N]) {
    char buf[N];
    if (frdline_s(f, static_cast<int>(N - 1), buf) != 1) return false;
    memset(field, 0, N);
    memcpy(field, buf, strlen(buf));
    return true;
}
bool rd_int_u(FILE* f, int* v) {
    unsigned long x;
    if (!frdline_lu(f, &x)) return false;
    *v = static_cast<int>(static_cast<uint32_t>(x));
    return true;
}
bool rd_int_x(FILE* f, int* v) {
    unsigned long x;
    if (!frdline_lx(f, &x)) return false;
    *v = static_cast<int>(static_cast<uint32_t>(x));
    return true;
}
bool rd_short_u(FILE* f, short* v) {
    unsigned short x;
    if (!frdline_hu(f, &x)) return false;
    *v = static_cast<short>(x);
    return true;
}
bool rd_short_d(FILE* f, short* v) {
    int x;
    if (!frdline_d(f, &x)) return false;
    *v = static_cast<short>(x);
    return true;
}
bool rd_int_d(FILE* f, int* v) {
    return frdline_d(f, v) == 1;
}
bool rd_time(FILE* f, int flags, int* v) {
    long t;
    if (!frdline_time(f, flags & 1, &t)) return false;
    *v = static_cast<int>(t);
    return true;
}
bool rd_jn(FILE* f, bool_t* v) {
    char c;
    if (!frdline_c(f, &c)) return false;
    *v = char2jn(c) ? 1 : 0;
    return true;
}

// The 20 fields that the send record and its variant 1 share.
template <class S> void print_s_common(FILE* f, int flags, const S* r, const char* sep) {
    fprintf(f, "%10lu%s%-10s%s%6hd%s%8lx%s%5hu%s%-30s%s", U(r->faxid), sep, T(r->userid), sep,
            r->prio, sep, U(r->status), sep, H(r->seiten), sep, T(r->comment), sep);
    fprintf(f, "%-17s%s%-17s%s%c%s%-17s%s", Time(flags, r->crezeit).s, sep,
            Time(flags, r->sollzeit).s, sep, j_n(r->nachtkz), sep, Time(flags, r->istzeit).s, sep);
    fprintf(f, "%5hu%s%5hu%s%-17s%s%5hu%s%5hu%s%5hu%s", H(r->dauer), sep, H(r->seitenok), sep,
            Time(flags, r->nextzeit).s, sep, H(r->errstat), sep, H(r->sollrepc), sep, H(r->istrepc),
            sep);
    fprintf(f, "%-20s%s%-30s%s%5hu%s%8lx", T(r->empftsi), sep, T(r->empfnr), sep, H(r->nettype),
            sep, U(r->res));
}

template <class S> bool read_s_common(FILE* f, int flags, S* r) {
    // The number is read in its full width: a cut number would be dialled.
    return rd_int_u(f, &r->faxid) && rd_text(f, r->userid) && rd_short_d(f, &r->prio) &&
           rd_int_x(f, &r->status) && rd_short_u(f, &r->seiten) && rd_text(f, r->comment) &&
           rd_time(f, flags, &r->crezeit) && rd_time(f, flags, &r->sollzeit) &&
           rd_jn(f, &r->nachtkz) && rd_time(f, flags, &r->istzeit) && rd_short_u(f, &r->dauer) &&
           rd_short_u(f, &r->seitenok) && rd_time(f, flags, &r->nextzeit) &&
           rd_short_u(f, &r->errstat) && rd_short_u(f, &r->sollrepc) &&
           rd_short_u(f, &r->istrepc) && rd_text(f, r->empftsi) && rd_text(f, r->empfnr) &&
           rd_short_u(f, &r->nettype) && rd_int_x(f, &r->res);
}

void print_keywords(FILE* f, const a_s_rec_new* rec, const char* sep) {
    const a_s_rec_v1* r = &rec->a_s_rec_new_u.v1;
    fprintf(f, "--selection=%d%s--faxid=%lu%s--usrId=\"%s\"%s--prio=%hd%s--status=%lx%s", rec->vers,
            sep, U(r->faxid), sep, T(r->userid), sep, r->prio, sep, U(r->status), sep);
    fprintf(f, "--pages=%hu%s--comment=\"%s\"%s--creTime=\"%s\"%s--reqTime=\"%s\"%s", H(r->seiten),
            sep, T(r->comment), sep, Time(0, r->crezeit).s, sep, Time(0, r->sollzeit).s, sep);
    fprintf(f, "--atNight=\"%c\"%s--actTime=\"%s\"%s--duration=%hu%s--pagesOk=%hu%s",
            j_n(r->nachtkz), sep, Time(0, r->istzeit).s, sep, H(r->dauer), sep, H(r->seitenok),
            sep);
    fprintf(f, "--nxtTime=\"%s\"%s--errorStatus=\"%hu\"%s--repCntLimit=%hu%s--repCntValue=%hu%s",
            Time(0, r->nextzeit).s, sep, H(r->errstat), sep, H(r->sollrepc), sep, H(r->istrepc),
            sep);
    fprintf(f, "--rxTsi=\"%s\"%s--rxNo=\"%s\"%s--nettype=%hu%s--res=%lx%s--timeout=\"%s\"%s",
            T(r->empftsi), sep, T(r->empfnr), sep, H(r->nettype), sep, U(r->res), sep,
            Time(0, r->timeout).s, sep);
    fprintf(f, "--ready=%c%s--chargeUnit=\"%s\"%s--chargeValue=%d%s--gateway=\"%s\"%s",
            j_n(r->ready), sep, T(r->charge_unit), sep, r->charge_value, sep, T(r->gw_type), sep);
    fprintf(f, "--gwAddr=\"%s\"%s--txLineId=\"%s\"%s--drvError=\"%s\"%s--srcAlphaId=\"%s\"%s",
            T(r->mailaddr), sep, T(r->lineid_xmt), sep, T(r->error_string), sep, T(r->alphaid_src),
            sep);
    fprintf(f, "--srcUsrId=\"%s\"%s--srcCostUnit=\"%s\"%s--txAlphaId=\"%s\"%s--txCostUnit=\"%s\"\n",
            T(r->userid_src), sep, T(r->costunit_src), sep, T(r->alphaid_xmt), sep,
            T(r->costunit_xmt));
}

void print_extra(FILE* f, const text_ll* extra) {
    for (; extra; extra = extra->next) {
        fprintf(f, "%s\n", Txt(extra->text, sizeof extra->text - 1).s);
    }
}

template <class Print>
int write_kom(const char* destination, const char* path, const char* kind, Print&& print) {
    FILE* f = nullptr;
    int ok = 0;
    OpenWrite(&f, path, &ok);
    if (!ok || !f) return 9;
    fprintf(f, "%s\nalpha\n\n%s\n", Txt(destination, 35).s, kind);
    print(f);
    // Another host acts on this file: it counts only once it is whole on
    // the storage.
    bool whole = fflush(f) == 0 && fsync(fileno(f)) == 0;
    whole = fclose(f) == 0 && whole;
    return whole ? 0 : 9;
}

} // namespace

void fprint_a_e_rec(FILE* f, const a_e_rec_new* rec, const char* sep) {
    if (rec->vers != 1) return;
    const a_e_rec_v1* r = &rec->a_e_rec_new_u.v1;
    fprintf(f, "%10lu%s%-10s%s%8lx%s%5hu%s%4d%s%-30s%s%-20s%s%-17s%s%5hu%s%-20s%s%-30s\n",
            U(r->faxid), sep, T(r->userid), sep, U(r->status), sep, H(r->errstat), sep, r->seiten,
            sep, T(r->comment), sep, T(r->absender), sep, Time(0, r->empfzeit).s, sep, H(r->dauer),
            sep, T(r->lineid), sep, T(r->abscomm));
}

int frd_a_e_rec(FILE* f, a_e_rec_new* rec) {
    rec->vers = 1;
    a_e_rec_v1* r = &rec->a_e_rec_new_u.v1;
    return rd_int_u(f, &r->faxid) && rd_text(f, r->userid) && rd_int_x(f, &r->status) &&
                   rd_short_u(f, &r->errstat) && rd_short_d(f, &r->seiten) &&
                   rd_text(f, r->comment) && rd_text(f, r->absender) &&
                   rd_time(f, 0, &r->empfzeit) && rd_short_u(f, &r->dauer) &&
                   rd_text(f, r->lineid) && rd_text(f, r->abscomm)
               ? 1
               : 0;
}

void fprint_a_p_rec(FILE* f, const a_p_rec* r, const char* sep) {
    fprintf(f, "%10lu%s%-10s%s%c%s%8lx%s%4d%s%-30s%s%-17s\n", U(r->faxid), sep, T(r->userid), sep,
            j_n(r->public_), sep, U(r->status), sep, r->seiten, sep, T(r->comment), sep,
            Time(0, r->crezeit).s);
}

int frd_a_p_rec(FILE* f, a_p_rec* r) {
    return rd_int_u(f, &r->faxid) && rd_text(f, r->userid) && rd_jn(f, &r->public_) &&
                   rd_int_x(f, &r->status) && rd_short_d(f, &r->seiten) && rd_text(f, r->comment) &&
                   rd_time(f, 0, &r->crezeit)
               ? 1
               : 0;
}

void fprint_a_s_rec(FILE* f, const a_s_rec* r, const char* sep) {
    print_s_common(f, 0, r, sep);
    fputc('\n', f);
}

int frd_a_s_rec_v0(FILE* f, int, a_s_rec* r) {
    return read_s_common(f, 0, r) ? 1 : 0;
}

int frd_a_s_rec(FILE* f, a_s_rec* r) {
    return frd_a_s_rec_v0(f, 0, r);
}

void fprint_a_s_rec_new(FILE* f, int flags, const a_s_rec_new* rec, const char* sep) {
    if (rec->vers != 1) return;
    if (flags & A_TEXT_KEYWORDS) {
        print_keywords(f, rec, sep);
        return;
    }
    const a_s_rec_v1* r = &rec->a_s_rec_new_u.v1;
    fprintf(f, "%5hu%s", H(static_cast<short>(rec->vers)), sep);
    print_s_common(f, flags, r, sep);
    fprintf(f, "%s%-18s%s%c%s%-10s%s%10d%s%-10s%s%-80s%s%-10s%s%-80s%s", sep,
            Time(flags, r->timeout).s, sep, j_n(r->ready), sep, T(r->charge_unit), sep,
            r->charge_value, sep, T(r->gw_type), sep, T(r->mailaddr), sep, T(r->lineid_xmt), sep,
            T(r->error_string), sep);
    fprintf(f, "%-35s%s%-10s%s%-10s%s%-35s%s%-10s\n", T(r->alphaid_src), sep, T(r->userid_src), sep,
            T(r->costunit_src), sep, T(r->alphaid_xmt), sep, T(r->costunit_xmt));
}

int frd_a_s_rec_v1(FILE* f, int flags, a_s_rec_v1* r) {
    bool ok = read_s_common(f, flags, r) && rd_time(f, flags, &r->timeout) && rd_jn(f, &r->ready) &&
              rd_text(f, r->charge_unit) && frdline_d(f, &r->charge_value) &&
              rd_text(f, r->gw_type) && rd_text(f, r->mailaddr) && rd_text(f, r->lineid_xmt) &&
              rd_text(f, r->error_string) && rd_text(f, r->alphaid_src) &&
              rd_text(f, r->userid_src) && rd_text(f, r->costunit_src) &&
              rd_text(f, r->alphaid_xmt) && rd_text(f, r->costunit_xmt);
    return ok ? 0 : 35;
}

int frd_a_s_rec_new(FILE* f, int flags, a_s_rec_new* rec) {
    unsigned short variant;
    if (!frdline_hu(f, &variant)) return 35;
    if (variant == 0) {
        rec->vers = 0;
        return frd_a_s_rec_v0(f, flags, &rec->a_s_rec_new_u.v0) ? 0 : 35;
    }
    if (variant == 1) {
        rec->vers = 1;
        return frd_a_s_rec_v1(f, flags, &rec->a_s_rec_new_u.v1);
    }
    rec->vers = 0x7fff;
    return 23;
}

void fprint_a_send_new_o(FILE* f, const a_send_new_o* rec, const char* sep) {
    if (rec->vers != 0) return;
    fprintf(f, "%5hu%s%lu%s%hu\n", H(static_cast<short>(rec->vers)), sep,
            U(rec->a_send_new_o_u.v0.faxid), sep, H(rec->a_send_new_o_u.v0.retcode));
}

void fprint_a_user(FILE* f, const a_user_rec* r, const char* sep) {
    fprintf(f, "%-10s%s%-10s%s%-10s%s%5u%s", T(r->userid), sep, T(r->printid), sep, T(r->lineid),
            sep, static_cast<unsigned>(H(r->defres)), sep);
    for (int v : r->hinterg)
        fprintf(f, "%10lu%s", U(v), sep);
    fprintf(f, "%5u%s%8lx%s%8lx%s%8lx%s%8lx%s", static_cast<unsigned>(H(r->prio)), sep,
            U(r->actions), sep, U(r->allow), sep, U(r->deny), sep, U(r->privdeny), sep);
    // The password field holds the stored form only; it is written as the
    // record carries it.
    fprintf(f, "%-20s%s%-80s%s%-20s\n", T(r->password), sep, T(r->mailadr), sep, T(r->voicenst));
}

int frd_a_send_new_i(FILE* f, a_send_new_i* rec) {
    if (rec->vers == 0) {
        a_send_new_i_v0* r = &rec->a_send_new_i_u.v0;
        return rd_int_u(f, &r->poolfaxid) && read_s_common(f, 0, &r->s) &&
                       rd_text(f, r->headline) && rd_text(f, r->tsi) && rd_text(f, r->cpi) &&
                       rd_text(f, r->pincode)
                   ? 1
                   : 0;
    }
    if (rec->vers == 1) {
        a_send_new_i_v1* r = &rec->a_send_new_i_u.v1;
        return rd_int_u(f, &r->poolfaxid) && frd_a_s_rec_v1(f, 0, &r->s) == 0 &&
                       rd_text(f, r->headline) && rd_text(f, r->tsi) && rd_text(f, r->cpi) &&
                       rd_text(f, r->pincode)
                   ? 1
                   : 0;
    }
    return 0;
}

int frd_a_get_sendjob_ll_i(FILE* f, a_get_sendjob_ll_i* rec) {
    unsigned short variant;
    if (!frdline_hu(f, &variant) || variant != 0) return 0;
    rec->vers = 0;
    a_get_sendjob_ll_i_v0* r = &rec->a_get_sendjob_ll_i_u.v0;
    return rd_short_u(f, &r->nettype) && rd_int_d(f, &r->count) && rd_short_u(f, &r->request) &&
                   rd_int_d(f, &r->action) && rd_text(f, r->lineid)
               ? 1
               : 0;
}

int write_e_kom(const a_e_rec_new* rec, const char* destination, const char* path,
                const text_ll* extra, int* error) {
    *error = write_kom(destination, path, "weiter", [&](FILE* f) {
        fprintf(f, "1\n");
        fprint_a_e_rec(f, rec, "\n");
        print_extra(f, extra);
    });
    return *error;
}

int write_p_kom(const a_p_rec* rec, const char* destination, const char* path, const text_ll* extra,
                int* error) {
    *error = write_kom(destination, path, "weiter", [&](FILE* f) {
        fprintf(f, "2\n");
        fprint_a_p_rec(f, rec, "\n");
        print_extra(f, extra);
    });
    return *error;
}

int write_s_kom(const a_s_rec_new* rec, const char* destination, const char* path,
                const text_ll* extra, int* error) {
    *error = write_kom(destination, path, "weiter", [&](FILE* f) {
        fprintf(f, "0\n");
        fprint_a_s_rec_new(f, A_TEXT_SECONDS, rec, "\n");
        print_extra(f, extra);
    });
    return *error;
}

int write_reply_kom(const a_s_rec_new* rec, const char* destination, const char* path,
                    int destination_flag) {
    return write_kom(destination, path, destination_flag ? "reply_dest" : "reply_pass",
                     [&](FILE* f) { fprint_a_s_rec_new(f, A_TEXT_SECONDS, rec, "\n"); });
}

int legal_topf(int topf) {
    return topf >= 0 && topf <= 2 ? 1 : 0;
}

int split_u_h(const char* address, char* user, char* host) {
    user[0] = '\0';
    host[0] = '\0';
    const char* at = address ? strchr(address, '@') : nullptr;
    if (!at) return 0;
    size_t n = static_cast<size_t>(at - address);
    if (n > 10) n = 10;
    memcpy(user, address, n);
    user[n] = '\0';
    my_strncpy(host, at + 1, 35);
    return 1;
}
