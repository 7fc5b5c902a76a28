// The printer mask: omega's printers with their pi server, type, paper and
// Windows printer name (the CUPS queue) or lp filter.
#pragma once

#include "proto/omega.h"

namespace adm_printer {

void PrinterMask();
// 0 when a fax-engine printer names no theta entry or omega refuses.
int PrinterMask_save_it(o_printer* record);
int PrinterMask_delete_it(const char* printid);

} // namespace adm_printer
