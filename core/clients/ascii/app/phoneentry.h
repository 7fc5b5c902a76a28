// The dialog of one phone-book entry: shown, created, changed or deleted
// in the current phone directory, read-only where the rights say so.
#pragma once

#include "datlib/screen/wi_menu.h"
#include "proto/omega.h"

namespace tc_phoneentry {

// Runs the dialog on the caller's entry (its key set: that entry; empty:
// from the phone-book field).  1 when the entry was saved, left unchanged
// with the save key, or deleted; 0 otherwise, and the key is then emptied.
int phone_proc(o_tebul* entry);
int common_phone_proc(int window, o_tebul* entry);
// The general-data item: the dialog on an empty entry.
void phonebook_action(MenuRecord** menu, int item);

} // namespace tc_phoneentry
