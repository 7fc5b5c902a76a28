// The accounting records of send jobs reported to SAP: one line per job in
// the day's account.inf.<YYYYMMDD> of the destination's directory, laid
// out by the section's REPORT format.
#pragma once

#include <string>

#include "proto/alpha.h"

// REPORT expanded for one job: %[-][width]U the submitting SAP user (the
// job's mail address), b the job's comment, t the charge ("%.4f UNIT"
// with a charge unit, else the whole charge value); every other conversion
// is the record formatter's.  The values themselves are never formatted
// again, so a "%" in a user or subject stays as it is.
std::string expand_report(const char* format, const a_s_rec_new& rec);
// The same for servers up to level 10: U the sender and b the
// communication id stored with the job, t the journal's charge ticks.
std::string expand_report_old(const char* format, const a_s_rec& rec, const std::string& user,
                              const std::string& subject, short tics);
// The job's journal (read as FAXADM): the user part of its "SEND_CP : N
// user@host" line into user (up to 10 characters) and N into *found_number,
// the number after the last ":" of a "$cdr_tics" line into *tics, the four
// characters after the last ":" of a line holding match into error_code
// (at least 5 bytes).  Later lines win.
int scan_log(int kind, long number, char* user, short* tics, long* found_number,
             char* error_code, const char* match);
// The accounting line of a job on servers up to level 10 into *record, and
// with ERROR_MATCH the error code found in its journal as status text.
// 0 when FAXROOT is unset, else 1.
int gw_account(const a_s_rec& rec, char* status_text, std::string* record);
// Reads the job's send record; the accounting line goes to *record (empty
// without REPORT) and, with DRVERROR, the driver's error text to
// status_text.  1 also when nothing is configured, 0 on failure.
int gw_account_new(long number, char* status_text, std::string* record);
// Appends the line to today's accounting file; false when it failed.
bool append_account(const std::string& record);

// ALPHALOG "NAME 'FORMAT' DAYS": the alpha-log directory name, its strftime
// date format (default "%d.%m.%Y") and the days it is kept (0: for ever).
// 1 when configured and readable.
int check_alphalog_entry(int* ok, std::string* name, std::string* format, short* expiration);
// Copies the job's journal to <dir>/<name><date>/<number>.log and removes
// the directories older than the expiration (.alphadirnames).  1 done.
int write_alog_file(long number, const std::string& name, const std::string& format,
                    short expiration);
