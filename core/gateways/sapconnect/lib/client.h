// The SAP gateway client (sap_outbound): logon from saprfc.ini, the
// reconnect back-off and the pass loop.
#pragma once

#include <cstdio>

#include "saprfc.h"

// The delay in minutes before logon attempt n + 1 after attempt n failed,
// for a reconnect limit of limit minutes.
double backoff_delay(long limit, int n);
// After failed attempt *n: logs the delay, sleeps it while the time spent
// stays within limit, counts *n on.
void backoff_pause(long limit, int* n, double* spent);
RFC_HANDLE qxx_logon();
// The interactive logon: asks the logon data and the polling interval on
// the console, or from the answer file gw_answers (option -i).
RFC_HANDLE logon(long* interval);
extern FILE* gw_answers;
// What the interface says when the program ends before its work is done.
void end_of_program_help();
// The whole program after its options: answers the exit status.
int client_main(const char* destination, bool verbose);
