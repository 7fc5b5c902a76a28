// The user's own defaults under general data: the printer for print-outs
// and the priority of send jobs, both fields of the alpha user record.
#pragma once

#include "datlib/screen/wi_menu.h"

namespace tc_prefs {

// The priority toggle's item (2 poor .. 6 ultimate) for a stored value,
// and the value an item stands for.
int priority_item(int prio);
int priority_value(int item);

void printer_proc(MenuRecord** menu, int item);
void priority_proc(MenuRecord** menu, int item);

} // namespace tc_prefs
