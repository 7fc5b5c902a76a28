#include "clients/omega_versions.h"

#include <cstring>

namespace {

// Copies a text field into another, cut to the target and always ended.
template <size_t N, size_t M> void put(char (&to)[N], const char (&from)[M]) {
    size_t n = strnlen(from, (N < M ? N : M) - 1);
    memcpy(to, from, n);
    to[n] = '\0';
}

// The fields both line versions share, in both directions.
template <class From, class To> void copy_line(const From* f, To* t) {
    put(t->lineid, f->lineid);
    put(t->thetaid, f->thetaid);
    put(t->alphaid, f->alphaid);
    put(t->typid, f->typid);
    t->linenr = f->linenr;
    put(t->boxid, f->boxid);
    put(t->localtsi, f->localtsi);
    t->postconf = f->postconf;
    put(t->external_prefix, f->external_prefix);
    put(t->internal_prefix, f->internal_prefix);
    t->hwallow = f->hwallow;
    put(t->comment, f->comment);
    put(t->device, f->device);
    put(t->headline, f->headline);
    t->mindigits = f->mindigits;
    t->maxdigits = f->maxdigits;
    t->delay = f->delay;
    t->skipdigits = f->skipdigits;
    put(t->rcv_prefix, f->rcv_prefix);
    t->chargefactor = f->chargefactor;
    put(t->chargeunit, f->chargeunit);
    put(t->addinfo, f->addinfo);
    put(t->scan_reserveh, f->scan_reserveh);
    put(t->scan_reserveu, f->scan_reserveu);
    t->scan_timeout = f->scan_timeout;
    t->scan_pagewait = f->scan_pagewait;
    t->scan_res = f->scan_res;
    put(t->callingparty, f->callingparty);
    put(t->callingsubaddr, f->callingsubaddr);
    put(t->calledparty, f->calledparty);
    put(t->calledsubaddr, f->calledsubaddr);
    t->voice_max_recording_time = f->voice_max_recording_time;
    t->voice_silence_timeout = f->voice_silence_timeout;
}

template <class From, class To> void copy_route(const From* f, To* t) {
    put(t->routeid, f->routeid);
    put(t->comment, f->comment);
    put(t->lineid, f->lineid);
    put(t->absender, f->absender);
    put(t->alphaid, f->alphaid);
    put(t->userid, f->userid);
    put(t->groupid, f->groupid);
    put(t->pollalphaid, f->pollalphaid);
    t->pollfaxid = f->pollfaxid;
}

template <class From, class To> void copy_gwuser(const From* f, To* t) {
    put(t->gw_type, f->gw_type);
    put(t->mailaddr, f->mailaddr);
    put(t->lineid, f->lineid);
    t->lastacc = f->lastacc;
}

} // namespace

void o_faxl_v0_to_v1(const o_faxl_v0* from, o_faxl_v1* to) {
    memset(to, 0, sizeof *to);
    copy_line(from, to);
}

void o_faxl_v1_to_v0(const o_faxl_v1* from, o_faxl_v0* to) {
    memset(to, 0, sizeof *to);
    copy_line(from, to);
}

void o_route_v0_to_v1(const o_route_v0* from, o_route_v1* to) {
    memset(to, 0, sizeof *to);
    copy_route(from, to);
}

void o_route_v1_to_v0(const o_route_v1* from, o_route_v0* to) {
    memset(to, 0, sizeof *to);
    copy_route(from, to);
}

void o_gwuser_v0_to_v1(const o_gwuser_v0* from, o_gwuser_v1* to) {
    memset(to, 0, sizeof *to);
    copy_gwuser(from, to);
}

void o_gwuser_v1_to_v0(const o_gwuser_v1* from, o_gwuser_v0* to) {
    memset(to, 0, sizeof *to);
    copy_gwuser(from, to);
}

bool o_faxl_new_as_v1(const o_faxl_new* rec, o_faxl_v1* out) {
    if (rec->vers == 1) {
        *out = rec->o_faxl_new_u.v1;
        return true;
    }
    if (rec->vers != 0) return false;
    o_faxl_v0_to_v1(&rec->o_faxl_new_u.v0, out);
    return true;
}

void o_faxl_new_from_v1(const o_faxl_v1* line, int version, o_faxl_new* rec) {
    memset(rec, 0, sizeof *rec);
    rec->vers = version;
    if (version == 0)
        o_faxl_v1_to_v0(line, &rec->o_faxl_new_u.v0);
    else
        rec->o_faxl_new_u.v1 = *line;
}

bool o_route_new_as_v1(const o_route_new* rec, o_route_v1* out) {
    if (rec->vers == 1) {
        *out = rec->o_route_new_u.v1;
        return true;
    }
    if (rec->vers != 0) return false;
    o_route_v0_to_v1(&rec->o_route_new_u.v0, out);
    return true;
}

void o_route_new_from_v1(const o_route_v1* route, int version, o_route_new* rec) {
    memset(rec, 0, sizeof *rec);
    rec->vers = version;
    if (version == 0)
        o_route_v1_to_v0(route, &rec->o_route_new_u.v0);
    else
        rec->o_route_new_u.v1 = *route;
}

bool o_gwuser_as_v1(const o_gwuser* rec, o_gwuser_v1* out) {
    if (rec->vers == 1) {
        *out = rec->o_gwuser_u.v1;
        return true;
    }
    if (rec->vers != 0) return false;
    o_gwuser_v0_to_v1(&rec->o_gwuser_u.v0, out);
    return true;
}

void o_gwuser_from_v1(const o_gwuser_v1* user, int version, o_gwuser* rec) {
    memset(rec, 0, sizeof *rec);
    rec->vers = version;
    if (version == 0)
        o_gwuser_v1_to_v0(user, &rec->o_gwuser_u.v0);
    else
        rec->o_gwuser_u.v1 = *user;
}
