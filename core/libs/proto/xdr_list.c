/* Loop-based coding of the protocols' linked lists (see xdr_list.h). */
#include "proto/xdr_list.h"

#include <stdlib.h>

#include "proto/base_types.h"

static void** link_of(void* node, size_t next_offset) {
    return (void**)((char*)node + next_offset);
}

/* The nodes of one chain in order, so that the link-first family can code
 * their fields backwards. */
struct node_stack {
    void** nodes;
    size_t count;
    size_t room;
};

static bool_t push(struct node_stack* s, void* node) {
    if (s->count == s->room) {
        size_t room = s->room ? 2 * s->room : 64;
        void** nodes = realloc(s->nodes, room * sizeof *nodes);
        if (!nodes) return FALSE;
        s->nodes = nodes;
        s->room = room;
    }
    s->nodes[s->count++] = node;
    return TRUE;
}

/* Frees every node after `head` with its fields, and the fields of `head`;
 * `head` itself belongs to whoever holds it.  xdrs is in free mode. */
static bool_t free_chain(XDR* xdrs, void* head, size_t next_offset, xdrproc_t fields) {
    void** link = link_of(head, next_offset);
    void* node = *link;
    *link = NULL;
    while (node) {
        void* next = *link_of(node, next_offset);
        (*fields)(xdrs, node);
        free(node);
        node = next;
    }
    return (*fields)(xdrs, head);
}

/* Steps from `node` to its successor when the flag says one follows:
 * decoding makes the successor when the node has none yet.  Answers the
 * successor, or NULL at the end of the chain or on failure (*ok false). */
static void* code_link(XDR* xdrs, void* node, size_t node_size, size_t next_offset, bool_t* ok) {
    void** link = link_of(node, next_offset);
    bool_t more = *link != NULL;
    if (!xdr_bool(xdrs, &more)) {
        *ok = FALSE;
        return NULL;
    }
    if (xdrs->x_op == XDR_DECODE) {
        /* Like the library's optional field: a flag 0 ends the chain here. */
        if (!more) {
            *link = NULL;
            return NULL;
        }
        if (!*link) {
            *link = calloc(1, node_size);
            if (!*link) {
                *ok = FALSE;
                return NULL;
            }
        }
    }
    return more ? *link : NULL;
}

bool_t qx_xdr_list_link_first(XDR* xdrs, void* head, size_t node_size, size_t next_offset,
                              xdrproc_t fields) {
    if (xdrs->x_op == XDR_FREE) return free_chain(xdrs, head, next_offset, fields);
    struct node_stack stack = {NULL, 0, 0};
    bool_t ok = TRUE;
    for (void* node = head; node && ok;) {
        ok = push(&stack, node);
        if (ok) node = code_link(xdrs, node, node_size, next_offset, &ok);
    }
    for (size_t i = stack.count; ok && i > 0; i--)
        ok = (*fields)(xdrs, stack.nodes[i - 1]);
    free(stack.nodes);
    return ok;
}

bool_t qx_xdr_list_data_first(XDR* xdrs, void* head, size_t node_size, size_t next_offset,
                              xdrproc_t fields) {
    if (xdrs->x_op == XDR_FREE) return free_chain(xdrs, head, next_offset, fields);
    bool_t ok = TRUE;
    for (void* node = head; node && ok;) {
        ok = (*fields)(xdrs, node);
        if (ok) node = code_link(xdrs, node, node_size, next_offset, &ok);
    }
    return ok;
}

/* The shared lists of base_types. */
QX_XDR_LIST_LINK_FIRST(text_ll)
QX_XDR_LIST_LINK_FIRST(str10_ll)
