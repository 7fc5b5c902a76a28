// Secrets from the console: the echo goes off before the question is shown,
// so that nothing typed for a password ever appears on the terminal.
#pragma once

#include <termios.h>

// The terminal on standard input without echo while the object lives;
// standard input that is no terminal stays as it is.  Input typed ahead is
// kept.
class QuietConsole {
  public:
    QuietConsole();
    // Echo on again, and the line end the terminal did not show.
    ~QuietConsole();
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;

  private:
    termios saved_{};
    bool quiet_ = false;
};
