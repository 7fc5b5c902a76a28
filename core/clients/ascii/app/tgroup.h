// The phone-group dialog: a group's name and comment, and its members
// chosen from the entries of one or more phone books in two lists side
// by side.
#pragma once

#include "datlib/screen/wi_menu.h"
#include "proto/omega.h"

namespace tc_tgroup {

// Runs the dialog on the caller's group (empty: from the name field) and
// copies the group as it then stands back.
void tgroup_proc(o_tgroup* group);
// The general-data item: the dialog on an empty group.
void tgroup_action(MenuRecord** menu, int item);

} // namespace tc_tgroup
