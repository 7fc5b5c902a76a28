/*
 * Builds menus and toggle lists and runs their key loops. Both kinds share templates that place,
 * draw and move items, and is_toggle adds the mark columns where a list needs them. A create call
 * copies the caller's texts into a record on the heap; gen_menu or gen_toggle then reads keys
 * until an offered one ends the input, and a kill call frees the record. Items count from 1 in the
 * interface and in current, but the arrays start at 0, hence the many "- 1". The ending key goes
 * back in the InputRecord's ended field: 1 for Return, 2 for F1.
 */
#include "datlib/screen/wi_menu.h"

#include "datlib/dat_err.h"
#include "datlib/systexte.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_win.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

ItemText Men[MENU_ITEMS];
ToggleBuffer Tog;

namespace {

template <class R> constexpr bool is_toggle = std::is_same_v<R, ToggleRecord>;

// The first empty text ends the list, so an empty text can't stand between items. A full table of
// 41 needs no end mark.
int count_items(const ItemText* items) {
    int n = 0;
    while (n < MENU_ITEMS && items[n][0] != '\0')
        ++n;
    return n;
}

// Items run down a column before the next one starts. With 4 rows and a width of 10, item 6 is at
// row 5 % 4 + 1 = 2 and column 5 / 4 * 11 + 2 = 13; the extra 1 is the gap between columns.
template <class R> void item_place(const R* m, int i, int* row, int* column) {
    *row = (i - 1) % m->rows + 1;
    *column = (i - 1) / m->rows * (m->width + 1) + 2;
}

// The first character that isn't a blank, or zero for a blank text, which look and draw_item then
// treat as having no hot key.
char hot_key(const char* text) {
    for (const char* p = text; *p; ++p)
        if (*p != ' ') return *p;
    return '\0';
}

std::string padded(const char* text, int width) {
    std::string s(text);
    if (static_cast<int>(s.size()) > width) s.resize(static_cast<size_t>(std::max(width, 0)));
    if (static_cast<int>(s.size()) < width) s.append(static_cast<size_t>(width) - s.size(), ' ');
    return s;
}

// Draws into the window without refreshing it; callers finish with show_window. The text is padded
// to the full item width so that the highlight covers the field and remains of a longer text are
// overwritten.
template <class R> void draw_item(R* m, int i, bool highlighted) {
    int row, column;
    item_place(m, i, &row, &column);
    int id = m->window;
    int text_column = column, text_width = m->width;
    if constexpr (is_toggle<R>) {
        // A marked item that can't be selected shows no star, although its state stays set.
        bool marked = m->state[i - 1] && m->selectable[i - 1];
        Set_Atr(id, marked && !highlighted ? "0010" : "0000");
        PrintChar_Hidden(id, row, column, marked ? '*' : ' ');
        Set_Atr(id, "0000");
        PrintChar_Hidden(id, row, column + 1, ' ');
        text_column = column + 2;
        text_width = m->width - 2;
    }
    const char* text = m->text[i - 1];
    if (highlighted) {
        Set_Atr(id, "0110");
        PrintStr_Hidden(id, row, text_column, padded(text, text_width).c_str());
    } else {
        Set_Atr(id, "0000");
        PrintStr_Hidden(id, row, text_column, padded(text, text_width).c_str());
        char hk = hot_key(text);
        if (m->selectable[i - 1] && hk != '\0') {
            int at = static_cast<int>(strchr(text, hk) - text);
            Set_Atr(id, "0010");
            PrintChar_Hidden(id, row, text_column + at, hk);
        }
    }
    Set_Atr(id, "0000");
}

template <class R> void show_window(R* m) {
    Trick_Refresh(m->window);
}

template <class R> void draw_all(R* m) {
    for (int i = 1; i <= m->count; ++i)
        draw_item(m, i, i == m->current);
}

// Moves the current item forward (with wrap) to a selectable one.
template <class R> bool forward_to_selectable(R* m) {
    for (int step = 0; step < m->count; ++step) {
        if (m->selectable[m->current - 1]) return true;
        m->current = m->current % m->count + 1;
    }
    return false;
}

// Redraws just the item left and the item entered, so the rest of the window must already be
// drawn.
template <class R> void move_to(R* m, int item) {
    if (item == m->current || item < 1 || item > m->count) return;
    draw_item(m, m->current, false);
    m->current = item;
    draw_item(m, m->current, true);
    show_window(m);
    go_xy(66, 22);
}

// Searches from the item after the current one and wraps, ignoring case, so repeating a letter
// walks through the items that share it. With Open, Options and Quit and item 1 current, "o" goes
// to 2 and a second "o" back to 1. It only moves the highlight and doesn't end the menu.
template <class R> void look(R* m, char typed) {
    int c = m->current;
    char want = static_cast<char>(tolower(static_cast<unsigned char>(typed)));
    for (int step = 0; step < 2 * m->count; ++step) {
        c = c % m->count + 1;
        char hk = static_cast<char>(tolower(static_cast<unsigned char>(hot_key(m->text[c - 1]))));
        if (hk != '\0' && hk == want && m->selectable[c - 1]) {
            if (c != m->current) move_to(m, c);
            return;
        }
    }
}

// Goes through the items by number, so it passes from the top of one column to the foot of the
// column before. The count of steps bounds the search when nothing is selectable.
template <class R> int step_up(const R* m) {
    int c = m->current;
    for (int step = 0; step < m->count; ++step) {
        c = c > 1 ? c - 1 : m->count;
        if (m->selectable[c - 1]) return c;
    }
    return m->current;
}

template <class R> int step_down(const R* m) {
    int c = m->current;
    for (int step = 0; step < m->count; ++step) {
        c = c < m->count ? c + 1 : 1;
        if (m->selectable[c - 1]) return c;
    }
    return m->current;
}

// Stays in the same row, skipping items that can't be selected, and wraps to the last column.
template <class R> int step_left(const R* m) {
    int rows = m->rows, cur = m->current, c = cur - rows;
    while (c >= 1 && !m->selectable[c - 1])
        c -= rows;
    if (c < 1) {
        // With 10 items in 4 rows, going left from item 4 gives 8 + 1 + 3 = 12. The last column
        // has no fourth row, so one column is taken off and item 8 is the target.
        c = (m->count - 1) / rows * rows + 1 + (cur - 1) % rows;
        if (c > m->count) c -= rows;
    }
    return c >= 1 && m->selectable[c - 1] ? c : cur;
}

template <class R> int step_right(const R* m) {
    int rows = m->rows, cur = m->current, c = cur + rows;
    while (c <= m->count && !m->selectable[c - 1])
        c += rows;
    // Wraps to the first column of the same row: with 4 rows and 10 items, item 8 leads to 12,
    // which is past the end, and so to 7 % 4 + 1 = 4. If that item isn't selectable the highlight
    // stays.
    if (c > m->count) c = (cur - 1) % rows + 1;
    return m->selectable[c - 1] ? c : cur;
}

// The moves and help that menus and toggle lists share; false for other keys.
template <class R> bool common_key(R* m, int k) {
    switch (k) {
    case KeyHelp:
    case KeyF9:
        help(m->help_id);
        draw_item(m, m->current, true);
        show_window(m);
        return true;
    case KeyUp:
        move_to(m, step_up(m));
        return true;
    case KeyDown:
        move_to(m, step_down(m));
        return true;
    case KeyLeft:
        move_to(m, step_left(m));
        return true;
    case KeyRight:
        move_to(m, step_right(m));
        return true;
    default:
        return false;
    }
}

// A live record holds its own address in self, which tells it from a pointer to something else.
// Item 0 stands for "no item" and passes.
template <class R> void check(R** p, int item) {
    if (p == nullptr || *p == nullptr || (*p)->self != *p) err__(47);
    if (item != 0 && (item < 1 || item > (*p)->count)) err__(48);
}

// extra_width is the room an item needs besides its text: 0 for menus, 2 for toggle lists. The
// caller owns the record and gives it back through kill.
template <class R>
R* create(int row, int column, int rows, int relative, const char* title,
          const char* title_attribute, const ItemText* items, const char* help_id,
          int extra_width) {
    // The zero fill matters: text pointers past count stay null, so kill can free the whole array.
    auto* m = static_cast<R*>(calloc(1, sizeof(R)));
    if (m == nullptr) {
        fputs("out of memory\n", stderr);
        exit(1);
    }
    m->self = m;
    m->count = count_items(items);
    int width = 0;
    for (int i = 0; i < m->count; ++i)
        width = std::max(width, static_cast<int>(strlen(items[i])) + extra_width);
    width = std::max(width, static_cast<int>(strlen(title)));
    m->width = width;
    // At least one row, since the placing of items divides by rows.
    m->rows = std::max(rows, 1);
    int columns = (m->count + m->rows - 1) / m->rows;
    // With 10 items, 4 rows and a width of 10 there are 3 columns, giving 2 * 11 + 10 + 4 = 36. An
    // empty list has 0 columns and gets the width of one column instead.
    int wwidth = m->count == 0 ? width + 4 : (columns - 1) * (width + 1) + width + 4;
    int id;
    if (relative)
        Rel_Create_W(&id, row, column, m->rows + 2, wwidth, 0);
    else
        Center_Create_W(&id, row, column, m->rows + 2, wwidth, 0);
    m->window = id;
    if (title[0] != '\0') Title_W(id, title, title_attribute);
    for (int i = 0; i < m->count; ++i) {
        // Full ItemText size whatever the text's length, because redefine later writes up to 251
        // bytes into the same buffer.
        m->text[i] = static_cast<char*>(calloc(1, 251));
        if (m->text[i] == nullptr) {
            fputs("out of memory\n", stderr);
            exit(1);
        }
        snprintf(m->text[i], 251, "%s", items[i]);
        m->selectable[i] = 1;
    }
    snprintf(m->help_id, sizeof m->help_id, "%.7s", help_id);
    m->current = 1;
    return m;
}

// The caller's pointer is set to null at the end, so a later call that goes through check with it
// is refused with error 47.
template <class R> void kill(R** p) {
    check(p, 0);
    R* m = *p;
    Destroy_W(m->window);
    for (auto* t : m->text)
        free(t);
    m->self = nullptr;
    free(m);
    *p = nullptr;
}

// The width was fixed at creation and the window doesn't grow, so a longer text is cut. Toggle
// lists lose two more columns to the star and its blank.
template <class R> void redefine(R** p, int item, const char* text) {
    check(p, item);
    R* m = *p;
    int width = m->width - (is_toggle<R> ? 2 : 0);
    snprintf(m->text[item - 1], 251, "%s", padded(text, width).c_str());
    draw_item(m, item, item == m->current);
    show_window(m);
}

// Item 0 leaves the position as it is. There is no refresh here; the key loops draw the items
// again when they start.
template <class R> void select_pos(R** p, int item) {
    check(p, item);
    R* m = *p;
    if (item == 0) return;
    draw_item(m, m->current, false);
    m->current = item;
    draw_item(m, item, true);
}

// Accepts positions up to the table size, not just up to count, and ignores others. The change
// isn't drawn until the item is next drawn.
template <class R> void set_selectable(R** p, int item, int selectable) {
    if (item < 1 || item > MENU_ITEMS) return;
    (*p)->selectable[item - 1] = selectable;
}

template <class R> void get_paras(R** p, int* row, int* column, int* height, int* width) {
    check(p, 0);
    int nf;
    Get_Window_Paras((*p)->window, row, column, height, width, &nf);
}

template <class R> void set_paras(R** p, int top, int left, int height, int width) {
    check(p, 0);
    Adjust_W((*p)->window, top, left, height, width);
}

// Touches only the positions for Return and F1, so further keys that the caller has put in the
// record stay on offer.
void set_menu_keys(InputRecord* r, const char* back_label) {
    r->modes[0] = '1';
    r->modes[1] = '1';
    StrToTast(txt_input, r->labels[0]);
    StrToTast(back_label, r->labels[1]);
}

// Returns the current item for any offered ending key, F1 included; the caller tells them apart by
// r->ended. An empty menu, or one with nothing selectable, is reported as error 46.
int gen_menu(MenuRecord** p, InputRecord* r) {
    check(p, 0);
    MenuRecord* m = *p;
    snprintf(r->help_id, sizeof r->help_id, "%s", m->help_id);
    int header = 0;
    DisplayDebugInfo(&header, r);
    r->page = 0;
    UpdScr__ = 0;
    MkTastWind(Tasten_W, r);
    if (m->count == 0 || !forward_to_selectable(m)) err__(46);
    draw_all(m);
    UpdScr__ = 1;
    Active_W(m->window);
    show_window(m);
    go_xy(66, 22);
    int result = 0;
    for (;;) {
        char ch;
        int k;
        Get_A_Key(&ch, &k);
        // The translation used the key up and may have changed the record's view of the keys, so
        // the key bar is built again and the key goes no further.
        if (TransLateFKEY(&k, r)) {
            MkTastWind(Tasten_W, r);
            continue;
        }
        bool taken = k == KeyChar || k == KeyHelp || (k >= KeyLeft && k <= KeyDown) ||
                     (k >= KeyReturn && k <= KeyF8) || k == KeyF9;
        if (!taken) continue;
        // Overwritten by every accepted key, moves and letters too; only the value left by the
        // ending key matters to callers.
        r->ended = k - 12;
        if (k == KeyChar) {
            look(m, ch);
        } else if (!common_key(m, k) && r->modes[k - 13] == '1') {
            result = m->current;
            break;
        }
    }
    wi_debug_end(&header, r);
    return result;
}

// Unlike a menu, a toggle list may be empty: it then shows an empty window and returns 0.
int gen_toggle(ToggleRecord** p, InputRecord* r, int marking_key) {
    check(p, 0);
    ToggleRecord* t = *p;
    t->marking_key = marking_key;
    int header = 0;
    DisplayDebugInfo(&header, r);
    r->page = 0;
    // This position only shows the hint about the space key. As its mode isn't '1', it can't end
    // the list.
    r->modes[8] = '9';
    StrToTast(txt_mark_by_space, r->labels[8]);
    snprintf(r->help_id, sizeof r->help_id, "%s", t->help_id);
    int saved_upd = UpdScr__;
    UpdScr__ = 0;
    MkTastWind(Tasten_W, r);
    if (t->count > 0) forward_to_selectable(t);
    for (int i = 1; i <= t->count; ++i)
        draw_item(t, i, false);
    Active_W(t->window);
    show_window(t);
    int result = 0;
    if (t->count > 0) {
        draw_item(t, t->current, true);
        show_window(t);
    }
    go_xy(66, 22);
    for (;;) {
        char ch;
        int k;
        Get_A_Key(&ch, &k);
        if (TransLateFKEY(&k, r)) {
            MkTastWind(Tasten_W, r);
            continue;
        }
        bool taken = k == KeyChar || k == KeyTab || k == KeyHelp ||
                     (k >= KeyLeft && k <= KeyDown) || (k >= KeyReturn && k <= KeyF8) || k == KeyF9;
        if (!taken) continue;
        r->ended = k - 12;
        // Handled apart because the code below indexes the arrays with current - 1 and moves
        // within count.
        if (t->count == 0) {
            if (k == KeyTab) break;
            if (k == KeyHelp || k == KeyF9) help(t->help_id);
            if (k >= KeyReturn && k <= KeyF8 && r->modes[k - 13] == '1') break;
            continue;
        }
        bool blank = k == KeyChar && ch == ' ';
        // Space marks and stays in the list. The marking key marks and then goes on to the tests
        // below, so it can also end the list: with Return as marking key, pressing it on item 2
        // flips that item's state and returns 2.
        if (k == t->marking_key || blank) {
            // In a single-select list the old mark is cleared first, so marking the marked item
            // again keeps it marked. Everything is redrawn because the old star may be on another
            // item.
            if (t->single_select) {
                for (int i = 0; i < t->count; ++i)
                    t->state[i] = 0;
                t->state[t->current - 1] = 1;
                draw_all(t);
            } else {
                t->state[t->current - 1] = !t->state[t->current - 1];
            }
            draw_item(t, t->current, true);
            show_window(t);
            if (blank) continue;
        }
        if (k == KeyChar) {
            // A space never gets here, so it can't be taken for a hot key.
            look(t, ch);
        } else if (k == KeyTab) {
            // Tab gives the current item even when nothing is marked, unlike the offered keys
            // below.
            result = t->current;
            break;
        } else if (!common_key(t, k) && k >= KeyReturn && k <= KeyF8 && r->modes[k - 13] == '1') {
            bool any = false;
            for (int i = 0; i < t->count; ++i)
                any = any || t->state[i];
            // A single-select list left while nothing is marked chose nothing.
            result = (!t->single_select || any) ? t->current : 0;
            break;
        }
    }
    // Restores the caller's value, but a 0 comes back as 1.
    UpdScr__ = saved_upd ? saved_upd : 1;
    wi_debug_end(&header, r);
    return result;
}

// Writes one entry for each item, so the caller's array needs room for count values, at most 41. A
// null pointer means that the marks aren't wanted.
void copy_states(const ToggleRecord* t, int32_t* states) {
    if (states == nullptr) return;
    for (int i = 0; i < t->count; ++i)
        states[i] = t->state[i];
}

} // namespace

