// The bulk actions on the documents marked in a document list: clear the
// new mark, delete, print, and for send jobs cancel and restart.
#pragma once

#include "browser.h"

#include "proto/alpha.h"

#include <string>

namespace tc_multiple {

using asc_browser::Browser;

// 1 when an action ran, 0 when nothing was marked or the menu was left.
int select_multiple(Browser* b, int kind);
// Each answers the number of documents alpha refused; the rest are
// processed all the same.
int unset_bif_multiple(Browser* b, int kind);
int delete_multiple(Browser* b, int kind);
int print_multiple(Browser* b, int kind);
int cancel_multiple(Browser* b);
int restart_multiple(Browser* b);
// The printer picker for a print request: 1 when a printer was chosen.
int sel_printer(a_print_dok_i* request);
// The one message after an action: "%d" of the text stands for the count.
std::string refused_text(const std::string& text, int refused);

} // namespace tc_multiple
