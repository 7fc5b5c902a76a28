/*
 * Shows a phone directory as a list that is loaded in blocks and grows at either end as the user
 * moves. common_sel_phone_browser runs the key loop; its movement keys first call the reload
 * functions, which ask tc_reclist for more entries until it has none. A search loads the wanted
 * name range first and then looks for a regular expression in the list. The block size and the
 * search values are shared by all browsers, so a continued search uses what the last mask left.
 */
#include "phonebrowser.h"

#include "access.h"
#include "phonecommon.h"
#include "reclists.h"
#include "util.h"

#include "datlib/textdb.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_term.h"
#include "datlib/screen/wi_win.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tc_phonebr {

using namespace asc_browser;
using asc_util::apl;

namespace {

// Entries asked for per load. It is 30 until GetPhonedirBlockSize has read the configuration.
long block = 30;
// Ten bytes of the largest value, so under the unsigned comparison of compare_names it serves as
// the upper end of a name range.
const char highest[11] = "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff";

// The search of the whole run: expression (lower case) and name range.
char search_expr[26] = "";
// As long as highest, which input_mask copies into the end name: ten characters and the closing
// zero.
char search_start[11] = "";
char search_end[11] = "";

// Gives null for a missing node and for the placeholder node alike, so that callers never read
// NO_ITEM as a record.
const o_tebul* entry(asc_list::Node* n) {
    if (n == nullptr || n->item == asc_list::NO_ITEM) return nullptr;
    return static_cast<const o_tebul*>(n->item);
}

// Skips placeholder nodes at the front; null means that the list has no real entry.
asc_list::Node* first_entry(Browser* b) {
    asc_list::Node* n = BrowserGetList(b)->first;
    while (n != nullptr && entry(n) == nullptr)
        n = n->next;
    return n;
}

asc_list::Node* last_entry(Browser* b) {
    asc_list::Node* n = BrowserGetList(b)->last;
    while (n != nullptr && entry(n) == nullptr)
        n = n->prev;
    return n;
}

// The waiting window lives exactly as long as the object, so it disappears on whichever way
// ReloadPhoneBrowser ends.
struct Progress {
    int win = 0;
    std::string label;
    Progress() {
        Create_W(&win, 7, 15, 9, 50, 0);
        Title_W(win, apl("tebul.loading.dialogTitle").c_str(), "0110");
        Active_W(win);
        tc_phone::print_centred(win, 2, apl("tebul.loading.labelString").c_str());
        tc_phone::print_centred(win, 4, apl("notify.please_wait.labelString").c_str());
        label = apl("tebul.search_expr.labelString") + " ";
        Trick_Refresh(win);
    }
    void show(const char* name) {
        char text[128];
        snprintf(text, sizeof text, "     %s %s     ", label.c_str(), name);
        Active_W(win);
        // The row is blanked first, or the end of a longer name would remain beside a shorter one.
        tc_phone::print(win, 6, 1, std::string(48, ' ').c_str());
        tc_phone::print_centred(win, 6, text);
        Trick_Refresh(win);
    }
    ~Progress() { Destroy_W(win); }
};

} // namespace

int compare_names(const char* a, const char* b) {
    return strcmp(a, b); // compares unsigned bytes
}

long block_size_of(const char* value) {
    // strtol reports an overflow through errno but does not reset it on success, so an old value
    // has to be cleared first.
    errno = 0;
    char* end = nullptr;
    long n = strtol(value, &end, 10);
    while (end != nullptr && *end == ' ')
        ++end;
    // Text that is not wholly a number gives 30, and so does a smaller number: "45  " gives 45,
    // "12" gives 30 and "45x" gives 30.
    if (end == value || end == nullptr || *end != '\0' || errno != 0) return 30;
    return n > 30 ? n : 30;
}

long GetPhonedirBlockSize() {
    a_get_config_i q{};
    snprintf(q.name, sizeof q.name, "PHONEBOOKB");
    q.rq_type = 0;
    char value[81];
    tc_access::Get_A_o_config(value, &q);
    block = block_size_of(value);
    return block;
}

long PhonedirBlockSize() {
    return block;
}

