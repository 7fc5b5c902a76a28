// Error log and library errors.  Every error that the library cannot
// answer with a result code has a library error code; codes 100 to 999 are
// ISAM kit errors, 1000 to 9999 the system error number plus 1000.
#pragma once

#include <ctime>

// Run log "pstatus.tmp" in the working directory: which program ran when
// and how it ended.  It is on only from errlog_start to its end line.
void errlog_start(const char* program_name);
// The same with a given start time (the clock is read by errlog_start).
void errlog_start_at(const char* program_name, const struct tm& started);
void errlog_writestart();
void errlog_refresh();
void errlog_ende();
void errlog_log(int code);

// The fatal library error: logged, shown on the standard error stream,
// then the process aborts (no EndProg, no file closing).
[[noreturn]] void err__(int code);
// Logs a normal end, shows the error and returns to the caller.
void minor_err__(int code);
// The error display on the standard error stream.
void display_error(int code);
// The code's text (out: a library string of 256 bytes).
void translate_error(char* out, int code);
