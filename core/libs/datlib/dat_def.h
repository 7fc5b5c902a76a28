// Program defaults file DEFAULT.DAT in the working directory: the data
// paths 0 to 5, the application name, a display selection, a date, printer
// margins, screen attributes and printer control sequences, as 30 value
// lines in three blocks of 10.  Lines starting with "R" are remarks; a value
// line's first 5 characters are its prefix and the value follows from
// column 6; a prefix starting with "H" marks a hex-coded value.  Programs
// started without the file get emulated defaults (every path the working
// directory).
#pragma once

constexpr int DEF_LINES = 30;
constexpr int DEF_VALUE_MAX = 250;

// The 30 values (line 1 is v_def[0]); the date text is v_date (dat_date.h).
extern char v_def[DEF_LINES][DEF_VALUE_MAX + 1];
extern char v_application[9];
extern int v_default_version;
extern int v_printer_firstline;
extern int v_printer_lastline;
extern int v_printer_firstcolumn;
extern int v_printer_lastcolumn;

// Reads DEFAULT.DAT; a missing or incomplete file is library error 60.
void initdefault();
// Reads the defaults from the file named (initdefault is this on
// "DEFAULT.DAT").
void initdefault_from(const char* file_name);
void EmulateDefault();
void exitdefault();
