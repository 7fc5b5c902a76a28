// SAP documents as send jobs: one job per receiver of the collecting pool
// document, each carrying the send parameters of its own receiver.
#pragma once

#include <vector>

#include "sendparm.h"

constexpr int kMaxRecips = 1023;

// The receivers of the current document, entries 1 to maxrecips of
// SendParmIn (entry 0 stays empty).
struct RecvList {
    char number[kMaxRecips + 1][31];
    char address[kMaxRecips + 1][1216];
};
extern RecvList recv_list;

// One job per receiver through a_send_new_1.  1 when every receiver got a
// job, or the page limit stopped the submission after the first (that job
// is cancelled); 0 on failure, after the jobs made so far were cancelled
// and the collecting document deleted, so that SAP's resend makes no
// second set.  The collecting document is deleted on success as well.
// The numbers of the jobs made (cancelled ones too) go to *jobs_out.
int gw_send_new_p(long* document, short* pages, int sms, int voice,
                  std::vector<long>* jobs_out = nullptr);

// The same through a_sende_1 for alpha servers of compatibility level 10
// or lower: every job a fax job, no page-limit rule.
int gw_send_p(long* document, short* pages, std::vector<long>* jobs_out = nullptr);

// A text, PostScript or PCL part file through its conversion launcher of
// FAXROOT/bin (started with an argument vector, never a shell), the pool
// document it made (its number in the filter log) appended to the
// collecting document.  1 when the pages were added.
int send_asciifile(const char* part, const char* filterlog, long* document, short* pages,
                   short limit);
int send_psfile(const char* part, const char* filterlog, long* document, short* pages,
                short limit);
int send_pclfile(const char* part, const char* filterlog, long* document, short* pages,
                 short limit);
