#include "base/qxutil.h"
#include "logins.h"
#include "server.h"

// The dispatch pass.  Until the send queue's cycle is in, a pass sends the
// queued events when their time has come.
void AlphaDispatch() {
    if (event_queue_count() > 0 && nextprocevent <= jetzt()) ProcessEvents(100);
}
