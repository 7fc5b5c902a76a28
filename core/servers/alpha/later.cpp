// The points where the routing between document servers, the forwarding
// of documents and the device commands for lines meet the dispatch cycle
// and the hand-out.  Until those are in, routing takes no job, forwarding
// moves nothing and no device command is queued.
#include "sendqueue.h"
#include "server.h"

bool HandleRouting(a_s_rec_new*, char*, size_t) {
    return false;
}

void HandleForwarding() {}

bool devad_commands_queued() {
    return false;
}

bool insert_next_devad_command_new(a_sendjob_ll***) {
    return false;
}
