// The plain-text lists of textclient: a document's journal, a text page
// and the message board, each a List of rows cut to the browser width.
#pragma once

#include "browser.h"

#include "proto/alpha.h"

#include <cstddef>

namespace tc_textbr {

using asc_browser::Browser;
using asc_list::List;

// The rows of each kind appended to a row list (asc_items::RowListCreate).
void LogRows(List* rows, const text_ll* lines, int width);
void TextRows(List* rows, const char* text, size_t length, int width);
void BoardRows(List* rows, const a_board_entry* entries, int width);

Browser* LogBrowserCreate(const text_ll* lines, int row, int column, int height, int width,
                          int relative, int noframe, const char* title, const char* header);
void LogBrowserAppend(const text_ll* lines, Browser* b);
Browser* TextBrowserCreate(const char* text, size_t length, int row, int column, int height,
                           int width, int relative, int noframe, const char* title,
                           const char* header);
Browser* BoardBrowserCreate(const a_board_entry* entries, int row, int column, int height,
                            int width, int relative, int noframe, const char* title,
                            const char* header);

Browser* common_create_log_browser(long faxid, int kind, const char* title, const char* header,
                                   long* position);
int common_sel_log_browser(long faxid, int kind, Browser* b, const char* header, long* position);
Browser* common_create_ascii_browser(long faxid, int kind, int variant, int page, const char* title,
                                     const char* header);
void common_delete_log_browser(Browser* b);
void common_delete_ascii_browser(Browser* b);

} // namespace tc_textbr
