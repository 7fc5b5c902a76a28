// The transmission dialog: one recipient (a number or an entry of the
// current phone directory) or a phone group, the send parameters, and one
// send request per recipient handed to alpha.
#pragma once

#include "doclists.h"

#include "datlib/screen/wi_menu.h"

namespace tc_transmit {

// group 0: one recipient, 1: a phone group.  1 when a single-recipient
// send was handed over fully or in part, 0 otherwise.
int transmit_a_document(MenuRecord** menu, tc_doclists::docitem* doc, int group);
// A number holds only digits, blanks and "+-()/*#"; a name only the
// characters of ids.  The text as typed, leading blanks dropped.
bool legal_recipient(const char* text);
// The first non-blank character is a digit (an empty text is no number).
bool begin_with_a_number(const char* text);
// The initial priority choice (1 to 5) for a user's default priority.
int priority_choice(int prio);

} // namespace tc_transmit
