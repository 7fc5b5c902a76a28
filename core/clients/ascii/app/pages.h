// The pages of a document on the terminal: the text-page viewer, the
// export of a fax page into a file, and the fax page viewers (in character
// cells, or as a picture on a graphics terminal).
#pragma once

#include "doclists.h"

#include "datlib/screen/wi_menu.h"
#include "datlib/screen/wi_tast.h"

#include <string>

namespace tc_pages {

using tc_doclists::docitem;

// Page flag bits of the page list.
constexpr int PAGE_FAX = 1, PAGE_FAX_FINE = 2, PAGE_TEXT = 16, PAGE_TELEX = 64;
inline bool is_fax_page(int flags) {
    return (flags & (PAGE_FAX | PAGE_FAX_FINE)) != 0;
}
inline bool is_text_page(int flags) {
    return (flags & (PAGE_TEXT | PAGE_TELEX)) != 0;
}
// The page list of the document.
a_get_inf_o* get_docinfo(docitem* doc, a_get_inf_o* target);
int flags_of(const a_get_inf_o* inf, int page);

int is_ascii_displayable(docitem* doc);
int display_ascii(docitem* doc);
int display_ascii_prev_page(int page, docitem* doc, const a_get_inf_o* inf);
int display_ascii_next_page(int page, docitem* doc, const a_get_inf_o* inf);

int export_file(MenuRecord** menu, int item, docitem* doc);

int display_bitmap(docitem* doc);
int display_gen_bitmap(docitem* doc, int kind);
int display_bitmap_prev_page(int page, docitem* doc, const a_get_inf_o* inf);
int display_bitmap_next_page(int page, docitem* doc, const a_get_inf_o* inf);

// An input field of the dialogs (keys by `modes`, help id).
InputRecord field(int win, int row, int column, int width, const char* modes, const char* help);

// Text at (row, column) of a framed window, cut to the window and to at
// most `room` characters.
void print_fit(int win, int row, int column, const std::string& text, int room = 80);

// The rotation of the viewers, kept for the run (0 to 3 quarters).
extern int rotation;

} // namespace tc_pages
