/* Loop-based routines for the protocols' linked lists.
 *
 * A list node is coded by xdr_<node>, which the RPC library reaches through
 * the optional field that links to the first node; the routine then walks
 * the whole chain in a loop instead of recursing once per node, so that a
 * list of any length costs constant stack.  The node's own fields are coded
 * by the generated xdr_<node>_data.  Plain C: the generated XDR code of the
 * protocol descriptions links against these. */
#ifndef QX_PROTO_XDR_LIST_H
#define QX_PROTO_XDR_LIST_H

#include <stddef.h>

#include <rpc/rpc.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Codes the chain that starts at node `head` in the link-first order: every
 * next flag (1 while a node follows, 0 at the end), then the fields of the
 * nodes from the last to the first.  `next_offset` is the position of the
 * link inside a node of `node_size` bytes; `fields` codes one node's fields.
 * Decoding allocates the nodes the chain needs and links them; on failure
 * the nodes decoded so far stay linked, so that freeing the record releases
 * them.  Freeing releases every node after `head` and the fields of all. */
bool_t qx_xdr_list_link_first(XDR* xdrs, void* head, size_t node_size, size_t next_offset,
                              xdrproc_t fields);

/* The same in the data-first order: fields of a node, then its next flag. */
bool_t qx_xdr_list_data_first(XDR* xdrs, void* head, size_t node_size, size_t next_offset,
                              xdrproc_t fields);

/* Defines xdr_<node> for a node type declared with QX_LIST_LINK_FIRST or
 * QX_LIST_DATA_FIRST in a protocol description. */
#define QX_XDR_LIST_LINK_FIRST(node)                                                               \
    bool_t xdr_##node(XDR* xdrs, node* objp) {                                                     \
        return qx_xdr_list_link_first(xdrs, objp, sizeof(node), offsetof(node, next),              \
                                      (xdrproc_t)xdr_##node##_data);                               \
    }
#define QX_XDR_LIST_DATA_FIRST(node)                                                               \
    bool_t xdr_##node(XDR* xdrs, node* objp) {                                                     \
        return qx_xdr_list_data_first(xdrs, objp, sizeof(node), offsetof(node, next),              \
                                      (xdrproc_t)xdr_##node##_data);                               \
    }

#ifdef __cplusplus
}
#endif

#endif
