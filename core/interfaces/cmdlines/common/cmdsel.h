// The command dispatcher every command-line tool runs on: a sorted table of
// command names, chosen by the name the program was started under or by
// its first argument, and the usage and exit conventions of the commands.
#pragma once

#include <cstdint>

using utCmdHandler = void (*)(int argc, char** argv);

struct utCmdEntry {
    const char* name; // lower case, e.g. "a_mk_dok"
    utCmdHandler handler;
};

struct utCmdTable {
    const utCmdEntry* rows;
    int16_t count;
    int (*compare)(const char*, const char*); // null: strcmp
    utCmdHandler fallback;                    // answered for an unknown name
};

// Binary search (upper middle, 16-bit bounds) under the table's comparison:
// the row's handler, or the table's fallback.
utCmdHandler auswahl(const utCmdTable* table, const char* name);

// Chooses the command from argv[0] (lower-cased, backslashes turned, cut at
// ".exe") or, for a program named "?_ctl...", from the first argument, runs
// it and exits 0; an unknown command lists the table and exits 1.
[[noreturn]] void utSelectCmd(const utCmdTable* table, int argc, char** argv);

// The program name, the build line and "usage: <program> <synopsis>" on the
// standard error stream; exit 35.
[[noreturn]] void utSelectCmdUsage(const char* program, const char* synopsis);

// Version and build date of the tools.
const char* utBuildLine();

// getopt over the command's arguments, stopping at the first argument that
// is no option.  An unknown letter writes "<program>: unknown option, -x",
// a missing argument "<program>: argument missing for -x"; both, and the
// option -?, answer '?'.
int utGetopt(int argc, char** argv, const char* options);