Browser* common_create_phone_browser(const char* directory, const char* start, const char* title,
                                     const char* header, int placeholder) {
    // The configuration is read for each new browser, and the reloads that follow use the same
    // size through block.
    long n = GetPhonedirBlockSize();
    return tc_reclist::Cr_A_Tebul_Br(directory, start, n, 3, 1, 14, 78, 0, 0, title, header,
                                     placeholder);
}

void common_delete_phone_browser(Browser* b) {
    BrowserDelete(b);
}

int ReloadPhoneBrowserPrev(Browser* b, const char* directory) {
    // A negative count asks for the block before the loaded entries. The result is turned round: 1
    // tells the caller that the start is reached.
    return tc_reclist::Change_A_Tebul_Br(b, directory, "", -block, 1) ? 0 : 1;
}

int ReloadPhoneBrowserNext(Browser* b, const char* directory) {
    return tc_reclist::Change_A_Tebul_Br(b, directory, "", block, 1) ? 0 : 1;
}

// Extends the list at the front until its first name is not above from, then at the back until its
// last name is not below to. With from "K" and a first entry "M" blocks are loaded until, say, "J"
// leads. A list that already covers the range causes no load, and the end of the directory stops
// either loop.
void ReloadPhoneBrowser(Browser* b, const char* directory, const char* from, const char* to) {
    Progress p;
    for (;;) {
        const o_tebul* e = entry(first_entry(b));
        if (e == nullptr || compare_names(from, e->telid) >= 0) break;
        p.show(e->telid);
        if (ReloadPhoneBrowserPrev(b, directory)) break;
    }
    for (;;) {
        const o_tebul* e = entry(last_entry(b));
        if (e == nullptr || compare_names(to, e->telid) <= 0) break;
        p.show(e->telid);
        if (ReloadPhoneBrowserNext(b, directory)) break;
    }
}

void ReloadPhoneBrowserHome(Browser* b, const char* directory) {
    const o_tebul* e = entry(first_entry(b));
    if (e == nullptr) return;
    // Copied because e points into the list that is about to be changed. As the upper name it
    // stops the second loop of ReloadPhoneBrowser at once, so only the front grows.
    std::string to = e->telid;
    ReloadPhoneBrowser(b, directory, "", to.c_str());
}

void ReloadPhoneBrowserEnd(Browser* b, const char* directory) {
    const o_tebul* e = entry(last_entry(b));
    if (e == nullptr) return;
    // The mirror case: the current last name as the lower bound leaves the front alone, and
    // highest makes the back grow to its end.
    std::string from = e->telid;
    ReloadPhoneBrowser(b, directory, from.c_str(), highest);
}