void check_menu(MenuRecord** menu, int item) {
    check(menu, item);
}

void check_toggle(ToggleRecord** toggle, int item) {
    check(toggle, item);
}

void MCreateMenu(MenuRecord** menu, int row, int column, int rows, int relative, const char* title,
                 const char* title_attribute, const ItemText* items, const char* help_id) {
    *menu =
        create<MenuRecord>(row, column, rows, relative, title, title_attribute, items, help_id, 0);
}

void DAT_CreateMenu(MenuRecord** menu, int row, int column, int rows, int relative,
                    const ItemText* items, const char* help_id) {
    MCreateMenu(menu, row, column, rows, relative, "", "0000", items, help_id);
}

// Returns the item picked, or 0 when F1 ended the menu.
int Menu(MenuRecord** menu) {
    InputRecord r;
    InitInputRecord(&r);
    set_menu_keys(&r, txt_back);
    int result = gen_menu(menu, &r);
    return r.ended == 2 ? 0 : result;
}

int Menu0(MenuRecord** menu) {
    InputRecord r;
    InitInputRecord(&r);
    set_menu_keys(&r, txt_quit);
    int result = gen_menu(menu, &r);
    return r.ended == 2 ? 0 : result;
}

// Here F1 doesn't turn the result into 0, so the caller has to look at record->ended before using
// the item.
int Menu2(MenuRecord** menu, InputRecord* record) {
    set_menu_keys(record, txt_back);
    return gen_menu(menu, record);
}

