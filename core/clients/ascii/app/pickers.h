// The record pickers of textclient: a browser over the users, lines,
// printers, groups or phone groups alpha lists, and the key loop that
// copies the chosen record into the caller's record.
#pragma once

#include "browser.h"

#include "proto/omega.h"

namespace tc_pickers {

using asc_browser::Browser;

Browser* common_create_user_browser(const char* title, const char* header, int placeholder);
Browser* common_create_scanner_browser(long selector, int free_lines, const char* title,
                                       const char* header);
Browser* common_create_printer_browser(const char* title, const char* header, int placeholder);
Browser* common_create_groups_browser(const char* title, const char* header, int placeholder);
Browser* common_create_tgroup_browser(const char* title, const char* header, int placeholder);

// 1 when a record was chosen (the placeholder row empties the record, see
// each), 0 when the user went back.
int common_sel_user_browser(Browser* b, o_user* out, const char* header);
int common_sel_scanner_browser(Browser* b, o_faxl* out, const char* header);
int common_sel_printer_browser(Browser* b, o_printer* out, const char* header);
int common_sel_groups_browser(Browser* b, o_group* out, const char* header);
// The placeholder row of the phone-group picker chooses nothing (0).
int common_sel_tgroup_browser(Browser* b, o_tgroup* out, const char* header);

void common_delete_user_browser(Browser* b);
void common_delete_scanner_browser(Browser* b);
void common_delete_printer_browser(Browser* b);
void common_delete_groups_browser(Browser* b);
void common_delete_tgroup_browser(Browser* b);

} // namespace tc_pickers
