// textclient's start: the login dialog and the login loop, and the end of
// a session that is cut off (Ctrl-C, hang-up, a lost terminal).
#pragma once

#include "proto/alpha.h"

#include <string>

namespace tc_login {

extern a_login_i UserValues;
extern int ein_pos;
extern int MayChangeUser;
extern int passcount;
extern int SpecialTerminalType;

struct Login {
    long id;
    long code;
};
Login protectedlogin();
// Repeats the dialog until logged in and done, or given up.  The program's
// exit status: 0, or 1 when the user would not end his login elsewhere,
// with `why` the line that says so.
int login_loop(std::string* why);
// Ends a session from a signal or a lost terminal: the login closed, a log
// line, the terminal restored, status 0.
[[noreturn]] void end_session();
// Watches SIGTERM, SIGINT and SIGHUP and the terminal's end (after
// StartProg2, whose signal watch it extends).
void watch_session_end();
// The terminal type from QUORIX_TERMINALTYPE.
int terminal_type(const char* value);

} // namespace tc_login
