/*
 * Shows a list in a window, one row per node, and runs the key loops that move, mark, search and
 * export it. The cursor is held twice, as the list's current node and as a row of the page;
 * display_from brings the two into step, and most moves end there. The search compiles its
 * expression first and then tests row texts against it, with one expression shared by all
 * browsers. The macro must stand before the includes, since regex.h declares re_comp and re_exec
 * only when it is set.
 */
#define _REGEX_RE_COMP
#include "browser.h"

#include "util.h"

#include "datlib/textdb.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_win.h"

#include <regex.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace asc_browser {

using asc_util::apl;
using namespace asc_list;

namespace {

// The cast keeps bytes from 0x80 up from reaching tolower as negative values, for which it is
// undefined.
void lower(char* s) {
    for (; *s; ++s)
        *s = static_cast<char>(tolower(static_cast<unsigned char>(*s)));
}

// Rows show printable cells only: control characters of either half of
// the code table become blanks.
void printable(char* s) {
    for (; *s; ++s) {
        auto c = static_cast<unsigned char>(*s);
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) *s = ' ';
    }
}

Node* cur(Browser* b) {
    return b->list->current;
}

// The page's first node: (cursor row - 1) before the cursor.
Node* page_start(Browser* b) {
    // Needs row and current node to agree. With the cursor on row 4 it goes back three nodes, or
    // stops earlier at the head of the list; an empty list gives null.
    Node* n = cur(b);
    for (int i = 1; n != nullptr && i < b->row && n->prev != nullptr; ++i)
        n = n->prev;
    return n;
}

// Window row 1 holds the header, so page row 1 is printed on window row 2. The second digit of the
// attribute follows the cursor and the third the mark, so a marked row under the cursor gets
// "0110". The attribute is set back afterwards for whatever is printed next.
void print_row(Browser* b, int row, Node* n, bool cursor) {
    char text[256];
    FormatStr(text, b, n->item);
    const char* atr = cursor ? (n->mark ? "0110" : "0100") : (n->mark ? "0010" : "0000");
    Set_Atr(b->window, atr);
    PrintStr(b->window, row + 1, 1, text);
    Set_Atr(b->window, "0000");
}

// Draws the page that begins at `start`, then puts the current position
// under the cursor row (lowered when the page is shorter).
void display_from(Browser* b, Node* start) {
    std::string blank(static_cast<size_t>(b->width), ' ');
    Set_Atr(b->window, "0000");
    // All rows are blanked first, because a page shorter than the last one would leave old rows
    // standing below it.
    for (int r = 2; r <= b->height + 1; ++r)
        PrintStr(b->window, r, 1, blank.c_str());
    b->more_above = start != nullptr && start->prev != nullptr;
    int n = 0;
    Node* last = nullptr;
    for (Node* p = start; p != nullptr && n < b->height; p = p->next) {
        print_row(b, n + 1, p, false);
        last = p;
        ++n;
    }
    b->shown = n;
    b->more_below = last != nullptr && last->next != nullptr;
    // With 3 nodes on the page and the cursor on row 5, the row becomes 3. An empty page keeps row
    // 1, with a null current node.
    if (b->row > n) b->row = n > 0 ? n : 1;
    // The current node is always worked out anew from the page start and the row. Callers
    // therefore choose the page and the row, and whatever node was current before is overwritten.
    Node* c = start;
    for (int i = 1; c != nullptr && i < b->row; ++i)
        c = c->next;
    b->list->current = c;
    Trick_Refresh(b->window);
}

void redisplay(Browser* b) {
    display_from(b, page_start(b));
}

// Repaints just the cursor row, which also brings a changed mark to the screen.
void show_cursor(Browser* b, bool on) {
    if (cur(b) != nullptr) print_row(b, b->row, cur(b), on);
    Trick_Refresh(b->window);
}

