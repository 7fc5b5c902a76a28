#include "o_readers.h"

#include <cstring>

#include "base/timetext.h"
#include "clients/text_form.h"

using textform::flag;
using textform::text;
using textform::u16;
using textform::u32;
using textform::x32;

namespace {

// The form line, stored before the fields.
template <class R> bool form(FILE* f, R* rq) {
    unsigned short v;
    if (!frdline_hu(f, &v)) return false;
    rq->vers = v;
    return true;
}

} // namespace

int frd_o_get_faxl_new_i(FILE* f, o_get_faxl_new_i* rq) {
    if (!form(f, rq)) return 0;
    auto& u = rq->o_get_faxl_new_i_u;
    switch (rq->vers) {
    case 0:
        return text(f, u.v0.lineid);
    case 1:
        u.v1.outversion = 1;
        return text(f, u.v1.lineid);
    }
    return 0;
}

int frd_o_get_faxl_new_ll_i(FILE* f, o_get_faxl_new_ll_i* rq) {
    if (!form(f, rq)) return 0;
    auto& u = rq->o_get_faxl_new_ll_i_u;
    switch (rq->vers) {
    case 0:
        return x32(f, &u.v0.hwfeat);
    case 1:
        u.v1.outversion = 1;
        return x32(f, &u.v1.hwfeat);
    }
    return 0;
}

int frd_o_get_route_new_i(FILE* f, o_get_route_new_i* rq) {
    if (!form(f, rq)) return 0;
    auto& u = rq->o_get_route_new_i_u;
    switch (rq->vers) {
    case 0:
        return text(f, u.v0.routeid);
    case 1:
        u.v1.outversion = 1;
        return text(f, u.v1.routeid);
    }
    return 0;
}

int frd_o_del_route_new_i(FILE* f, o_del_route_new_i* rq) {
    if (!form(f, rq)) return 0;
    return rq->vers == 0 && text(f, rq->o_del_route_new_i_u.v0.routeid);
}

int frd_o_get_route_new_ll_i(FILE* f, o_get_route_new_ll_i* rq) {
    if (!form(f, rq)) return 0;
    auto& u = rq->o_get_route_new_ll_i_u;
    switch (rq->vers) {
    case 0:
        return text(f, u.v0.startpos) && u32(f, &u.v0.count);
    case 1:
        u.v1.outversion = 1;
        return text(f, u.v1.startpos) && u32(f, &u.v1.count);
    }
    return 0;
}

namespace {

template <class R> bool reply_key(FILE* f, R& r) {
    return u16(f, &r.nettype) && text(f, r.tsi) && text(f, r.userid) && text(f, r.alphaid);
}

} // namespace

int frd_o_get_reply_addr_i(FILE* f, o_get_reply_addr_i* rq) {
    if (!form(f, rq)) return 0;
    return rq->vers == 0 && reply_key(f, rq->o_get_reply_addr_i_u.v0);
}

int frd_o_del_reply_addr_i(FILE* f, o_del_reply_addr_i* rq) {
    if (!form(f, rq)) return 0;
    return rq->vers == 0 && reply_key(f, rq->o_del_reply_addr_i_u.v0);
}

int frd_o_put_reply_addr_i(FILE* f, o_put_reply_addr_i* rq) {
    if (!form(f, rq)) return 0;
    auto& r = rq->o_put_reply_addr_i_u.v0;
    return rq->vers == 0 && reply_key(f, r) && text(f, r.direntry) && text(f, r.phone) &&
           flag(f, &r.barred);
}

int frd_o_get_gwuser_i(FILE* f, o_get_gwuser_i* rq) {
    if (!form(f, rq)) return 0;
    auto& u = rq->o_get_gwuser_i_u;
    switch (rq->vers) {
    case 0:
        return text(f, u.v0.gw_type) && text(f, u.v0.mailaddr) && flag(f, &u.v0.touch);
    case 1:
        return text(f, u.v1.gw_type) && text(f, u.v1.lineid) && flag(f, &u.v1.touch);
    case 2:
        u.v2.outversion = 1;
        return text(f, u.v2.gw_type) && text(f, u.v2.lineid) && flag(f, &u.v2.touch);
    case 3:
        u.v3.outversion = 1;
        return text(f, u.v3.gw_type) && text(f, u.v3.mailaddr) && flag(f, &u.v3.touch);
    }
    return 0;
}

int frd_o_get_gwuser_ll_i(FILE* f, o_get_gwuser_ll_i* rq) {
    if (!form(f, rq)) return 0;
    auto& u = rq->o_get_gwuser_ll_i_u;
    switch (rq->vers) {
    case 0:
        return text(f, u.v0.gw_type) && text(f, u.v0.startpos) && u32(f, &u.v0.count) &&
               flag(f, &u.v0.touch);
    case 1:
        return text(f, u.v1.gw_type) && text(f, u.v1.startpos) && u32(f, &u.v1.count) &&
               flag(f, &u.v1.touch);
    case 2:
        u.v2.outversion = 1;
        return text(f, u.v2.gw_type) && text(f, u.v2.startpos) && u32(f, &u.v2.count);
    case 3:
        u.v3.outversion = 1;
        return text(f, u.v3.gw_type) && text(f, u.v3.startpos) && u32(f, &u.v3.count);
    }
    return 0;
}

int frd_o_del_faxl_new_i(FILE* f, o_del_faxl_new_i* rq) {
    if (!form(f, rq)) return 0;
    return rq->vers == 0 && text(f, rq->o_del_faxl_new_i_u.v0.lineid);
}

int frd_o_del_gwuser_i(FILE* f, o_del_gwuser_i* rq) {
    if (!form(f, rq)) return 0;
    auto& r = rq->o_del_gwuser_i_u.v0;
    return rq->vers == 0 && text(f, r.gw_type) && text(f, r.mailaddr);
}

int frd_o_apply_route_new_i(FILE* f, o_apply_route_new_i* rq) {
    if (!form(f, rq)) return 0;
    auto& u = rq->o_apply_route_new_i_u;
    switch (rq->vers) {
    case 0:
        return text(f, u.v0.lineid) && text(f, u.v0.tsi);
    case 1:
        return text(f, u.v1.lineid) && text(f, u.v1.tsi);
    }
    return 0;
}

int fprint_o_apply_route_new_o(FILE* f, const o_apply_route_new_o* rec, const char* d) {
    const o_apply_route_new_o_v0& v = rec->o_apply_route_new_o_u.v0;
    return fprintf(f, "%-35s%s%-10s%s%-10s%s%-35s%s%-10ld\n", v.alphaid, d, v.userid, d, v.groupid,
                   d, v.pollalphaid, d, static_cast<long>(v.pollfaxid));
}

int fprint_a_e_rec_v0(FILE* f, const a_e_rec* r, const char* d) {
    char when[ZEIT_LEN] = "";
    if (r->empfzeit != 0) ZeitString(r->empfzeit, when);
    return fprintf(f, "%10lu%s%-10s%s%8lx%s%5hu%s%4d%s%-30s%s%-20s%s%-17s%s%5hu%s%-10s%s%-30s\n",
                   static_cast<unsigned long>(static_cast<unsigned>(r->faxid)), d, r->userid, d,
                   static_cast<unsigned long>(static_cast<unsigned>(r->status)), d,
                   static_cast<unsigned short>(r->errstat), d, r->seiten, d, r->comment, d,
                   r->absender, d, when, d, static_cast<unsigned short>(r->dauer), d, r->lineid, d,
                   r->abscomm);
}
