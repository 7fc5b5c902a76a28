// The printing component that sap_inbound loads by name (qxprlib.so) to
// turn office documents into fax pages of a pool document on alpha.  Any
// component with these three entry points serves; results are 32-bit
// values in the manner of COM result codes: negative is a failure, 0 is
// success.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>

extern "C" {

// The gateway user as the component logs in with it.
struct QXLOGIN {
    char userid[11];
    char password[21];
};

typedef void* QXPRINTER;

// A printer handle; negative on failure.
typedef int32_t (*PFN_QXOpenPrinter)(QXPRINTER* printer);
// Prints file into pool document pooldoc of the user of login through the
// alpha client handle: 0 when the pages are there.  bufsize, copies and
// flags are the caller's constants (4096, 1, 0); *result is the
// component's own detail.
typedef int32_t (*PFN_QXPrintDocument)(QXPRINTER printer, const char* file, CLIENT* alpha,
                                       long bufsize, const QXLOGIN* login, long pooldoc,
                                       long* result, int copies, int flags);
// Releases the handle and clears it.
typedef int32_t (*PFN_QXClosePrinter)(QXPRINTER* printer);

int32_t QXOpenPrinter(QXPRINTER* printer);
int32_t QXPrintDocument(QXPRINTER printer, const char* file, CLIENT* alpha, long bufsize,
                        const QXLOGIN* login, long pooldoc, long* result, int copies, int flags);
int32_t QXClosePrinter(QXPRINTER* printer);
}

// Result codes of the component: a system error code n in result form is
// 0x80070000 | n (facility 7).
constexpr int32_t QX_E_SYSTEM(uint32_t code) {
    return static_cast<int32_t>(0x80070000u | (code & 0xFFFFu));
}
constexpr uint32_t QX_ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t QX_ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t QX_ERROR_BAD_FORMAT = 11;
constexpr uint32_t QX_ERROR_WRITE_FAULT = 29;
constexpr uint32_t QX_ERROR_TIMEOUT = 1460;
