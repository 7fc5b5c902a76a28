#include "server.h"

// The dispatch cycle's work lists; a pass has nothing to do until send
// jobs, forwards and events are kept by the server.
bool forward_list_pending() {
    return false;
}

int event_queue_count() {
    return 0;
}

void AlphaDispatch() {}
