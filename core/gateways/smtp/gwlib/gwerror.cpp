// The texts of the mail side's codes.  An alpha status is translated by
// alpha itself through the shared client, under its lock.
#include "gwlib/gwerror.h"

#include <ldap.h>

#include <cstdio>
#include <cstring>

#include "gwlib/utils.h"
#include "os/os.h"
#include "proto/alpha.h"

// The mask keeps an error number out of the class bits: 2 becomes 0x10000002.
uint32_t SysError(int error) {
    return GW_CLASS_SYSTEM | (static_cast<uint32_t>(error) & GW_DETAIL_MASK);
}

// A negative result loses its top four bits to the class: -1 is 0xFFFFFFFF, its detail 0x0FFFFFFF
// and the code 0x3FFFFFFF. GetErrorString takes the sign back from bit 27.
uint32_t LdapError(int rc) {
    return GW_CLASS_LDAP | (static_cast<uint32_t>(rc) & GW_DETAIL_MASK);
}

uint32_t AlphaStatus(long status) {
    return GW_CLASS_ALPHA | (static_cast<uint32_t>(status) & GW_DETAIL_MASK);
}

namespace {

const char* gateway_text(uint32_t detail) {
    // Indexed by the detail of the GW_ codes, so the order must follow the constants: GW_NOTFOUND,
    // 0x20000002, reads entry 2. A new code needs its text at the matching place.
    static const char* const texts[] = {"Failed",
                                        "Timeout",
                                        "Not found",
                                        "Network error",
                                        "Send failed",
                                        "To be implemented\n",
                                        "FAXROOT not set\n",
                                        "Fatal error"};
    return detail < sizeof texts / sizeof texts[0] ? texts[detail] : "Unknown Error";
}

// The meta string of an alpha status, translated by alpha when it answers.
void alpha_text(uint32_t detail, char* work, size_t used, size_t size) {
    char meta[32];
    snprintf(meta, sizeof meta, "$EC_%u:", detail);
    // The untranslated meta string stays the answer when there is no client or no reply.
    const char* text = meta;
    char translated[1024] = "";
    // Held from fetching the client until the reply is copied into translated, so that no other
    // holder of AlphaLock comes between.
    csLock lock(AlphaLock);
    if (CLIENT* clnt = a_clnt(0)) {
        a_tra_str_i rq{};
        snprintf(rq.lang, sizeof rq.lang, "%s", "english_us.8859");
        rq.text.opaque_string_len = static_cast<u_int>(strlen(meta) + 1);
        rq.text.opaque_string_val = meta;
        if (opaque_string* r = a_tra_str_1(&rq, clnt)) {
            // The reply carries a length and no promised terminator, so it is cut to 1023 bytes
            // and ended here.
            size_t n = r->opaque_string_len < sizeof translated - 1 ? r->opaque_string_len
                                                                    : sizeof translated - 1;
            memcpy(translated, r->opaque_string_val, n);
            translated[n] = '\0';
            text = translated;
        }
    }
    snprintf(work + used, size - used, "%s", text);
}

} // namespace

void GetErrorString(uint32_t code, char* buffer, size_t length) {
    if (!buffer || length == 0) return;
    char work[1024];
    uint32_t detail = code & GW_DETAIL_MASK;
    switch (code & GW_CLASS_MASK) {
    case 0:
        // Class 0 has one valid code, plain 0; a nonzero detail there, such as 5, is reported as
        // unknown.
        if (code == 0)
            snprintf(work, sizeof work, "OK.");
        else
            snprintf(work, sizeof work, "Unknown Error %lx. ", static_cast<unsigned long>(code));
        break;
    case GW_CLASS_SYSTEM: {
        int n = snprintf(work, sizeof work, "SY%lx: ", static_cast<unsigned long>(detail));
        OSErrorGetName(static_cast<int>(detail), work + n, sizeof work - n);
        break;
    }
    case GW_CLASS_GATEWAY:
        snprintf(work, sizeof work, "GW%lx: %s", static_cast<unsigned long>(detail),
                 gateway_text(detail));
        break;
    case GW_CLASS_LDAP: {
        // The library's result codes below zero come back from 28 bits.
        int rc = (detail & 0x08000000u) ? static_cast<int>(detail | 0xF0000000u)
                                        : static_cast<int>(detail);
        // The prefix shows the raw 28 bits while the text is looked up by the signed value:
        // 0x3FFFFFFF prints LDfffffff with the text for -1.
        snprintf(work, sizeof work, "LD%lx: %s", static_cast<unsigned long>(detail),
                 ldap_err2string(rc));
        break;
    }
    case GW_CLASS_ALPHA: {
        int n = snprintf(work, sizeof work, "QX%lx: ", static_cast<unsigned long>(detail));
        alpha_text(detail, work, static_cast<size_t>(n), sizeof work);
        break;
    }
    default:
        snprintf(work, sizeof work, "Unknown Error %lx. ", static_cast<unsigned long>(code));
    }
    snprintf(buffer, length, "%s", work);
}

// The text lies inside the object, so the pointer from GetStr ends with it; a temporary in a
// call's arguments lasts until that full expression is done.
ErrObj::ErrObj(uint32_t code) {
    GetErrorString(code, text_, sizeof text_);
}
