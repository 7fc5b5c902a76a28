#include "server.h"

// The dispatch cycle's work lists; a pass has nothing to do until send
// jobs, the hand-out of forwards and events are kept by the server.

int event_queue_count() {
    return 0;
}

void AlphaDispatch() {}