// The caller sets modes and labels itself. At least one mode has to be '1', or no key ends the
// menu.
int Menu3(MenuRecord** menu, InputRecord* record) {
    return gen_menu(menu, record);
}

void Select_MenuPos(MenuRecord** menu, int item) {
    select_pos(menu, item);
}

void Redefine_Menu(MenuRecord** menu, int item, const char* text) {
    redefine(menu, item, text);
}

void MenuDoMark(MenuRecord** menu, int item) {
    set_selectable(menu, item, 1);
}

void MenuDontMark(MenuRecord** menu, int item) {
    set_selectable(menu, item, 0);
}

void KillMenu(MenuRecord** menu) {
    kill(menu);
}

void Get_Menu_Paras(MenuRecord** menu, int* row, int* column, int* height, int* width) {
    get_paras(menu, row, column, height, width);
}

void Set_Menu_Paras(MenuRecord** menu, int top, int left, int height, int width) {
    set_paras(menu, top, left, height, width);
}

void MCreateToggle(ToggleRecord** toggle, int row, int column, int rows, int relative,
                   const char* title, const char* title_attribute, const ToggleBuffer* buffer,
                   const char* help_id) {
    ToggleRecord* t = create<ToggleRecord>(row, column, rows, relative, title, title_attribute,
                                           buffer->texts, help_id, 2);
    t->single_select = buffer->single_select;
    t->marking_key = buffer->marking_key;
    int start = buffer->start_item;
    // A start item outside the list falls back to the first one.
    t->current = (start >= 1 && start <= t->count) ? start : 1;
    // A single-select list ignores the buffer's states and starts with the start item as its one
    // mark.
    for (int i = 0; i < t->count; ++i)
        t->state[i] = t->single_select ? 0 : buffer->states[i];
    if (t->single_select && t->count > 0) t->state[t->current - 1] = 1;
    *toggle = t;
}

