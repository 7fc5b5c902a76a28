// The terminate signal.  Its handler does nothing but note the signal: it
// sets a flag and writes one byte to a pipe whose read end the serving
// loop watches, so that the loop wakes at once, sees the flag and ends the
// program in order (tables closed, files written) outside the handler.
#pragma once

// Installs the handler for SIGTERM (and SIGINT when asked).  A program
// calls it before its start-up work; a signal during that work is kept
// until the loop looks.
void term_signal_watch(bool with_interrupt = false);
// Whether the program watches for the signal (term_signal_watch ran).
bool term_signal_watched();
// Whether a terminate signal has arrived.
bool term_signal_pending();
// The read end of the wake-up pipe (non-blocking), -1 before
// term_signal_watch; readable once a signal has arrived.
int term_signal_fd();
