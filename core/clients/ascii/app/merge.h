// Putting pool documents together: pages of any document merged into a
// pool document, page ranges deleted, documents duplicated, new empty pool
// documents.  Every step is one request to alpha; the docitem's page count
// follows what alpha holds.
#pragma once

#include "doclists.h"

#include "datlib/screen/wi_menu.h"

namespace tc_merge {

using tc_doclists::docitem;

int fax_merge(MenuRecord** menu, int item, docitem* target);
// The source preselections: received, pool, sent.
int edoc_proc(MenuRecord** menu, int item, docitem* target);
int pdoc_proc(MenuRecord** menu, int item, docitem* target);
int sdoc_proc(MenuRecord** menu, int item, docitem* target);
int merge_proc(int kind, int selection, docitem* target);
// 0 merged, 1 failed (the message has been shown; what the merge inserted
// is taken out again).
int merge_some_pages(docitem* source, docitem* target, int from_page, int num_pages,
                     int insert_at_page);
int delete_some_pages(MenuRecord** menu, int item, docitem* doc);
int delete_them_now(docitem* doc, int from_page, int to_page);
// 0 done, 1 failed.
int duplicate_document(MenuRecord** menu, int item, docitem* doc);
// 1 made: doc is the new document.
int create_document(MenuRecord** menu, int item, docitem* doc);

} // namespace tc_merge
