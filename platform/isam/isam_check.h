// Check of an ISAM file that may have been left unclean: SQLite's own
// integrity check, the layout, every record's length and every index entry
// against the records.  With rebuild the indexes are built anew from the
// records.  Needs the file for itself (no other opener).
#pragma once

#include <cstdio>

// Exit codes of the check tool.
constexpr int ISCHECK_CLEAN = 0;   // clean, or repaired
constexpr int ISCHECK_DAMAGED = 1; // damage left that could not be repaired
constexpr int ISCHECK_FAILED = 2;  // not checked: missing, in use, not an ISAM file

// Checks the file "name" (without extension) and reports on out.
int ischeck(const char* name, bool rebuild, std::FILE* out);
