// The intake of sap_inbound: one document from SAP into send jobs.
#pragma once

#include "rfccall.h"

namespace inbound {

// 0 when the jobs were submitted (or the document was taken before); 2
// with the exception name in exception (at least 256 bytes).
int sx_object_receive(RFC_HANDLE h, char* dd, char* ri, char* sd, SapTables& t,
                      char* exception);

} // namespace inbound
