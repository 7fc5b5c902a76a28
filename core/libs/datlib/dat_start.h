// Start and end of the data library.  A program starts the library once
// (StartProg2 or StartProg) and ends through EndProg, which the terminate
// signal runs too, so that files, path locks, printer, run log and window
// system are closed in order and the process ends with status 0.
#pragma once

#include "datlib/dat_env.h"

// The library's version text.
extern const char Sys_Version[];
// The library's empty string.
extern char NullStr[LIBSTR_SIZE];
// Database directory (ending with a separator) of a program started
// without the defaults file: when set before StartProg2, data paths 0 to 5
// point there instead of the working directory.
extern char DatDataDir[LIBSTR_SIZE];

// The window system and the list printer live above the library core;
// they put their start and end here when they are linked in.  A program
// that asks for windows or the printer without them runs without.
struct DatStartHooks {
    void (*start_windows)();              // window system start
    void (*show_header)(const char* txt); // header window with the version
    void (*remove_header)();
    void (*reload_attributes)(); // screen attributes after a defaults re-read
    void (*end_windows)();
    void (*start_printer)(); // list printer
    void (*close_printer)();
    // The one-line progress window of the compactions (row 24, column 1,
    // without frame).
    void (*progress_open)(int columns);
    void (*progress_show)(const char* text);
    void (*progress_close)();
};
extern DatStartHooks dat_start_hooks;

// Starts the library: environment switches, the library's texts, the
// defaults (DEFAULT.DAT or emulated), windows, run log, the descriptions
// FILE.DES of des_path (a directory text ending with a separator), the data
// paths in use, the printer and the terminate signal.
void StartProg2(const char* des_path, const char* program_name, int with_windows, int with_defaults,
                int with_printer, int with_errlog);
// The same with every switch on; the descriptions lie in path 0 and the
// program name is the defaults file's application name.
void StartProg();
// Ends the program in order with exit status 0.
[[noreturn]] void EndProg();
// The same with the exit status given (a program that gives up says so
// to its caller).
[[noreturn]] void EndProg(int status);
// Tears the library down and builds it again from DEFAULT.DAT.
void ResetProg();
