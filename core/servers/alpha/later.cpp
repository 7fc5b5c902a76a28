// The points where start-up, shut-down and the storage meet modules that
// come with the send queue (job lists per recipient, number mapping and
// zones, tariff times).  Each keeps
// the order of the calls; until those modules are in, they hold no state
// and change nothing.
#include "server.h"

void InitDispatch() {}

void init_job_list() {}
void drop_job_list() {}
void init_nexttime() {}
void init_pagetime() {}
void SetupNumberAssignment() {}
void ClearNumberAssignment() {
    writelog("ClearNumberAssignment");
}
void InitRates() {
    writelog("InitRates called");
}

// Without tariff tables every zone counts as one without a cheap tariff:
// the job may go at its own time.
long GetNightTimeWithMappingNew(const char*, const char*, int, long when) {
    return when;
}
