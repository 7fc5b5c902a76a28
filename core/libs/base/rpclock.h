/* Per-handle lock of the RPC client layer.  Plain C, because the client
 * stubs generated from the protocol descriptions include it. */
#ifndef QX_BASE_RPCLOCK_H
#define QX_BASE_RPCLOCK_H

#include <rpc/rpc.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Performs one call on the handle while holding the handle's own lock, so
 * that threads may share a handle.  Answers the call's status unchanged. */
enum clnt_stat LOCKED_CLNT_CALL(CLIENT* clnt, rpcproc_t proc, xdrproc_t xargs, void* argsp,
                                xdrproc_t xres, void* resp, struct timeval timeout);

#ifdef __cplusplus
}
#endif

#endif
