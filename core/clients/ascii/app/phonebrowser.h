// The entry list of a phone book, loaded block by block from alpha around
// a start name: further blocks as the cursor runs past the loaded ones,
// everything before or after on Home, End and the export, and a search
// over a name range with its input mask.
#pragma once

#include "browser.h"

#include "proto/omega.h"

namespace tc_phonebr {

using asc_browser::Browser;

// "PHONEBOOKB" when it is a number above 30, else 30; kept for the loads.
long GetPhonedirBlockSize();
long PhonedirBlockSize();
Browser* common_create_phone_browser(const char* directory, const char* start, const char* title,
                                     const char* header, int placeholder);
// 1 when an entry was chosen (copied into out); 0 otherwise.
int common_sel_phone_browser(const char* directory, Browser* b, o_tebul* out, const char* header);
void common_delete_phone_browser(Browser* b);

// Loads until the loaded entries reach from `from` to `to`, with progress.
void ReloadPhoneBrowser(Browser* b, const char* directory, const char* from, const char* to);
void ReloadPhoneBrowserHome(Browser* b, const char* directory);
void ReloadPhoneBrowserEnd(Browser* b, const char* directory);
// 1 when nothing more came (that end of the phone book is reached).
int ReloadPhoneBrowserPrev(Browser* b, const char* directory);
int ReloadPhoneBrowserNext(Browser* b, const char* directory);
// 1 when a matching entry in the range was found and shown.
int SearchPhoneBrowser(Browser* b, const char* directory, int continuing);

// F4 (a new search) or F7 (on, only while one is active: else a beep) in
// a list; the key bar's F7 follows.  Answers whether a search is active.
bool SearchKey(Browser* b, const char* directory, int key, bool searching);

// Entry names as the list orders them: unsigned bytes, a prefix first.
int compare_names(const char* a, const char* b);
// The block size of a configured text.
long block_size_of(const char* value);

} // namespace tc_phonebr
