// The user's own defaults under general data: the printer for print-outs,
// the priority of send jobs and the company papers, all fields of the
// alpha user record.
#pragma once

#include "datlib/screen/wi_menu.h"
#include "proto/alpha.h"

#include <string>

namespace tc_prefs {

// The priority toggle's item (2 poor .. 6 ultimate) for a stored value,
// and the value an item stands for.
int priority_item(int prio);
int priority_value(int item);

// The row of a company-paper slot: label (10), number (5), a blank and
// the first 25 characters of the pool document's comment; a slot of 0, or
// one whose document alpha no longer has, shows the no-paper text.
std::string paper_row(const char* label, long faxid, const a_p_rec* doc, const char* no_paper);

void paper_proc(MenuRecord** menu, int item);
void printer_proc(MenuRecord** menu, int item);
void priority_proc(MenuRecord** menu, int item);

} // namespace tc_prefs
