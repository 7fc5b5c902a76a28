// The current phone directory of textclient with the cache of the user's
// rights on it, the phone-directory dialog (create, describe, give an
// owner, an owner group and rights, delete) and the phone-book picker.
#pragma once

#include "proto/omega.h"

namespace tc_phonedir {

// The rights: bit numbers of a permission byte and numbers of a query.
enum Right { READ_ENTRY, EXECUTE, ADD_ENTRY, MODIFY_ENTRY, DELETE_ENTRY, CHANGE_PERM };

// The current directory; empty stands for "common".
const char* get_phonedir();
const char* get_default_phonedir();
void set_phonedir(const char* name);
// Whether the user holds the right on the current directory: one query
// per right until the directory changes.
bool get_phonedir_perm(int right);
// The query the cache asks (the alpha check unless a test sets its own).
using PermQuery = bool (*)(const char* directory, int right);
void set_perm_query(PermQuery query);
// At login: the user's configured directory becomes the current one.
void GetPersonalPhonedir();

// A new phone book of the logged-in user; what a write stores of it.
void init_tebu(o_tebu* book);
void make_consistent(o_tebu* book);

// The dialog for the record's name (empty: it starts on the name field).
// 1 when a given name could neither be opened nor created, else 0; the
// record holds the phone book as edited, or a new one after a cancel or a
// deletion.
int phonedir_proc(o_tebu* book);
// The picker over alpha's phone books.
int phonedir_selection(o_tebu* out);

} // namespace tc_phonedir
