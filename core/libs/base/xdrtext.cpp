#include "base/xdrtext.h"

#include <arpa/inet.h>

#include <cstdint>

extern "C" {
u_int qx_xdr_max_bytes = 64u << 20;
}

namespace {

// Each character is one XDR unit, as xdr_char codes it: the character
// converted to an int (its sign carried, where char is signed), and the
// unit's low byte when decoding.  The field goes as one stretch of the
// stream's buffer where the stream has it at hand; otherwise (a record
// stream at a fragment's end, say) unit by unit.
bool_t text_by_units(XDR* xdrs, char* field, u_int size) {
    return xdr_vector(xdrs, field, size, sizeof(char), reinterpret_cast<xdrproc_t>(xdr_char));
}

} // namespace

extern "C" bool_t qx_xdr_text(XDR* xdrs, char* field, u_int size) {
    if (xdrs->x_op == XDR_FREE) return TRUE; // nothing of a fixed field is allocated
    constexpr u_int MOST_INLINE = 1u << 20;
    int32_t* units = size > 0 && size <= MOST_INLINE && xdrs->x_ops->x_inline != nullptr
                         ? XDR_INLINE(xdrs, size * BYTES_PER_XDR_UNIT)
                         : nullptr;
    if (units == nullptr) {
        if (!text_by_units(xdrs, field, size)) return FALSE;
    } else if (xdrs->x_op == XDR_ENCODE) {
        for (u_int i = 0; i < size; ++i)
            units[i] = static_cast<int32_t>(htonl(static_cast<uint32_t>(static_cast<int>(field[i]))));
    } else {
        for (u_int i = 0; i < size; ++i)
            field[i] = static_cast<char>(
                static_cast<unsigned char>(ntohl(static_cast<uint32_t>(units[i])) & 0xffu));
    }
    if (xdrs->x_op == XDR_DECODE && size > 0) field[size - 1] = '\0';
    return TRUE;
}
