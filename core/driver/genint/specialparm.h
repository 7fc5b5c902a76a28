// The special-parameter string of a line: blank-separated name=value pairs
// with typed values, described by a driver's table.
#pragma once

#include <cstdint>

enum : int32_t {
    SP_BOOL = 0,  // int32_t target, stored as 0 or 1
    SP_BYTE = 1,  // uint8_t target
    SP_WORD = 2,  // uint16_t target
    SP_DWORD = 3, // uint32_t target
    SP_TEXT = 4,  // char* target: receives a newly allocated copy
};

// One row; the table ends with a row whose name is null.  A secret row
// (a PIN, a password) shows "****" in place of its value in the trace.
struct tagSPECIALPARMDESC {
    const char* name;
    int32_t type;
    void* target;
    int32_t secret;
};

// Parses the string into the table's targets (which hold their defaults
// before), traces every syntax fault ("SPECIALPAR: ...") and the resulting
// list.  Fails only when memory for a text runs out.  Numeric values: an
// optional mode letter b (binary), d (decimal), h (hexadecimal), o (octal),
// then digits; text values in double quotes, a backslash taking the next
// character literally.
uint32_t ParseSpecialParameters(const char* string, const tagSPECIALPARMDESC* table);
