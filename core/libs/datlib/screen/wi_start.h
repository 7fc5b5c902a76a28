// What the window system hands to the library core: its start and end for
// StartProg2 and EndProg, the version header, the progress line of the
// conversions and compactions, and the lock dialogues of the record files.
#pragma once

// Puts the window system's operations into the library's start hooks
// (done once when the window system is linked in).
void wi_install_start_hooks();
// The lock dialogues while the window system runs: the question answers
// non-zero for "try again"; the notice shows the message for a second.
int wi_lock_question(const char* message);
void wi_lock_notice(const char* message);