bool matches(Browser* b, Node* n) {
    char text[256];
    // The placeholder has no text of its own to ask the callback for, so it is matched by the text
    // it shows. Items are matched by the callback's text, before it is cut to the width of the
    // window.
    if (n->item == NO_ITEM && b->placeholder)
        FormatStr(text, b, n->item);
    else
        b->text(text, n->item, b->text_data);
    // Only the row text is lowered here. The expression must have been lowered before it was
    // compiled, as search_dialog does, or its capitals match nothing.
    lower(text);
    return RE_match(text) != 0;
}

// The converted expression and whether it compiled. re_comp keeps a single compiled pattern for
// the whole process, so a new expression replaces the old one for every browser.
char re_buffer[1024];
bool re_ready = false;

// The framed one-row input window of the search and export dialogs.
int input_window(Browser* b) {
    int row, column, height, width, noframe;
    Get_Window_Paras(b->window, &row, &column, &height, &width, &noframe);
    int top = row + height - 4;
    if (top < 1) top = 1;
    // The window is three rows high and must end on the last screen row: with 24 rows it starts at
    // 22 at the latest and covers 22 to 24. The width is cut in the same way at the right edge.
    if (top + 3 > SCR_ROWS + 1) top = SCR_ROWS - 2;
    int w = b->width;
    if (column + 1 + w > SCR_COLS + 1) w = SCR_COLS - column;
    int id;
    Create_W(&id, top, column + 1, 3, w, 0);
    return id;
}

// One entry in the input window; false when it was left with F1.
bool ask(Browser* b, int id, const std::string& label, char* value) {
    Clear_W(id);
    Active_W(id);
    PrintStr(id, 1, 1, label.c_str());
    Trick_Refresh(id);
    InputRecord r;
    InitInputRecord(&r);
    r.window = id;
    r.row = 1;
    r.column = static_cast<int>(label.size()) + 3;
    // The field takes what the label leaves of the row: a width of 60 and a label of 10 characters
    // give 45, starting in column 13.
    r.length = b->width - static_cast<int>(label.size()) - 5;
    if (r.length < 1) r.length = 1;
    snprintf(r.value, sizeof r.value, "%s", value);
    SetTaste(&r, 1, '1', apl("fkey.input.labelString").c_str());
    SetTaste(&r, 2, '1', apl("fkey.back.labelString").c_str());
    snprintf(r.help_id, sizeof r.help_id, "nohelp");
    Accept(&r);
    if (r.ended != 1) return false;
    // Trailing blanks are cut off, so an entry of blanks alone counts as empty. `value` is written
    // only on confirmation and must have room for 251 bytes.
    size_t n = strlen(r.value);
    while (n > 0 && r.value[n - 1] == ' ')
        r.value[--n] = '\0';
    snprintf(value, 251, "%s", r.value);
    return true;
}

// Needed after a dialog too, since its input field sets key labels of its own.
void reset_keybar(Browser* b) {
    b->keys.page = 0;
    MkTastWind(Tasten_W, &b->keys);
}

// The one-field dialog of the search and the export: `step` runs for every
// entry confirmed with Enter and answers true when the dialog is done.
template <typename Step>
void input_dialog(Browser* b, const char* label_key, char* last, Step step) {
    if (cur(b) == nullptr) {
        DAT_Beep();
        return;
    }
    int id = input_window(b);
    std::string label = apl(label_key);
    // `last` goes in as the preset value and comes back as the new entry, so a step that answers
    // false offers the same text again for correction.
    while (ask(b, id, label, last))
        if (step()) break;
    Destroy_W(id);
    Active_W(b->window);
}

void search_dialog(Browser* b) {
    static char last[251] = "";
    input_dialog(b, "browser.searchkey.labelString", last, [b] {
        char expr[251];
        // A copy is lowered, so that the field keeps the entry as it was typed.
        snprintf(expr, sizeof expr, "%s", last);
        lower(expr);
        if (RE_comp_dos(expr) != nullptr) {
            Honor(apl("err.regex.invalid_expression.labelString").c_str());
            return false;
        }
        // The search moves only the current node and the row; the page has to be drawn from there.
        // display_from paints no cursor, hence show_cursor while the dialog stays open.
        if (BrowserSearch(b)) {
            display_from(b, cur(b));
            show_cursor(b, true);
        } else {
            Honor(apl("err.regex.not_found.labelString").c_str());
        }
        // Always false: each further Enter goes on to the next hit, and only F1 ends the dialog.
        return false;
    });
}

