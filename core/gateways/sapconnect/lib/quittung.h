// The results of send jobs made for SAP documents, reported to SAP with
// SX_OBJECT_STATUS_RECEIVE.
#pragma once

#include "saprfc.h"

// 1 when a booked send entry was found and read, 0 when there is none (or
// it could not be read), -1 when alpha reported an error.
int Quittung(long* number, char* status_text);
int get_sende_record(long* number, long loginid, char* status_text);
// 0 when the report was delivered or there was nothing to report, else the
// RFC result (2 also when the tables could not be built); *more 1 when an
// entry was found.
int cll_sx_object_status_receive(RFC_HANDLE h, int* more);
// The SAPconnect status code of a send error status.
const char* status_code(int errstat);