namespace {

// The mask of a new search: 1 confirmed, 0 cancelled.
int input_mask(Browser* b) {
    search_expr[0] = '\0';
    search_end[0] = '\0';
    const o_tebul* e = entry(BrowserGetList(b)->current);
    // The range is offered from the entry under the cursor; the expression and the end name start
    // empty.
    snprintf(search_start, sizeof search_start, "%s", e != nullptr ? e->telid : "");
    int head = 0;
    std::string title = apl("tebul.search.dialogTitle");
    KopfZeile(&head, title.c_str(), 2);
    int win = 0;
    Create_W(&win, 7, 15, 9, 50, 0);
    Title_W(win, title.c_str(), "0110");
    Active_W(win);
    struct F {
        int row, width;
        char* value;
        size_t size;
        const char* label;
    } fields[3] = {{2, 25, search_expr, sizeof search_expr, "tebul.search_expr.labelString"},
                   {4, 10, search_start, sizeof search_start, "tebul.search_start.labelString"},
                   {6, 10, search_end, sizeof search_end, "tebul.search_end.labelString"}};
    int at = 0, result = 0;
    for (;;) {
        tc_access::Update_A_a_login(tc_access::LoginID);
        Clear_W(win);
        for (const F& f : fields) {
            tc_phone::print(win, f.row, 2, apl(f.label).c_str());
            tc_phone::print(win, f.row, 22, f.value);
        }
        Trick_Refresh(win);
        tc_phone::Field f{win, fields[at].row, 22, fields[at].width, "111000000", "TELSEA1"};
        int k = tc_phone::edit(f, fields[at].value, fields[at].size);
        if (k == 1) {
            // Only the expression is put in lower case; the two names stay as typed. The cast is
            // needed because tolower is not defined for negative char values.
            if (at == 0)
                for (char* p = search_expr; *p; ++p)
                    *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
            if (++at == 3) {
                result = 1;
                break;
            }
        } else if (k == 2) {
            // Going back from the first field cancels the mask, and from the others it returns to
            // the field before. The values typed so far are kept.
            if (at == 0) break;
            --at;
        } else if (k == 3) {
            break;
        }
    }
    Destroy_W(win);
    Destroy_Kopfzeile(head);
    if (result) {
        // An empty end name means no upper limit. This must come before the swap, or start "M"
        // with an empty end would be turned into a range that ends at "M".
        if (search_end[0] == '\0') snprintf(search_end, sizeof search_end, "%s", highest);
        // Names given in the wrong order are exchanged: "S" to "B" becomes "B" to "S".
        if (compare_names(search_start, search_end) > 0) {
            char t[11];
            snprintf(t, sizeof t, "%s", search_start);
            snprintf(search_start, sizeof search_start, "%s", search_end);
            snprintf(search_end, sizeof search_end, "%s", t);
        }
    }
    return result;
}

bool at_edge(Browser* b, bool up) {
    asc_list::Node* n = BrowserGetList(b)->current;
    return n == nullptr || (up ? n->prev : n->next) == nullptr;
}

// Both ends belong to the range, but a longer name sorts after its own beginning: an end of "B"
// takes in "B" and leaves out "Berlin".
bool in_range(const o_tebul* e) {
    return e != nullptr && compare_names(e->telid, search_start) >= 0 &&
           compare_names(e->telid, search_end) <= 0;
}

} // namespace

int SearchPhoneBrowser(Browser* b, const char* directory, int continuing) {
    List* l = BrowserGetList(b);
    bool found = false;
    bool run = true;
    // A continued search steps past the last hit, which would otherwise be found again. On the
    // last entry run becomes false, and the search ends with the message for no hit.
    if (continuing) {
        if (l->current == nullptr || l->current->next == nullptr)
            run = false;
        else
            l->current = l->current->next;
    } else {
        if (!input_mask(b)) {
            BrowserDisplay(b);
            return 0;
        }
        // Loaded before the search, because BrowserSearchForward gets the browser without the
        // directory.
        ReloadPhoneBrowser(b, directory, search_start, search_end);
        // The first entry not below the start name (the last when none).
        asc_list::Node* n = first_entry(b);
        while (n != nullptr && entry(n) != nullptr && compare_names(entry(n)->telid, search_start) < 0 &&
               n->next != nullptr)
            n = n->next;
        l->current = n;
    }
    if (run) {
        std::string label = apl("tebul.search_expr.labelString") + " ";
        // The window fits the text within 30 to 80 columns and is centred: a width of 30 starts at
        // column 25.
        int width = static_cast<int>(strlen(search_expr) + label.size() + 4);
        if (width < 30) width = 30;
        if (width > 80) width = 80;
        int head = 0;
        std::string title = apl("tebul.search.dialogTitle");
        KopfZeile(&head, title.c_str(), 2);
        int win = 0;
        Create_W(&win, 7, (80 - width) / 2, 9, width, 0);
        Title_W(win, title.c_str(), "0110");
        Active_W(win);
        tc_phone::print_centred(win, 2, (label + search_expr).c_str());
        tc_phone::print_centred(win, 4, apl("notify.please_wait.labelString").c_str());
        Trick_Refresh(win);
        // Null means the expression was accepted. It is compiled for a continued search too, from
        // the search_expr kept since the mask.
        const char* error = RE_comp_dos(search_expr);
        Destroy_W(win);
        Destroy_Kopfzeile(head);
        if (error != nullptr) {
            tc_phone::message("err.regex.invalid_expression.labelString");
            BrowserDisplay(b);
            return 0;
        }
        // A hit beyond the range counts as not found, and the message below is shown.
        if (BrowserSearchForward(b) && in_range(entry(l->current))) {
            found = true;
            // If the hit cannot be shown yet, one more block is loaded at the end and the display
            // is tried once more.
            if (!BrowserDisplaySearchResult(b)) {
                ReloadPhoneBrowserNext(b, directory);
                BrowserDisplaySearchResult(b);
            }
        }
    }
    if (!found) {
        tc_phone::message("err.regex.not_found.labelString");
        BrowserDisplaySearchResult(b);
    }
    return found ? 1 : 0;
}