bool write_all(Browser* b, FILE* f) {
    Node* pos = nullptr;
    // The loop ends on the position and not on the item, so a null item would not cut the export
    // short.
    for (void* item = ListFirstByPosPointer(b->list, &pos); pos != nullptr;
         item = ListNextByPosPointer(b->list, &pos)) {
        if (item == NO_ITEM) continue; // the placeholder is no item of the list
        char text[256];
        b->text(text, item, b->text_data);
        if (fprintf(f, "%s\n", text) < 0) return false;
    }
    return true;
}

// Reads a key for the browser and hands back its code (and character).
int read_key(Browser* b, char* ch) {
    int k;
    Get_A_Key(ch, &k);
    // A key that TransLateFKEY takes for the key bar never reaches the loops: the bar is drawn
    // again and the next key is read.
    while (TransLateFKEY(&k, &b->keys)) {
        MkTastWind(Tasten_W, &b->keys);
        Get_A_Key(ch, &k);
    }
    return k;
}

// The cursor row shown while a key is awaited; the key's code.
int next_key(Browser* b, char* ch) {
    // The cursor is painted only while waiting. Once a key is in, its row is plain again, so the
    // moves need not wipe the old cursor.
    show_cursor(b, true);
    int k = read_key(b, ch);
    show_cursor(b, false);
    return k;
}

void start_loop(Browser* b) {
    Active_W(b->window);
    reset_keybar(b);
}

// Needs a current node. The row is not repainted here; the next show_cursor does it.
void toggle_mark(Browser* b) {
    if (cur(b)->mark)
        ListUnMarkPos(b->list);
    else
        ListMarkPos(b->list);
}

void up(Browser* b) {
    ListPrev(b->list);
    // Inside the page no row changes, so nothing is redrawn. On row 1 the page scrolls by one and
    // begins at the new current node.
    if (b->row > 1) {
        --b->row;
        Trick_Refresh(b->window);
        return;
    }
    display_from(b, cur(b));
}

void down(Browser* b) {
    ListNext(b->list);
    // On the last row the row number stays while the current node has moved on, so the page start
    // worked out from them is one node further and the page scrolls.
    if (b->row < b->height) ++b->row;
    redisplay(b);
}

// The page after the current one; false when there is none.
bool next_page(Browser* b) {
    Node* p = page_start(b);
    for (int i = 0; p != nullptr && i < b->height; ++i)
        p = p->next;
    if (p == nullptr) return false;
    b->row = 1;
    display_from(b, p);
    return true;
}

void prev_page(Browser* b) {
    Node* p = page_start(b);
    // Near the head the page moves by less than its height: from a page starting at node 5 it goes
    // back four nodes, to node 1.
    for (int i = 0; p != nullptr && p->prev != nullptr && i < b->height; ++i)
        p = p->prev;
    b->row = 1;
    display_from(b, p);
}

// Whether `count` nodes follow `n` (n itself not counted).
bool nodes_after(Node* n, int count) {
    for (int i = 0; i < count; ++i) {
        if (n == nullptr || n->next == nullptr) return false;
        n = n->next;
    }
    return true;
}

bool nodes_before(Node* n, int count) {
    for (int i = 0; i < count; ++i) {
        if (n == nullptr || n->prev == nullptr) return false;
        n = n->prev;
    }
    return true;
}

// BR_ENTER ends the loop; 0 keeps it running, for an empty list or an item the verify callback
// refuses. The placeholder is accepted without asking the callback.
int enter(Browser* b) {
    if (cur(b) == nullptr) return 0;
    if (BrowserIsNoItem(b, cur(b)->item)) return BR_ENTER;
    return b->verify(b, cur(b)->item, b->verify_data) ? BR_ENTER : 0;
}

