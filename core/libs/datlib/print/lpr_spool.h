// The print spool: one command per process started with a pipe to its
// standard input, which receives the printer bytes.  A printer text that
// begins with "#" names a queue of "lp -d", any other text is handed to
// "dr".  The command line is split into words here and the command started
// without a shell, so a printer text cannot run anything but the spool.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

extern FILE* drk;     // the spool pipe, or null
extern FILE* sav_drk; // the spool pipe saved while printing goes to the fax converter

// The argument vector of the spool command for a printer text.
std::vector<std::string> spool_command(const char* printer);
// Splits a command text at blanks and tabs into words.
std::vector<std::string> split_words(const char* text);

void PR_Open(const char* printer);
// Writes and flushes the bytes; *error 0, or 1 without a pipe or when the
// command does not take them.
void PR_Print(const char* bytes, int count, int* error);
void PR_Close();

// Turns the spool to the text-to-fax converter and back.
void reroutetofax_();
void undoreroutetofax_();
