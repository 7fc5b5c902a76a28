// Text database: every user-visible text is looked up by key in a gdbm
// database of the current language, read through the ndbm calls.  A
// database "textdb" is the pair textdb.pag / textdb.dir, found through its
// .pag file along the language search path.  Keys and values are stored
// with their terminating NUL byte.
#pragma once

#include "datlib/dat_env.h"

#include <cstdint>
// The gdbm header declares the ndbm calls without C linkage.
extern "C" {
#include <ndbm.h>
}

constexpr int TXT_SLOTS = 10;

// Open databases, shared by reference count; a handle is a slot index.
struct TextDbSlot {
    int32_t refcount;   // 0 = free
    char identity[252]; // language identifier followed by the database name
    DBM* dbm;
};
extern TextDbSlot db_cache[TXT_SLOTS];

// Application texts: slot and key prefix (application name and a dot).
extern int ResourceHandle;
extern char TextDbName[LIBSTR_SIZE];
// System texts: slot; their key prefix is always "SYSDEF.".
extern int SysResourceHandle;

int txt_open(const char* language_identifier, const char* name);
void txt_close(int handle);
// The stored text, valid until the next fetch from any text database;
// null for a handle that is not open or a key that is absent.
const char* txt_fetch(int handle, const char* key);

void read_sys_def(const char* name);
void get_sys_str(char* target, const char* key, const char* default_text);
void get_sys_char(char* target, const char* key, char default_char);

int InitApplicationDefaultDataBase();
void read_apl_def(const char* application);
char* get_apl_str(char* target, const char* key);
char* get_apl_str2(char* target, const char* key);

// Language search path.  Entries are separated by ";"; %L, %l, %t and %c
// stand for the identifier and its language, territory and codeset, %N for
// the file sought.
void SplitLanguageIdentifier(const char* identifier, char* language, char* territory,
                             char* codeset);
void BuildPath(char* target, const char* search_path, const char* identifier, int* position);
void FillPathWithFile(char* target, const char* entry, const char* file_name);
int LookUpDefaultFile(char* target, const char* file_name, const char* search_path,
                      const char* identifier);
int LookUpDefaultPathByFile(char* target, const char* file_name, const char* search_path,
                            const char* identifier);
void LookUpDefaultPath(char* target, const char* search_path, const char* identifier);
