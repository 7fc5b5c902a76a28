#include "convert2.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "gwtools.h"
#include "qxprload.h"

int bUseConvert2 = 0;

namespace {

PFN_QXOpenPrinter pfnOpenPrinter = nullptr;
PFN_QXClosePrinter pfnClosePrinter = nullptr;
PFN_QXPrintDocument pfnPrintDocument = nullptr;

void append(char* msg, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void append(char* msg, size_t size, const char* format, ...) {
    size_t used = strnlen(msg, size);
    if (used + 1 >= size) return;
    va_list ap;
    va_start(ap, format);
    vsnprintf(msg + used, size - used, format, ap);
    va_end(ap);
}

} // namespace

const char* system_message(unsigned code) {
    switch (code) {
    case 2: return "The system cannot find the file specified.";
    case 5: return "Access is denied.";
    case 8: return "Not enough memory is available to process this command.";
    case 11: return "The document is in a format that cannot be converted.";
    case 29: return "The system cannot write to the specified device.";
    case 87: return "The parameter is incorrect.";
    case 1460: return "The operation returned because the time-out period expired.";
    default: return "Unknown system error.";
    }
}

int InitConvert2() {
    // Once found, the component stays loaded while the program runs; each
    // registration looks for it again until then.
    static QxprComponent lib;
    if (!bUseConvert2) {
        qxpr_unload(&lib);
        std::string local = std::string(gw_env.faxroot) + "/gateway/sapconnect/qxprlib.so";
        std::string missing, error;
        bool found = qxpr_load(local.c_str(), &lib, &missing, &error);
        if (!lib.module) found = qxpr_load("qxprlib.so", &lib, &missing, &error);
        if (!lib.module) {
            GwLogf(1, "LoadLibrary: Error %s\n", error.c_str());
        } else if (!found) {
            GwLogf(1, "GetProcAddress(%s): Error %s\n",
                   missing == "QXPrintDocument" ? "QXPrintPrinter" : missing.c_str(),
                   error.c_str());
        } else {
            pfnOpenPrinter = lib.open;
            pfnClosePrinter = lib.close;
            pfnPrintDocument = lib.print;
            bUseConvert2 = 1;
        }
    }
    const char* ok = bUseConvert2 ? "ok" : "not ok";
    GwLogf(1, "InitConvert2: Convert2 %s, %s\n", bUseConvert2 ? "found" : "not found", ok);
    return bUseConvert2;
}

long ConvertDoc2(const char* file, CLIENT* alpha, long document, char* msg, size_t size) {
    QXPRINTER printer = nullptr;
    int32_t rc = pfnOpenPrinter(&printer);
    if (rc < 0) {
        // This one replaces the caller's last line in the buffer; the
        // other texts are appended to it.
        snprintf(msg, size, "pfnOpenPrinter() failed: %lx\n",
                 static_cast<unsigned long>(static_cast<uint32_t>(rc)));
    } else {
        QXLOGIN login{};
        gw_copy(login.userid, gw_user, 10);
        gw_copy(login.password, gw_password, 20);
        long detail = 0;
        rc = pfnPrintDocument(printer, file, alpha, 4096, &login, document, &detail, 1, 0);
        memset(&login, 0, sizeof login);
        if (rc < 0) {
            uint32_t u = static_cast<uint32_t>(rc);
            append(msg, size, "Conversion failed!\n");
            if (u == 0x800705B4u) append(msg, size, "The external Application did not respond.\n");
            append(msg, size, "Filename: %s\n", file);
            append(msg, size, "Exitcode: %lx, ", static_cast<unsigned long>(u));
            if (((u >> 16) & 0x1FFF) == 7) append(msg, size, "%s\n", system_message(u & 0xFFFF));
        }
    }
    append(msg, size, "ConvertDoc2 %s\n", rc == 0 ? "ok" : "not ok");
    pfnClosePrinter(&printer);
    return rc;
}
