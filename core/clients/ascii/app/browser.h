// The list browser of both text clients: one page of a List in a window,
// a cursor moved with the cursor and page keys, marks for multiple
// selection, a wildcard search, the export of the whole list to a text
// file, and every other key handed back to the caller.  BrowserDynSelect
// serves lists loaded in blocks: at the end of the loaded items it hands
// the key back so that the caller loads more.
#pragma once

#include "list.h"

#include "datlib/screen/wi_tast.h"

namespace asc_browser {

using asc_list::List;
using asc_list::Node;

struct Browser;
// Non-zero accepts the item on Enter.
using VerifyFn = int (*)(Browser* browser, void* item, void* user);
// Writes the item's display text (at most 255 characters) into the buffer
// of 256 and returns it.
using TextFn = char* (*)(char* buffer, void* item, void* user);

struct Browser {
    List* list;
    VerifyFn verify;
    void* verify_data;
    TextFn text;
    void* text_data;
    int window;
    int width;
    int height; // item rows of a page
    int row;    // cursor row within the page, from 1
    int shown;
    int more_below;
    int more_above;
    InputRecord keys; // the function-key set
    int placeholder;
    int multi;
    Node* selected_iter;
    int unique;
};

// Key codes handed back (the screen library's).
constexpr int BR_LEFT = 8, BR_RIGHT = 9, BR_UP = 10, BR_DOWN = 11, BR_ENTER = 13, BR_F1 = 14,
              BR_F2 = 15, BR_F3 = 16, BR_F4 = 17, BR_F5 = 18, BR_F6 = 19, BR_F7 = 20, BR_F8 = 21,
              BR_HOME = 24, BR_END = 25, BR_PGDN = 26, BR_PGUP = 27;

Browser* BrowserCreate(List* list, int placeholder, int row, int column, int height, int width,
                       int relative, int noframe, const char* title, const char* header,
                       VerifyFn verify, void* verify_data, TextFn text, void* text_data);
int BrowserSelect(Browser* b);
int BrowserDynSelect(Browser* b);
void* BrowserGetSelected(Browser* b);
int BrowserIsNoItem(Browser* b, void* item);
void BrowserGotoFirst(Browser* b);
void BrowserGotoLast(Browser* b);
void BrowserGotoPrev(Browser* b);
void BrowserGotoNext(Browser* b);
void BrowserGotoNextPage(Browser* b);
void BrowserGotoPrevPage(Browser* b);
int BrowserCheckNext(Browser* b);
List* BrowserExchangeList(Browser* b, List* list);
void BrowserAppendItem(Browser* b, void* item);
void BrowserDeleteItem(Browser* b, void* item);
void BrowserSetLabel(Browser* b, int position, const char* label, char enable);
void BrowserSetMulti(Browser* b);
int BrowserIsMulti(Browser* b);
void BrowserSetUnique(Browser* b, int flag);
void* BrowserFirstSelected(Browser* b);
void* BrowserNextSelected(Browser* b);
List* BrowserGetList(Browser* b);
void BrowserDisplay(Browser* b);
// The page drawn again as it stands (cursor row and item kept).
void BrowserRedraw(Browser* b);
void BrowserDelete(Browser* b);
int BrowserDefVerify(Browser* b, void* item, void* user);
int BrowserSearchForward(Browser* b);
int BrowserDisplaySearchResult(Browser* b);
void BrowserWriteToFile(Browser* b);
// The wrapping search after the cursor over the compiled expression.
int BrowserSearch(Browser* b);
char* FormatStr(char* buffer, Browser* b, void* item);
// Null on success, else the error text; the result is the expression the
// searches use.
const char* RE_comp_dos(const char* pattern);
// The regular expression RE_comp_dos compiles for a pattern.
void RE_convert_dos(const char* pattern, char* out, int size);
// Whether the compiled expression matches the text.
int RE_match(const char* text);
// The export's file: a relative name is taken from the directory the
// client was started in (CURR_DIR), not from its own.
void ExportPath(char* target, int size, const char* name);

} // namespace asc_browser
