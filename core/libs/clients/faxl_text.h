// The text form of a line record: lambda writes it to theta/<line>/faxl.sys
// for the line programs, the omega client prints it when debugging.  The
// record's version stands on the first line, then every field follows with
// the separator after it (a line break in the files).
#pragma once

#include <cstdio>

#include "proto/omega.h"

void fprint_o_faxl_new(FILE* file, const o_faxl_new* rec, const char* separator);

// Reads the form back (one field per line) in the version it was written
// in; 0 when a field is missing or the version is neither 0 nor 1.
int frd_o_faxl_new(FILE* file, o_faxl_new* rec);

// Reads it into the version-1 form: a version-0 text leaves the CSI prefix
// empty.  1 on success, 0 on a short or malformed text.
int frd_o_faxl_new_v1(FILE* file, o_faxl_v1* rec);