// Keys that end the loop and are left to the caller. Other keys without a case of their own are
// ignored.
bool handed_back(int k) {
    return k == BR_LEFT || k == BR_RIGHT || k == BR_F1 || k == BR_F2 || k == BR_F3 ||
           (k >= BR_F6 && k <= BR_F8);
}

} // namespace

Browser* BrowserCreate(List* list, int placeholder, int row, int column, int height, int width,
                       int relative, int noframe, const char* title, const char* header,
                       VerifyFn verify, void* verify_data, TextFn text, void* text_data) {
    // The zeroed memory is what sets multi, unique, the marked-item position and the page flags to
    // their starting values.
    auto* b = static_cast<Browser*>(calloc(1, sizeof(Browser)));
    if (b == nullptr) OutMem();
    // The browser works on its own copy, so marks, the placeholder and the position do not touch
    // the caller's list.
    b->list = ListCopy(list);
    if (placeholder) ListPrepend(b->list, NO_ITEM);
    ListFirst(b->list);
    b->verify = verify;
    b->verify_data = verify_data;
    b->text = text;
    b->text_data = text_data;
    b->width = width;
    b->height = height;
    b->row = 1;
    b->placeholder = placeholder;
    InitInputRecord(&b->keys);
    // Nine modes and the closing zero. Slot 0 belongs to Enter, so the label of a function key
    // sits at its own number: search in slot 4 for F4, export in slot 5 for F5.
    memcpy(b->keys.modes, "110011000", 10);
    StrToTast(apl("fkey.select.labelString").c_str(), b->keys.labels[0]);
    StrToTast(apl("fkey.back.labelString").c_str(), b->keys.labels[1]);
    StrToTast(apl("fkey.search.labelString").c_str(), b->keys.labels[4]);
    StrToTast(apl("fkey.export.labelString").c_str(), b->keys.labels[5]);
    // One row more for the header and two for the frame: a height of 10 makes 11 rows without a
    // frame and 13 with one.
    int rows = noframe ? height + 1 : height + 3;
    int cols = noframe ? width : width + 2;
    if (relative)
        Rel_Create_W(&b->window, row, column, rows, cols, noframe);
    else
        Create_W(&b->window, row, column, rows, cols, noframe);
    if (!noframe && title != nullptr && title[0] != '\0') Title_W(b->window, title, "0110");
    std::string head = header != nullptr ? header : "";
    head.resize(static_cast<size_t>(width), ' ');
    Set_Atr(b->window, "1010");
    PrintStr(b->window, 1, 1, head.c_str());
    Set_Atr(b->window, "0000");
    Active_W(b->window);
    display_from(b, b->list->first);
    return b;
}

int BrowserSelect(Browser* b) {
    start_loop(b);
    for (;;) {
        char ch = 0;
        int k = next_key(b, &ch);
        switch (k) {
        case KeyChar:
            if (ch == ' ' && b->multi && cur(b) != nullptr) toggle_mark(b);
            break;
        case BR_UP:
            if (cur(b) == nullptr || cur(b)->prev == nullptr)
                DAT_Beep();
            else
                up(b);
            break;
        case BR_DOWN:
            if (cur(b) == nullptr || cur(b)->next == nullptr)
                DAT_Beep();
            else
                down(b);
            break;
        case BR_PGDN:
            if (!b->more_below)
                DAT_Beep();
            else
                next_page(b);
            break;
        case BR_PGUP:
            if (!b->more_above)
                DAT_Beep();
            else
                prev_page(b);
            break;
        case BR_HOME:
            BrowserGotoFirst(b);
            break;
        case BR_END:
            BrowserGotoLast(b);
            break;
        case BR_ENTER:
            if (enter(b) == BR_ENTER) return BR_ENTER;
            break;
        case BR_F4:
            search_dialog(b);
            reset_keybar(b);
            break;
        case BR_F5:
            BrowserWriteToFile(b);
            reset_keybar(b);
            break;
        default:
            if (handed_back(k)) return k;
        }
    }
}

