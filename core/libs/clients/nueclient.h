// Client library of nue, the number server: one shared handle per process,
// created on first use, or handles of the caller's own.
#pragma once

#include <rpc/rpc.h>

#include "proto/nue.h"

// Calls n_get_nr_1 on the handle (null: the shared one, created when there
// is none).  0 with the number stored; 20 when the call failed, and the
// shared handle is then dropped, so that the next call connects anew.
int n_get_nr_lib(CLIENT* handle, long* number);
// Calls n_exit_1; 0, or 20 on failure.
int n_exit_lib(CLIENT* handle);
// Creates a handle to nue on the host (LOCALHOST, else "localhost", when
// host is null or empty), into the slot, or as the shared handle when the
// slot is null.  0, or 41 when it cannot be made.
int n_open_client_lib(CLIENT** slot, const char* host);
// Destroys the handle, or the shared one when null; 41 when there is none.
int n_close_client_lib(CLIENT* handle);
// Fills an empty slot with the shared handle, creating it first; the
// creation's code.
int n_clnt(CLIENT** slot);
// Forgets the shared handle when it is the given one.
void n_clear(CLIENT* handle);
