// Server state that the request frame reads between rounds, and the start,
// dispatch and shut-down steps it calls.
#pragma once

// Set when the server is to end; the loop stops after the current round.
extern int stop_alpha;
// Set by a dispatch pass that left work over.
extern int speed_dispatch;

// Documents still to be forwarded, and events still to be sent.
bool forward_list_pending();
int event_queue_count();

// Start: the log client, the logging switch and the loop state.
void initA();
// One bounded dispatch pass.
void AlphaDispatch();
// The shut-down steps without the end of the process.
void closeA(const char* text);
// Shut-down; the optional text is logged first.  Ends the process with 0.
[[noreturn]] void endA(const char* text);

// Logging switch found at start (logging.on or QUORIXLOG).
extern int logon;
