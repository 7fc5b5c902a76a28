// textclient's main menu and its two sub-menus, the checks that run before
// every choice (the login still known to alpha, the board, new documents)
// and the small one-row choice menus.
#pragma once

#include "datlib/screen/wi_menu.h"

namespace tc_mainmenu {

extern long BoardLastChange;
extern int LastNumBiffItems;
extern int BiffWindowIsSet;
extern int LastBiffWindowId;
extern int MessageClass;
extern char logoid[256];
extern char logostr[256];

// What the entries of the sub-menus open: set by the modules that provide
// them; an entry without one beeps.
using MenuAction = void (*)(MenuRecord** menu, int item);
extern MenuAction generaldata_actions[10];
extern MenuAction fax_actions[5];

void haupt_menue();
void stammdaten_menue(MenuRecord** parent);
void fax_menue(MenuRecord** parent);
void temporary_login_check();
void temporary_biff_check();
void display_board(int type, int relative);
int mymenu(int count, int preselect, int row, int column, const char* help_id);
int yes_no(int preselect, int row, int column, const char* help_id);
int no_yes(int preselect, int row, int column, const char* help_id);
// A log line "$key: user" of the client.
void log_user(int severity, const char* key);
// The screen drawn again when the terminal changed its size.
void redraw_if_resized();

} // namespace tc_mainmenu
