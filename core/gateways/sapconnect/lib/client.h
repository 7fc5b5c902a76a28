// The SAP gateway client (sap_outbound): logon from saprfc.ini, the
// reconnect back-off and the pass loop.
#pragma once

#include "saprfc.h"

// The delay in minutes before logon attempt n + 1 after attempt n failed,
// for a reconnect limit of limit minutes.
double backoff_delay(long limit, int n);
RFC_HANDLE qxx_logon();
// The whole program after its options: answers the exit status.
int client_main(const char* destination, bool verbose);
