// The installation's environment file "etc/config" and the start of every
// program: SetStdEnv puts each NAME=value line of the file into the process
// environment, with "?" standing for the installation root FAXROOT, and
// puts the installation's bin directory at the front of PATH.  Beside it
// the list form of such files for the installer, the "?" expansion of
// paths below FAXROOT, and the process-start wrappers of the launchers.
#pragma once

#include <cstddef>

// Longest line of an environment file (without the line break), the most
// non-comment lines a file may hold, and the longest "?" expansion.
constexpr size_t ENV_LINE_MAX = 1023;
constexpr size_t ENV_LINES_MAX = 1024;
constexpr size_t ROOT_PATH_MAX = 263;

// Loads "<program dir>/../etc/config" for the running program (a program in
// the lambda, cmdline or etc directory of an installation reads the bin
// directory's view), sets PATH to "$FAXROOT/bin:" and the old PATH, and
// turns the backslashes of argv[0] into slashes.  Without a file: prints
// "config not found!!\n" and ends the process with exit code 1.
void SetStdEnv(int argc, char** argv);

// The program directory SetStdEnv reads the file from ("<dir>/../etc/config"
// is the file), for a program name as argv[0] gives it.  Exposed for the
// tests and the installer.
void StdEnvProgramDir(const char* program, char* dir, size_t size);

// The file's lines as a null-ended list of "NAME=value" strings in file
// order (comments left out, line breaks removed), or null when the file
// cannot be opened.  A line longer than ENV_LINE_MAX, and every line past
// ENV_LINES_MAX, is left out with a message on the error stream.
char** ReadEnvFile(const char* path);
// Sets FAXROOT from the list's "FAXROOT=" entry first (unexpanded), then
// puts every entry, "?" replaced by FAXROOT, into the environment in list
// order.
void SetEnvFile(char** list);
// Read, set, free: 1 when the file could be read, else 0.
int MergeEnvFile(const char* path);
void FreeEnvFile(char** list);
// Writes every entry and a line break (through a temporary file renamed
// over the old one); 1 on success, 0 when it cannot be written.
int WriteEnvFile(const char* path, char** list);
// The value of the first entry "name=...", or null.
char* __GetEnvFileValue(char** list, const char* name);
// Replaces the first entry "name=..." by "name=value" or appends it;
// answers the list, which may have moved (list may be null).
char** __SetEnvFileValue(char** list, const char* name, const char* value);

// The text with every "?" replaced by the current FAXROOT, in one buffer
// owned by the library (valid until the next call).  An expansion longer
// than ROOT_PATH_MAX is cut there.
const char* StrAddRoot(const char* text);
// Puts "name=value" into the environment; 0 (and "SetEnv" with the error
// text) when it could not.
int SetEnv(const char* name, const char* value);
// The process's current environment strings.
char** GetStdEnv();
// Turns every backslash into a slash, in place; returns path.
char* cleanpath(char* path);
// Looks for the file under its own name, then in each directory of the
// list held by the variable (separated by ":" or ";"); the first accessible
// path goes into result (at least 260 characters), else result is empty.
void searchonpath(const char* file, const char* variable, char* result);
// The text as one word of a shell command line (in single quotes), in a
// library-owned buffer (until the next call).
const char* ShellQuote(const char* text);

// Process start of the launchers, with an argument vector and without a
// shell, so every argument arrives as it stands.
// Runs the program and waits; when it ran, ends the caller with its exit
// code; otherwise returns.
void StdExecV(const char* path, const char* const argv[]);
// Runs the program and waits: its exit code, -1 when it cannot be run.
int StdSysV(const char* path, const char* const argv[]);
// Starts the program without waiting; 1 when started, else 0.
int StdSpawnV(const char* path, const char* const argv[]);
