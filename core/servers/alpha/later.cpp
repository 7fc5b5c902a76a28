// The points where the routing between document servers and the
// forwarding of documents meet the dispatch cycle.  Until those are in,
// routing takes no job and forwarding moves nothing.
#include "sendqueue.h"
#include "server.h"

bool HandleRouting(a_s_rec_new*, char*, size_t) {
    return false;
}

void HandleForwarding() {}
