#include "base/xdrtext.h"

extern "C" {
u_int qx_xdr_max_bytes = 64u << 20;
}

extern "C" bool_t qx_xdr_text(XDR* xdrs, char* field, u_int size) {
    if (!xdr_vector(xdrs, field, size, sizeof(char), reinterpret_cast<xdrproc_t>(xdr_char)))
        return FALSE;
    if (xdrs->x_op == XDR_DECODE && size > 0) field[size - 1] = '\0';
    return TRUE;
}
