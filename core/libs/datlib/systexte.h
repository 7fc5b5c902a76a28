// The library's own texts: one library string per system text (two of them
// single characters), named after its key without the leading "sys".  They
// hold their English defaults until init_sys_texte loads them from the
// text database of the current language.
#pragma once

#include "datlib/dat_env.h"

#define QX_SYSTXT(name, def) extern char name[LIBSTR_SIZE];
#define QX_SYSCHR(name, def) extern char name;
#include "datlib/systexte.def"
#undef QX_SYSTXT
#undef QX_SYSCHR

// One row of the system-text table.
struct SysTextRow {
    const char* key;          // "systxt_back", "syschr_yes", "syserr_17", ...
    const char* default_text; // null for the character rows
    char* text;               // null for the character rows
    char default_char;
    char* chr;
};
extern const SysTextRow sys_text_rows[];
extern const int sys_text_row_count;

// Fills every system text from "SYSDEF." + key, or its default.
void init_sys_texte();

// The text of library error code 1 to 69 (err_1 ... err_69); null otherwise.
const char* syserr_text(int code);
