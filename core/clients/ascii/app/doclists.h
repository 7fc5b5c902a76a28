// The user's three document lists (send jobs, received documents, the
// pool): the selection menus of the fax menu, the list loaded from alpha
// block by block (newest first), its search from a document number, the
// export of the whole list, and the hand-over of the chosen document to
// its function menu.
#pragma once

#include "browser.h"

#include "datlib/screen/wi_menu.h"
#include "proto/alpha.h"

namespace tc_doclists {

using asc_browser::Browser;

// The document chosen in a list; faxid 0 after a bulk action.
struct docitem {
    long faxid;
    short seiten;
    int kind; // 0 send job, 1 received, 2 pool
    union {
        a_s_rec s;
        a_e_rec e;
        a_p_rec p;
    } record;
};

extern int doclist_blocksize;
extern int home_reached;
extern int rebuild_browser;
extern int update_browser;
extern int change_browser;
extern int del_browser;
extern char search_expr[251];
extern long search_start;

// The function menu of a kind (send, received, pool), set by the module
// that provides it; without one Enter on a document only beeps.
using FunctionMenu = void (*)(docitem* item, int selection);
extern FunctionMenu function_menus[3];
// The bulk actions on the marked documents (1 when one ran).
using MultipleMenu = int (*)(Browser* b, int kind);
extern MultipleMenu select_multiple;

void edoc_proc(MenuRecord** menu, int item);
void pdoc_proc(MenuRecord** menu, int item);
void sdoc_proc(MenuRecord** menu, int item);
void workdoc_proc(int kind, int selection);
void proc(int kind, int selection);

Browser* common_create_doc_browser(int selection, long start, int kind, const char* title,
                                   const char* header);
int common_sel_doc_browser(Browser* b, int selection, int kind, docitem* item, const char* title);
void common_delete_doc_browser(Browser* b);

// JOURNALBLK, at least 30, read once per run; the rule on its own.
int blocksize_of(const char* value);
void GetDocListBlocksize();
void UpdateDocBrowser(Browser* b, int kind, int selection);
void ReloadDocBrowser(Browser* b, int kind, int selection, long target);
int SearchDocBrowser(Browser* b, int kind, int selection, int cont);
int ChangeDocBrowserEntry(Browser* b, docitem* item);
int DelDocBrowserEntry(Browser* b, docitem* item);
long GetFaxId(void* item, int kind);

} // namespace tc_doclists
