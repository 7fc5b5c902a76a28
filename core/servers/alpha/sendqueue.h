// The send queue: one entry per dialled number so that two jobs never go
// to one number at once, the busy retries of a number, the page-time
// estimates, and the dispatch, hand-out and booking steps built on them.
#pragma once

#include <cstddef>
#include <cstdio>

#include "proto/alpha.h"

// A line of the job's journal (printf text).
void job_journal(long faxid, const char* user, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ---- serializer ----------------------------------------------------------

// True when the job may go to the line now; false when it was deferred
// (nextzeit, and for a busy number errstat, are set for the caller to
// write back).
bool insert_job_new(a_s_rec_v1* rec, const char* mapped);
// Handles every due alarm.
void check_job_list();
// After a busy or not-connected result of the job holding its number:
// *next gets the number's next try.
void update_job(long faxid, long* next, bool counted);
// After the job was finished.
void delete_job(long faxid);
// The time of the next try after attempts busy results with waiting
// documents waiting for the number.
long nexttime(int attempts, int waiting);
// Seconds one page is expected to take on the network type.
int pagetime(int nettype);
// The number of number entries (for the tests and the dump).
size_t job_list_size();

// ---- dispatch ------------------------------------------------------------

long TriggerSendJobs(long now);
void HandleRunLevel();
void LogCheck();
void FileSystemCheck();

// ---- hand-out -------------------------------------------------------------

// 0 a job is in *rec, 25 none of that network type, 34 put back for its
// cheap tariff, 74 its deadline passed.
int get_next_sendjob_new(int nettype, a_s_rec_new* rec);
void zone_err_log_new(long faxid, const char* user, const char* dest, int zone);
void copy_srnew_to_sr(const a_s_rec_new* from, a_s_rec* to);
void send_par_log(const char* faxid, const char* tsi, const char* headline, const char* cpi,
                  const char* pincode);

// ---- booking ---------------------------------------------------------------

// Books a report into the job's row: 0, or 25 when there is no row.
int book_s_stat(const a_put_s_stat_i_v1* report, char* log, size_t logsize);
// The report a line would give of the job's state (no retry delay).
a_put_s_stat_i_v1 report_of(const a_s_rec_v1& s);

// ---- call points of routing and forwarding ----------------------------------

// True when the routing decision took care of the due job.
bool HandleRouting(a_s_rec_new* rec, char* text, size_t size);
// One attempt over the zone's first or (second) second route: 1 when the
// other server took the job (ruser 11, rhost 36 bytes get the route).
int TryRoute(a_s_rec_new* rec, a_forward_i* fwd, bool second, char* ruser, char* rhost, int zone,
             const char* mapped, const char* tebu, long now, char* text, size_t size);
// One target of the first entry of the forward list.
void HandleForwarding();
// Delivers a job whose number (with its class letter) names a user of the
// system through the transfer spool, and books the result.
void SendInternal(a_s_rec_new* rec, const char* mapped, long now);
// Queued device commands for the lines.
bool devad_commands_queued();
bool insert_next_devad_command_new(a_sendjob_ll*** tail);