bool SearchKey(Browser* b, const char* directory, int key, bool searching) {
    // F7 continues a search and is refused unless the last one had a hit. F4 starts a new one at
    // any time.
    if (key == BR_F7 && !searching) {
        DAT_Beep();
        return false;
    }
    searching = SearchPhoneBrowser(b, directory, key == BR_F7) != 0;
    // Label 8 belongs to F7, which is offered only while there is a hit to go on from.
    BrowserSetLabel(b, 8, searching ? apl("fkey.search_cont.labelString").c_str() : "",
                    searching ? '1' : '0');
    return searching;
}

// Returns 1 with the chosen entry in out. Enter on the placeholder gives 0 and an emptied record,
// while F1 gives 0 and leaves out untouched.
int common_sel_phone_browser(const char* directory, Browser* b, o_tebul* out, const char* header) {
    int head = 0;
    KopfZeile(&head, header, 2);
    bool start_reached = false, end_reached = false, searching = false;
    int result = 0;
    for (bool done = false; !done;) {
        int k = BrowserDynSelect(b);
        bool redraw = true;
        switch (k) {
        case BR_UP:
            // The load comes before the edge test, so an entry just fetched can be moved to. Once
            // the start was reported, start_reached saves further requests.
            if (!start_reached) start_reached = ReloadPhoneBrowserPrev(b, directory) != 0;
            if (at_edge(b, true))
                DAT_Beep();
            else
                BrowserGotoPrev(b);
            break;
        case BR_DOWN:
            if (!end_reached) end_reached = ReloadPhoneBrowserNext(b, directory) != 0;
            if (at_edge(b, false))
                DAT_Beep();
            else
                BrowserGotoNext(b);
            break;
        case BR_PGUP:
            if (!start_reached) start_reached = ReloadPhoneBrowserPrev(b, directory) != 0;
            BrowserGotoPrevPage(b);
            break;
        case BR_PGDN:
            if (!end_reached) end_reached = ReloadPhoneBrowserNext(b, directory) != 0;
            BrowserGotoNextPage(b);
            break;
        case BR_HOME:
            if (!start_reached) {
                ReloadPhoneBrowserHome(b, directory);
                start_reached = true;
            }
            BrowserGotoFirst(b);
            break;
        case BR_END:
            if (!end_reached) {
                ReloadPhoneBrowserEnd(b, directory);
                end_reached = true;
            }
            BrowserGotoLast(b);
            break;
        case BR_ENTER: {
            void* item = BrowserGetSelected(b);
            // This break leaves only the switch: with nothing selected the loop goes on.
            if (item == nullptr) break;
            if (BrowserIsNoItem(b, item)) {
                *out = o_tebul{};
                result = 0;
            } else {
                *out = *static_cast<o_tebul*>(item);
                result = 1;
            }
            done = true;
            break;
        }
        case BR_F1:
            done = true;
            break;
        case BR_F4:
        case BR_F7:
            searching = SearchKey(b, directory, k, searching);
            // After a hit SearchPhoneBrowser has already displayed the result, so the redraw below
            // is skipped.
            if (searching) redraw = false;
            break;
        case BR_F5:
            // The whole directory is loaded before writing, so the file is not limited to the
            // blocks seen so far. Both flags are then set, since no further load is needed.
            if (!start_reached) ReloadPhoneBrowserHome(b, directory);
            if (!end_reached) ReloadPhoneBrowserEnd(b, directory);
            start_reached = end_reached = true;
            BrowserGotoFirst(b);
            BrowserDisplay(b);
            BrowserWriteToFile(b);
            break;
        default:
            DAT_Beep();
        }
        if (!done && redraw) BrowserDisplay(b);
    }
    Destroy_Kopfzeile(head);
    return result;
}

} // namespace tc_phonebr
