// Send jobs: the checks and steps that submission, control and later the
// hand-out and the booking of results share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "proto/alpha.h"

// Every page carries a content type of the network type's set (fax 0 or 1,
// telex 6, voice 4 or 14, video 15, pager 16); *used gets the union of the
// types found.  Appends the reason when not.
bool check_pct(const uint32_t* words, int count, int nettype, char* log, size_t logsize,
               unsigned long* used);
// Finishes a job: its error status, NEXTZEIT never, the new-item and
// complete bits; with write the row is stored and the owner gets the
// change event.  0, or 10 when the row could not be written.
int set_finished_parameters(a_s_rec_new* rec, int errstat, bool write, char* log, size_t logsize);
// The numbers of dump_job_list; 0 stands for 100000.
extern long dump_count;
// The in-memory job lists as text.
void dump_job_list(FILE* out);
