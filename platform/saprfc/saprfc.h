// Our own RFC layer: the calls with which the SAP gateway logs on to a SAP
// system, calls its function modules and serves the calls a SAP system
// makes to a registered program.  The wire protocol is in PROTOCOL.md.
#pragma once

#include <cstddef>

extern "C" {

typedef unsigned long RFC_HANDLE; // 0: none
typedef void* ITAB_H;             // internal table, 0: none
typedef unsigned RFC_TYPEHANDLE;  // installed structure or elementary type
typedef int RFC_RC;

// Results of the calls that talk to the peer.
enum {
    RFC_OK = 0,
    RFC_FAILURE = 1,
    RFC_EXCEPTION = 2,
    RFC_SYS_EXCEPTION = 3,
    RFC_CLOSED = 4,
};

// Elementary field types.
enum {
    RFCTYPE_CHAR = 0,
    RFCTYPE_DATE = 1,
    RFCTYPE_BCD = 2,
    RFCTYPE_TIME = 3,
    RFCTYPE_BYTE = 4,
    RFCTYPE_NUM = 6,
    RFCTYPE_INT = 8,
};

typedef void RFC_ERROR_HANDLER(char* operation);

struct RFC_ENV {
    RFC_ERROR_HANDLER* errorhandler;           // runs on library errors, 0: none
    void* (*allocate)(void* old, size_t size); // unused, 0
};

// Logon mode 4: the connection parameters come from the destination's
// section of the file RFC_INI (default "saprfc.ini").
enum { RFC_MODE_PARAMETER = 4 };

struct RFC_OPTIONS {
    const char* destination;
    int mode;
    void* connopt; // no connection options in mode 4
    const char* client;
    const char* user;
    const char* password;
    const char* language;
    int trace;
};

struct RFC_PARAMETER {
    const void* name;
    unsigned nlen;
    RFC_TYPEHANDLE type;
    unsigned leng;
    void* addr;
};

struct RFC_TABLE {
    const void* name;
    unsigned nlen;
    RFC_TYPEHANDLE type;
    unsigned leng; // line length, taken from the table when 0
    ITAB_H ithandle;
    int itmode;
};

struct RFC_TYPE_ELEMENT {
    const char* name;
    RFC_TYPEHANDLE type;
    unsigned length;
    unsigned decimals;
};

struct RFC_ERROR_INFO_EX {
    int group;
    char key[33];
    char message[513];
};

typedef RFC_RC RFC_FUNCTIONNAME(RFC_HANDLE handle);

void RfcEnvironment(RFC_ENV* env);
RFC_HANDLE RfcOpen(RFC_OPTIONS* options);
RFC_HANDLE RfcAccept(char** argv);
RFC_RC RfcInstallFunction(const char* name, RFC_FUNCTIONNAME* handler, const char* description);
RFC_RC RfcDispatch(RFC_HANDLE handle);
RFC_RC RfcInstallStructure(const char* name, RFC_TYPE_ELEMENT* elements, unsigned count,
                           RFC_TYPEHANDLE* type);
RFC_RC RfcCall(RFC_HANDLE handle, const char* function, RFC_PARAMETER* exporting,
               RFC_TABLE* tables);
RFC_RC RfcReceive(RFC_HANDLE handle, RFC_PARAMETER* importing, RFC_TABLE* tables, char** exception);
RFC_RC RfcGetData(RFC_HANDLE handle, RFC_PARAMETER* importing, RFC_TABLE* tables);
RFC_RC RfcSendData(RFC_HANDLE handle, RFC_PARAMETER* exporting, RFC_TABLE* tables);
RFC_RC RfcRaise(RFC_HANDLE handle, const char* exception);
RFC_RC RfcListen(RFC_HANDLE handle);
void RfcAbort(RFC_HANDLE handle, const char* text);
void RfcClose(RFC_HANDLE handle);
int RfcLastErrorEx(RFC_ERROR_INFO_EX* error);

ITAB_H ItCreate(const char* name, unsigned leng, unsigned occurs, unsigned memory);
void* ItAppLine(ITAB_H table);
unsigned ItFill(ITAB_H table);
void* ItGetLine(ITAB_H table, unsigned line);
int ItFree(ITAB_H table);
int ItDelete(ITAB_H table);
unsigned ItLeng(ITAB_H table);

} // extern "C"

// The length of an installed structure or elementary type (0: unknown).
unsigned rfc_type_length(RFC_TYPEHANDLE type);
