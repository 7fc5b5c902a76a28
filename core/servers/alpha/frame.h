// The alpha request frame: program entry, transport registration, the
// request loop that alternates serving requests with dispatch passes, and
// the dispatcher that decodes each call and runs its procedure.
#pragma once

#include <rpc/rpc.h>
#include <sys/time.h>

#include <cstddef>

#include "stdenv/srvframe.h"

// The procedure table and bodies take the shared server frame's forms.
using AlphaProcEntry = SrvProcEntry;
using AlphaServe = SrvServe;

// The table entry of a procedure number, or null for a number the protocol
// does not assign.
const AlphaProcEntry* alpha_proc_entry(unsigned long number);
// All entries, in the order of the protocol description.
const AlphaProcEntry* alpha_proc_table(size_t* count);

// The body that serves a procedure, or null while the server does not
// provide it yet (the caller then gets "procedure unavailable" once its
// arguments have decoded).
AlphaServe alpha_serve_of(unsigned long number);

// The wait of one serving round: 50 ms while forwards, events or left-over
// dispatch work are pending, else 5 seconds.
timeval alpha_loop_wait(bool work_pending);

// The count of served rounds between dispatch passes.
struct AlphaTick {
    int rounds_left = 5;
    // A round that timed out: a pass runs now.
    bool timed_out() {
        rounds_left = 5;
        return true;
    }
    // A round that served requests: a pass runs after every fifth.
    bool served() {
        if (--rounds_left > 0) return false;
        rounds_left = 5;
        return true;
    }
};

// The library's own svc_run is not used: alpha runs its own loop under the
// same name, kept apart from the library's in this namespace.
namespace alpha {

int alpha_main(int argc, char** argv);
void usage(int argc, char** argv);
[[noreturn]] void server_exit(int status);
void svc_main(int argc, char** argv);
[[noreturn]] void their_main(int argc, char** argv);
void svc_run();
void alpha_program_1(struct svc_req* request, SVCXPRT* transp);

} // namespace alpha
