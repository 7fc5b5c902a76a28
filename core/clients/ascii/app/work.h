// The small actions on one document of the function menus: print, comment,
// route to a user or group, mark as read, public or private, delete,
// cancel or restart a send job, and its journal.  Each works on the
// caller's docitem and updates it from alpha's answer.
#pragma once

#include "doclists.h"

#include "datlib/screen/wi_menu.h"

namespace tc_work {

using tc_doclists::docitem;

// Bit 30 of the record's status: the document is new.
int is_new_document(const docitem* item);
// The comment field of the record (all three kinds).
char* comment_of(docitem* item);

void print_a_doc(MenuRecord** menu, int item, docitem* doc);
// 1 when the comment was changed.
int change_comment(MenuRecord** menu, int item, docitem* doc);
// 1 when a recipient was chosen.
int route_fax(MenuRecord** menu, int item, docitem* doc);
// 1 when alpha took the mark away.
int unset_bif(docitem* doc);
int toggle_public_state(docitem* doc);
int delete_complete_document(docitem* doc);
int cancel_transmission(docitem* doc);
int restart_transmission(docitem* doc);
int show_log(docitem* doc);

} // namespace tc_work