// Unlike BrowserSelect it does not beep at the ends of the list but returns the key, leaving the
// caller to decide what follows. F4, F5, Home and End are returned as well.
int BrowserDynSelect(Browser* b) {
    start_loop(b);
    for (;;) {
        char ch = 0;
        int k = next_key(b, &ch);
        switch (k) {
        case KeyChar:
            if (ch == ' ' && b->multi && cur(b) != nullptr) {
                toggle_mark(b);
                show_cursor(b, false);
                if (cur(b)->next != nullptr) down(b);
            }
            break;
        case BR_UP:
            if (cur(b) == nullptr || cur(b)->prev == nullptr) return k;
            up(b);
            break;
        case BR_DOWN:
            if (cur(b) == nullptr || cur(b)->next == nullptr) return k;
            down(b);
            break;
        case BR_PGDN: {
            Node* last = page_start(b);
            for (int i = 1; last != nullptr && i < b->shown; ++i)
                last = last->next;
            // Pages only when a full page follows the last row shown. With a height of 10 and 7
            // nodes left, the key goes back to the caller and the display stays as it is.
            if (!b->more_below || !nodes_after(last, b->height)) return k;
            next_page(b);
            break;
        }
        case BR_PGUP:
            if (!b->more_above || !nodes_before(page_start(b), b->height)) return k;
            prev_page(b);
            break;
        case BR_HOME:
        case BR_END:
            return k;
        case BR_ENTER:
            if (enter(b) == BR_ENTER) return BR_ENTER;
            break;
        default:
            if (handed_back(k) || k == BR_F4 || k == BR_F5) return k;
        }
    }
}

// Can be NO_ITEM when the cursor is on the placeholder, so ask BrowserIsNoItem before using the
// result as an item.
void* BrowserGetSelected(Browser* b) {
    return ListPos(b->list);
}

int BrowserIsNoItem(Browser* b, void*) {
    return b->placeholder && ListPos(b->list) == NO_ITEM;
}

void BrowserGotoFirst(Browser* b) {
    b->row = 1;
    display_from(b, b->list->first);
}

void BrowserGotoLast(Browser* b) {
    Node* p = b->list->last;
    int n = 1;
    // Goes back from the last node until the page is full. With a height of 10, 25 nodes give a
    // page from node 16 and row 10; 3 nodes give node 1 and row 3.
    while (p != nullptr && p->prev != nullptr && n < b->height) {
        p = p->prev;
        ++n;
    }
    b->row = p != nullptr ? n : 1;
    display_from(b, p);
}

void BrowserGotoPrev(Browser* b) {
    if (cur(b) == nullptr || cur(b)->prev == nullptr) return;
    up(b);
}

void BrowserGotoNext(Browser* b) {
    if (cur(b) == nullptr || cur(b)->next == nullptr) return;
    down(b);
}

// The beep depends on the rows shown afterwards: a last page of 3 rows in a window of 10 beeps.
void BrowserGotoNextPage(Browser* b) {
    next_page(b);
    if (b->shown < b->height) DAT_Beep();
}

void BrowserGotoPrevPage(Browser* b) {
    prev_page(b);
    if (b->shown < b->height) DAT_Beep();
}

int BrowserCheckNext(Browser* b) {
    return cur(b) != nullptr && cur(b)->next != nullptr;
}

List* BrowserExchangeList(Browser* b, List* list) {
    // The old list is gone before the new one is copied, so `list` must not be the browser's own
    // from BrowserGetList.
    ListDelete(b->list);
    b->list = ListCopy(list);
    if (b->placeholder) ListPrepend(b->list, NO_ITEM);
    ListFirst(b->list);
    // It pointed to a node of the deleted list. The cursor row is kept as far as the new list
    // reaches: row 4 becomes row 2 when there are two nodes.
    b->selected_iter = nullptr;
    display_from(b, b->list->first);
    return b->list;
}

