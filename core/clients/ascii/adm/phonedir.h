// The phone-directory services of textadmin's sender picker: entries of
// one directory loaded block by block with a progress window, and the
// dialog that chooses a directory and a search expression.  textclient
// has services of the same names that work on its own lists; these are
// textadmin's.
#pragma once

#include "browser.h"

#include <string>

namespace adm_phonedir {

using asc_browser::Browser;

// The block size: at least 30.
void SetPhonedirBlockSize(long size);
long PhonedirBlockSize();
// One block before the first / after the last loaded entry; 1 when
// nothing was added (the directory's beginning or end is reached).
int ReloadPhoneBrowserPrev(Browser* b, const char* directory);
int ReloadPhoneBrowserNext(Browser* b, const char* directory);
// Everything before the first / after the last loaded entry.
void ReloadPhoneBrowserHome(Browser* b, const char* directory);
void ReloadPhoneBrowserEnd(Browser* b, const char* directory);
// Blocks loaded until the entries reach from `from` to `to`.
void ReloadPhoneBrowser(Browser* b, const char* directory, const char* from, const char* to);
// The directory dialog: 1 with the directory (11 bytes) and the search
// expression (11 bytes) set, 0 when it was left.
int switch_phonedir(char* directory, char* search);
// Whether the first non-blank character of name is a digit.
bool switch_phonedir_begin_with_a_number(const char* name);
// Keys compare byte-wise as unsigned characters.
bool key_before(const char* a, const char* b);

} // namespace adm_phonedir
