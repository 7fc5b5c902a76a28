// The lists textclient fills from alpha: for each kind one function that
// asks alpha for the records and opens a browser over them, and for the
// block-loaded document lists the functions that load further blocks.
#pragma once

#include "browser.h"

namespace tc_reclist {

using asc_browser::Browser;

// kind: 0 send jobs, 1 received documents, 2 private documents.
Browser* Cr_A_EDoc_Br(long start, long block, int selection, int row, int column, int height,
                      int width, int relative, int noframe, const char* title, const char* header);
Browser* Cr_A_PDoc_Br(long start, long block, int selection, int row, int column, int height,
                      int width, int relative, int noframe, const char* title, const char* header);
Browser* Cr_A_SDoc_Br(long start, long block, int selection, int row, int column, int height,
                      int width, int relative, int noframe, const char* title, const char* header);
int Change_A_EDoc_Br(Browser* b, long count, int selection);
int Change_A_PDoc_Br(Browser* b, long count, int selection);
int Change_A_SDoc_Br(Browser* b, long count, int selection);
int Update_A_XDoc_Br(Browser* b, int kind, int selection, long block);

// The pickers: every record at once; `placeholder` puts a row for "no item"
// first.
Browser* Cr_A_User1_Br(int row, int column, int height, int width, int relative, int noframe,
                       const char* title, const char* header, int placeholder);
Browser* Cr_A_Groups_Br(int row, int column, int height, int width, int relative, int noframe,
                        const char* title, const char* header, int placeholder);
Browser* Cr_A_Printer_Br(int row, int column, int height, int width, int relative, int noframe,
                         const char* title, const char* header, int placeholder);
Browser* Cr_A_Tebu_Br(int row, int column, int height, int width, int relative, int noframe,
                      const char* title, const char* header, int placeholder);
Browser* Cr_A_TGroup_Br(int row, int column, int height, int width, int relative, int noframe,
                        const char* title, const char* header, int placeholder);
Browser* Cr_A_TGroupl_Br(const char* group_id, int row, int column, int height, int width,
                         int relative, int noframe, const char* title, const char* header,
                         int placeholder);
Browser* Cr_A_Faxl_Br(long selector, int row, int column, int height, int width, int relative,
                      int noframe, const char* title, const char* header, int placeholder);
Browser* Cr_A_Scanl_Br(long selector, int row, int column, int height, int width, int relative,
                       int noframe, const char* title, const char* header, int placeholder);
// Phone-book entries of a directory in blocks of `count` from `start`
// (negative: backwards).
Browser* Cr_A_Tebul_Br(const char* directory, const char* start, long count, int row, int column,
                       int height, int width, int relative, int noframe, const char* title,
                       const char* header, int placeholder);
Browser* Cr_A_TgroupTebul_Br(const char* directory, const char* start, long count, int row,
                             int column, int height, int width, int relative, int noframe,
                             const char* title, const char* header, int placeholder);
int Change_A_Tebul_Br(Browser* b, const char* directory, const char* start, long count, int extend);

Browser* Cr_A_Log_Br(long faxid, int kind, int row, int column, int height, int width, int relative,
                     int noframe, const char* title, const char* header, long* position);
void Up_A_Log_Br(long faxid, int kind, long* position, Browser* b);
Browser* Cr_A_Ascii_Br(long faxid, int kind, int variant, int page, int row, int column, int height,
                       int width, int relative, int noframe, const char* title, const char* header);
Browser* Cr_A_Board_Br(int type, int row, int column, int height, int width, int relative,
                       int noframe, const char* title, const char* header);

} // namespace tc_reclist
