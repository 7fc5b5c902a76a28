// What happens with the user's documents without him: the notification
// actions (bits of the alpha user record) and the deputy (the user's
// directory record on omega, through alpha).
#pragma once

#include "datlib/screen/wi_menu.h"

namespace tc_actions {

// The action bit of a toggle item (4..6, 10..12, 16..18, 22..24), 0 for
// the others.
long action_bit(int item);
// The actions value saved from the marks (states[i] for item i + 1): the
// bits above 0xFFF of old kept, print bits only with a printer;
// *print_refused tells that a print item was marked without one.
long actions_from_marks(long old, const int32_t* states, bool has_printer, bool* print_refused);

void actions_proc(MenuRecord** menu, int item);
void alias_proc(MenuRecord** menu, int item);

} // namespace tc_actions
