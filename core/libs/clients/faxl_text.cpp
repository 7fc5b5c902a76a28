#include "clients/faxl_text.h"

#include <cstring>
#include <type_traits>

#include "clients/omega_versions.h"
#include "clients/text_form.h"

namespace {

using namespace textform;

// The fields of either version in record order; version 0 has a shorter
// receive prefix and no CSI prefix.
template <class L> void print_fields(Out& o, const L& r) {
    o.text(r.lineid, 10);
    o.text(r.thetaid, 35);
    o.text(r.alphaid, 35);
    o.text(r.typid, 10);
    o.s16(5, r.linenr);
    o.text(r.boxid, 10);
    o.text(r.localtsi, 20);
    o.hex(8, r.postconf);
    o.text(r.external_prefix, 30);
    o.text(r.internal_prefix, 30);
    o.hex(8, r.hwallow);
    o.text(r.comment, 30);
    o.text(r.device, 30);
    o.text(r.headline, 80);
    o.u16(5, r.mindigits);
    o.u16(5, r.maxdigits);
    o.u16(5, r.delay);
    o.u16(5, r.skipdigits);
    o.text(r.rcv_prefix, sizeof r.rcv_prefix - 1);
    o.dec("%8ld", r.chargefactor);
    o.text(r.chargeunit, 10);
    o.text(r.addinfo, 80);
    o.text(r.scan_reserveh, 35);
    o.text(r.scan_reserveu, 10);
    o.u16(5, r.scan_timeout);
    o.u16(5, r.scan_pagewait);
    o.hex(8, r.scan_res);
    o.text(r.callingparty, 20);
    o.text(r.callingsubaddr, 20);
    o.text(r.calledparty, 20);
    o.text(r.calledsubaddr, 20);
    o.udec("%8lu", r.voice_max_recording_time);
    o.udec("%8lu", r.voice_silence_timeout);
    if constexpr (std::is_same_v<L, o_faxl_v1>) o.text(r.csi_prefix, 20);
    o.end();
}

template <class L> bool read_fields(FILE* f, L* r) {
    bool ok = text(f, r->lineid) && text(f, r->thetaid) && text(f, r->alphaid) &&
              text(f, r->typid) && u16(f, &r->linenr) && text(f, r->boxid) &&
              text(f, r->localtsi) && x32(f, &r->postconf) && text(f, r->external_prefix) &&
              text(f, r->internal_prefix) && x32(f, &r->hwallow) && text(f, r->comment) &&
              text(f, r->device) && text(f, r->headline) && u16(f, &r->mindigits) &&
              u16(f, &r->maxdigits) && u16(f, &r->delay) && u16(f, &r->skipdigits) &&
              text(f, r->rcv_prefix) && u32(f, &r->chargefactor) && text(f, r->chargeunit) &&
              text(f, r->addinfo) && text(f, r->scan_reserveh) && text(f, r->scan_reserveu) &&
              u16(f, &r->scan_timeout) && u16(f, &r->scan_pagewait) && x32(f, &r->scan_res) &&
              text(f, r->callingparty) && text(f, r->callingsubaddr) && text(f, r->calledparty) &&
              text(f, r->calledsubaddr) && u32(f, &r->voice_max_recording_time) &&
              u32(f, &r->voice_silence_timeout);
    if constexpr (std::is_same_v<L, o_faxl_v1>) ok = ok && text(f, r->csi_prefix);
    return ok;
}

} // namespace

void fprint_o_faxl_new(FILE* file, const o_faxl_new* rec, const char* separator) {
    Out o{file, separator};
    o.u16(5, static_cast<short>(rec->vers));
    if (rec->vers == 0) {
        print_fields(o, rec->o_faxl_new_u.v0);
    } else if (rec->vers == 1) {
        print_fields(o, rec->o_faxl_new_u.v1);
    } else {
        // An unknown version: only the version and its separator.
        fputs(separator, file);
    }
}

int frd_o_faxl_new(FILE* file, o_faxl_new* rec) {
    memset(rec, 0, sizeof *rec);
    unsigned short version;
    if (!frdline_hu(file, &version)) return 0;
    rec->vers = version;
    if (version == 0) return read_fields(file, &rec->o_faxl_new_u.v0) ? 1 : 0;
    if (version == 1) return read_fields(file, &rec->o_faxl_new_u.v1) ? 1 : 0;
    return 0;
}

int frd_o_faxl_new_v1(FILE* file, o_faxl_v1* rec) {
    o_faxl_new any;
    if (!frd_o_faxl_new(file, &any)) return 0;
    if (any.vers == 1) {
        *rec = any.o_faxl_new_u.v1;
        return 1;
    }
    o_faxl_v0_to_v1(&any.o_faxl_new_u.v0, rec);
    return 1;
}
