// Names of the network types 0 to 6.
#pragma once

// The number of a description name ("FAX", "TELEX", ...); 0 for a name not
// in the table.
int utNtGetNtFromDesc(const char* name);
// The symbolic name ("ntFax" ...); "ntRunTimeErrorMinLimit" below 0 and
// "ntRunTimeErrorMaxLimit" above 6.
const char* utNtDesc(int number);
// The short name for 1 to 6 ("FAX", "FAXUSER" ...), "UNDEF" otherwise.
const char* utNtGetNtStr(int number);
