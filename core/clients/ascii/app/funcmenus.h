// The function menus of a document chosen in a list (received, pool, send
// job), with the information window beside them; they tell the list what
// became of the entry through its flags.
#pragma once

#include "doclists.h"

#include "datlib/screen/wi_menu.h"

namespace tc_funcmenus {

using tc_doclists::docitem;

void acc_edoc_functions(docitem* doc, int selection);
void acc_pdoc_functions(docitem* doc, int selection);
void acc_sdoc_functions(docitem* doc, int selection);
void CreateDisplayWindow(MenuRecord** menu, int* window);
void DisplayDocumentInfo(int window, docitem* doc);
// Line `line` (1..13) of the information: the record in the format of the
// text "<kind>_docinfo_<line>_fmt", empty without one.
char* display_doc_str(int line, docitem* doc, char* text);
void DestroyDisplayWindow(int window);

} // namespace tc_funcmenus