void BrowserAppendItem(Browser* b, void* item) {
    if (b->unique) {
        char fresh[256], have[256];
        b->text(fresh, item, b->text_data);
        for (Node* n = b->list->first; n != nullptr; n = n->next) {
            if (n->item == NO_ITEM) continue;
            if (strcmp(b->text(have, n->item, b->text_data), fresh) == 0) {
                // A duplicate is not added but handed to the list's delete function, if there is
                // one, so the caller must not use the item after the call.
                if (b->list->del != nullptr) b->list->del(b->list, item, b->list->del_data);
                return;
            }
        }
    }
    // Taken before the append, so that the same page stays in view and the cursor stays on its
    // row.
    Node* start = page_start(b);
    ListAppend(b->list, item);
    display_from(b, start != nullptr ? start : b->list->first);
}

void BrowserDeleteItem(Browser* b, void* item) {
    if (BrowserIsNoItem(b, item)) return;
    Node* start = page_start(b);
    // The page must not start at a node about to be deleted: the next one takes over, or the one
    // before it at the end of the list.
    if (start != nullptr && start->item == item) start = start->next ? start->next : start->prev;
    // Ends a walk over the marked items that stands on this node; BrowserNextSelected then answers
    // null.
    if (b->selected_iter != nullptr && b->selected_iter->item == item) b->selected_iter = nullptr;
    ListDeleteItem(b->list, item);
    display_from(b, start);
}

// Positions count from 1, and others are ignored. The bar itself is not drawn here; that happens
// when a select loop starts.
void BrowserSetLabel(Browser* b, int position, const char* label, char enable) {
    if (position < 1 || position > TAST_POSITIONS) return;
    StrToTast(label, b->keys.labels[position - 1]);
    b->keys.modes[position - 1] = enable;
    b->keys.page = 0;
}

void BrowserSetMulti(Browser* b) {
    b->multi = 1;
    BrowserSetLabel(b, 4, apl("fkey.select_multiple.labelString").c_str(), '1');
    BrowserSetLabel(b, 9, apl("fkey.space_to_mark.labelString").c_str(), '9');
}

int BrowserIsMulti(Browser* b) {
    return b->multi;
}

// Affects later appends only; duplicates already in the list stay.
void BrowserSetUnique(Browser* b, int flag) {
    b->unique = flag;
}

// Starts a walk over the marked items in list order, independent of the cursor. The position is
// kept in the browser, so only one walk can run at a time; null ends it.
void* BrowserFirstSelected(Browser* b) {
    b->selected_iter = b->list->first;
    while (b->selected_iter != nullptr && !b->selected_iter->mark)
        b->selected_iter = b->selected_iter->next;
    return b->selected_iter ? b->selected_iter->item : nullptr;
}

void* BrowserNextSelected(Browser* b) {
    if (b->selected_iter == nullptr) return nullptr;
    do
        b->selected_iter = b->selected_iter->next;
    while (b->selected_iter != nullptr && !b->selected_iter->mark);
    return b->selected_iter ? b->selected_iter->item : nullptr;
}

// The browser's own list and not a copy; BrowserExchangeList and BrowserDelete end its life.
List* BrowserGetList(Browser* b) {
    return b->list;
}

void BrowserRedraw(Browser* b) {
    display_from(b, page_start(b));
}

void BrowserDisplay(Browser* b) {
    Active_W(b->window);
    Trick_Refresh(b->window);
}

void BrowserDelete(Browser* b) {
    if (b == nullptr) return;
    Destroy_W(b->window);
    ListDelete(b->list);
    free(b);
}

int BrowserDefVerify(Browser*, void*, void*) {
    return 1;
}

// Starts behind the cursor, wraps at the end and tests the cursor's own node last: with 5 nodes
// and the cursor on 3 the order is 4, 5, 1, 2, 3. Nothing is drawn, and 0 also means that no valid
// expression is compiled.
int BrowserSearch(Browser* b) {
    Node* start = cur(b);
    if (start == nullptr || !re_ready) return 0;
    Node* n = start;
    do {
        n = n->next != nullptr ? n->next : b->list->first;
        if (matches(b, n)) {
            b->list->current = n;
            b->row = 1;
            return 1;
        }
    } while (n != start);
    return 0;
}

