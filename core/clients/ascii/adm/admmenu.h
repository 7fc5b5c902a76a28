// textadmin's main menu and its user, server and device submenus.
#pragma once

#include "datlib/screen/wi_menu.h"

namespace adm_menu {

// What the route and parameter entries and the line entry open: set by the
// modules that provide them; an entry without one beeps.
extern void (*RouteMask)();
extern void (*param_menue)(MenuRecord** parent);
extern void (*FaxlMask)();

void haupt_menue();
void user_menue(MenuRecord** parent);
void server_menue(MenuRecord** parent);
void device_menue(MenuRecord** parent);
// Fills Men with " ", the texts of keys and an empty entry, creates the
// menu beside the parent's and runs it; each choice calls open(choice).
void submenu(MenuRecord** parent, const char* title_key, const char* help_id,
             const char* const* keys, int count, void (*open)(MenuRecord** menu, int choice));

} // namespace adm_menu
