// Office documents through the printing component qxprlib.so, bound once
// per registration when it can be found.
#pragma once

#include <rpc/rpc.h>

#include <cstddef>

// 1 once the component and its three entry points were found.
extern int bUseConvert2;

// Loads qxprlib.so (first from FAXROOT/gateway/sapconnect, then by the
// library search path) and finds its entry points: 1 when this call found
// them all.  A failed attempt keeps a component bound before.
int InitConvert2();
// Prints file into pool document number document through the alpha
// handle; the diagnostics are appended to msg (size bytes).  The
// component's result: 0 is success.
long ConvertDoc2(const char* file, CLIENT* alpha, long document, char* msg, size_t size);
// The text of a system error code, as the conversion reports it.
const char* system_message(unsigned code);
