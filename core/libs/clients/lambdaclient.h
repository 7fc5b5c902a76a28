// The lambda client wrappers of the line programs: one process-wide default
// handle, made on first use, and the status report of a line process.
#pragma once

#include <rpc/rpc.h>

// Makes a client of the lambda program (version 1, the configured
// transport) on `host`, or on the local host when host is null or empty.
// The handle goes to *out, or becomes the default handle when out is null.
// 0, or 40 when no client could be made.
int l_open_client_lib(CLIENT** out, const char* host);
// Destroys the handle, or the default one (then forgotten); 41 when there
// is no default handle.
int l_close_client_lib(CLIENT* handle);
// Reports slot, process id and status to lambda (l_set_stat_1) through the
// handle, else the default one (opened on the local host when missing).
// 0 on success; on a failed call 19, and a default handle is forgotten so
// that the next report opens a new one; the open result when none opens.
int l_set_stat_lib(CLIENT* handle, int slot, int pid, int status);
