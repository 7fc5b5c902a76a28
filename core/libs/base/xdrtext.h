/* The coding of the protocols' fixed character fields.  Plain C, because
 * the XDR routines generated from the protocol descriptions call it. */
#ifndef QX_BASE_XDRTEXT_H
#define QX_BASE_XDRTEXT_H

#include <rpc/rpc.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A fixed field of `size` characters, one XDR unit each.  A field may come
 * filled to its last unit with no terminator; decoding ends it in that
 * last unit, so that a text read from the wire is never longer than its
 * field less one, wherever it is copied, logged, used as a key or made
 * into a path.  Encoding sends the field as it stands. */
bool_t qx_xdr_text(XDR* xdrs, char* field, u_int size);

/* The most bytes a variable-length field may claim (64 MiB; a server
 * lowers it to its request cap).  A length beyond it fails the decode
 * before anything is allocated. */
extern u_int qx_xdr_max_bytes;

/* The bound a variable-length field is decoded with: its own, but never
 * beyond qx_xdr_max_bytes, so that a field bounded far above the request
 * cap is not believed past it either. */
static inline u_int qx_xdr_bound(u_int own) {
    return own < qx_xdr_max_bytes ? own : qx_xdr_max_bytes;
}

#ifdef __cplusplus
}
#endif

#endif