// Return is the marking key here, so it flips the current item and ends the list in one press. The
// marks are copied out after F1 as well, when the result is 0.
int Toggle(ToggleRecord** toggle, int32_t* states) {
    InputRecord r;
    InitInputRecord(&r);
    set_menu_keys(&r, txt_back);
    int result = gen_toggle(toggle, &r, KeyReturn);
    copy_states(*toggle, states);
    return r.ended == 2 ? 0 : result;
}

// marking_key replaces the one stored when the list was created. The result isn't set to 0 for F1;
// record->ended tells.
int Toggle2(ToggleRecord** toggle, InputRecord* record, int marking_key, int32_t* states) {
    set_menu_keys(record, txt_back);
    int result = gen_toggle(toggle, record, marking_key);
    copy_states(*toggle, states);
    return result;
}

int Toggle3(ToggleRecord** toggle, InputRecord* record, int marking_key, int32_t* states) {
    int result = gen_toggle(toggle, record, marking_key);
    copy_states(*toggle, states);
    return result;
}

void Select_TogglePos(ToggleRecord** toggle, int item) {
    select_pos(toggle, item);
}

void Redefine_Toggle(ToggleRecord** toggle, int item, const char* text) {
    redefine(toggle, item, text);
}

void ToggleDoMark(ToggleRecord** toggle, int item) {
    set_selectable(toggle, item, 1);
}

void ToggleDontMark(ToggleRecord** toggle, int item) {
    set_selectable(toggle, item, 0);
}

void KillToggle(ToggleRecord** toggle) {
    kill(toggle);
}

void Get_Toggle_Paras(ToggleRecord** toggle, int* row, int* column, int* height, int* width) {
    get_paras(toggle, row, column, height, width);
}

void Set_Toggle_Paras(ToggleRecord** toggle, int top, int left, int height, int width) {
    set_paras(toggle, top, left, height, width);
}
