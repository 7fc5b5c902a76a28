// sigma, the page server: the stored pages of alpha's documents in blocks,
// read straight from alpha's document store, which sigma never writes.
// Two sets of page procedures, each with its own handles and idle time-out.
#pragma once

#include <rpc/rpc.h>

#include "proto/sigma.h"
#include "stdenv/ringlog.h"

namespace sigma {

extern RingLog log;
extern int stop_sigma;

// The largest block the older read serves; a longer one is refused with 13
// rather than growing the read buffer without bound.
constexpr int OLD_BLOCK_MAX = 65536;

// The caps of open page handles, both sets together: overall
// (QX_SIGMA_HANDLES, at most the descriptor limit less a reserve) and per
// caller address (QX_SIGMA_CALLER_HANDLES).  A caller at its cap loses its
// least recently used handle to a new open; at the overall cap an open is
// refused with 12.  The defaults hold a few hosts of busy lines.
constexpr size_t HANDLES_DEFAULT = 768;
constexpr size_t CALLER_HANDLES_DEFAULT = 256;

// Start: log client, call log, the store under <faxroot>/alpha.
void init_sigma(const char* faxroot);
// Closes every handle of both sets.
void close_all();
// The idle time-outs: older handles after 1200 s, current slots after 600 s.
void run_timeouts();
// Slots of the current table (for the log and the tests).
size_t slot_count();
size_t old_open_count();
// Open handles of both sets, and the overall cap in force.
size_t open_count();
size_t handle_cap();

int sigma_main(int argc, char** argv);
void sigma_program_1(struct svc_req* request, SVCXPRT* transp);

// The procedures, under the names of their stubs (request may be null in
// the process's own calls).
namespace procs {
short* s_stop_1_svc(void*, struct svc_req* request);
s_log_tail_o* s_log_tail_1_svc(int* position, struct svc_req*);
s_openpage_old_o* s_openpage_old_1_svc(s_openpage_old_i* in, struct svc_req*);
short* s_closepage_old_1_svc(SIGMAH* handle, struct svc_req*);
s_getblock_old_o* s_getblock_old_1_svc(s_getblock_old_i* in, struct svc_req*);
short* s_log_put_1_svc(bool_t* on, struct svc_req* request);
s_get_inf_o* s_get_inf_1_svc(s_get_inf_i* in, struct svc_req*);
s_open_page_o* s_open_page_1_svc(s_open_page_i* in, struct svc_req*);
short* s_close_page_1_svc(s_handle* handle, struct svc_req*);
s_get_block_o* s_get_block_1_svc(s_get_block_i* in, struct svc_req*);
} // namespace procs

} // namespace sigma
