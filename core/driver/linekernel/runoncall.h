// A job of its own on a call that another job holds (a call script, the
// receive half of a poll, a fax sent or received inside a script's call).
#pragma once

#include <cerrno>
#include <cstdint>

#include "lktrace.h"
#include "qxchannel.h"
#include "qxtrace.h"

// Made (job is what new gave), created, run on the channel; the job ends
// itself in DoRun, and one that was not created is deleted here.  kind
// names the job in the trace when it could not be made.
template <class Job>
uint32_t RunOnCall(Job* job, const char* kind, uint16_t nr, QXChannel* channel, bool trace_run) {
    uint32_t rc = 0;
    if (job == nullptr) {
        rc = QXSysError(ENOMEM);
        LKTRACE(0, nr, "new %s() failed: %s\n", kind, ErrObj(rc).GetStr());
        return rc;
    }
    job->SetNr(nr);
    if ((rc = job->Create()) != 0) {
        LKTRACE(0, nr, "Create() failed: %s\n", ErrObj(rc).GetStr());
        delete job;
        return rc;
    }
    if ((rc = job->DoRun(channel)) != 0 && trace_run)
        LKTRACE(0, nr, "DoRun() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}
