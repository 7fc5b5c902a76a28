// Secrets from the console: the echo goes off before the question is shown,
// so that nothing typed for a password ever appears on the terminal.
#pragma once

#include <termios.h>

// The terminal on standard input without echo while the object lives;
// standard input that is no terminal stays as it is.  Keys typed before
// the echo went off were shown as they came: they are dropped, never taken
// for the secret.  The terminal gets its modes back when the object goes,
// also when the program ends by an interrupt, a hang-up, a quit or a
// termination signal meanwhile.  One at a time.
class QuietConsole {
  public:
    QuietConsole();
    // Echo on again, and the line end the terminal did not show.
    ~QuietConsole();
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;

  private:
    bool quiet_ = false;
};