// Begins with the current node itself and does not wrap, so a repeated call finds the same hit
// unless the position is moved on first.
int BrowserSearchForward(Browser* b) {
    if (!re_ready) return 0;
    for (Node* n = cur(b); n != nullptr; n = n->next)
        if (matches(b, n)) {
            b->list->current = n;
            b->row = 1;
            return 1;
        }
    return 0;
}

int BrowserDisplaySearchResult(Browser* b) {
    b->row = 1;
    display_from(b, cur(b));
    show_cursor(b, true);
    // Tells whether the page from the hit downwards fills the window.
    return b->shown >= b->height;
}

void BrowserWriteToFile(Browser* b) {
    static char last[251] = "";
    input_dialog(b, "browser.exportfile.labelString", last, [b] {
        char path[1024];
        ExportPath(path, sizeof path, last);
        // An empty name opens nothing and counts as a failure. An existing file is overwritten.
        FILE* f = last[0] != '\0' ? fopen(path, "w") : nullptr;
        bool ok = f != nullptr && write_all(b, f);
        // fclose stands first so that the file is closed even after a failed write; its result
        // counts because buffered text may only fail to be written there. On failure the dialog
        // stays open.
        if (f != nullptr) ok = fclose(f) == 0 && ok;
        if (!ok) Honor(apl("browser.badfile.labelString").c_str());
        return ok;
    });
}

// A relative name is put under CURR_DIR: with /tmp there, list.txt becomes /tmp/list.txt. An
// absolute name, or an unset or empty CURR_DIR, leaves the name as it is.
void ExportPath(char* target, int size, const char* name) {
    const char* dir = getenv("CURR_DIR");
    if (name[0] != '/' && dir != nullptr && dir[0] != '\0')
        snprintf(target, static_cast<size_t>(size), "%s/%s", dir, name);
    else
        snprintf(target, static_cast<size_t>(size), "%s", name);
}

char* FormatStr(char* buffer, Browser* b, void* item) {
    std::string s;
    if (item == NO_ITEM && b->placeholder) {
        s = apl("no_item.labelString");
    } else {
        char text[256] = "";
        b->text(text, item, b->text_data);
        text[255] = '\0';
        s = text;
    }
    // Pads or cuts to the window width, so a printed row covers the one before it. The caller's
    // buffer must hold 256 bytes.
    s.resize(static_cast<size_t>(b->width), ' ');
    snprintf(buffer, 256, "%s", s.c_str());
    printable(buffer);
    return buffer;
}

// Turns wildcards into a regular expression: "*.tx?" becomes ".*\.tx.". Characters not listed pass
// unchanged, so ^ and $ still anchor; without them a hit may lie anywhere in the row.
void RE_convert_dos(const char* pattern, char* out, int size) {
    std::string r;
    for (const char* p = pattern; *p; ++p) {
        switch (*p) {
        case '*':
            r += ".*";
            break;
        case '?':
            r += '.';
            break;
        case '+':
        case '.':
        case '[':
        case ']':
            r += '\\';
            r += *p;
            break;
        case '\\':
            // The backslash is dropped and the next character goes in raw, so \* arrives as the
            // repeat operator. A backslash at the end is left out.
            if (p[1] != '\0') r += *++p;
            break;
        default:
            r += *p;
        }
    }
    snprintf(out, static_cast<size_t>(size), "%s", r.c_str());
}

// Null means success, otherwise the error text of re_comp. After a failure the searches find
// nothing until an expression compiles. The 250 characters a dialog can pass grow to 500 at most,
// which fits re_buffer.
const char* RE_comp_dos(const char* pattern) {
    RE_convert_dos(pattern, re_buffer, sizeof re_buffer);
    // An empty expression would reuse the last one: it matches everything.
    const char* error = re_comp(re_buffer[0] != '\0' ? re_buffer : ".*");
    re_ready = error == nullptr;
    return error;
}

int RE_match(const char* text) {
    return re_ready && re_exec(text) == 1;
}

} // namespace asc_browser
