/*
 * Wraps the input, menu and window calls of datlib into small helpers for the phone-book dialogs.
 * edit and choose both prepare an InputRecord through init_acc, run the screen call and hand back
 * the key that ended it. print and print_centred cut their text to the inner width of the window
 * first. Labels, menu items and messages are looked up through apl here, whereas the print
 * functions and the first line of ask take finished text.
 */
#include "phonecommon.h"

#include "util.h"

#include "datlib/textdb.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_menu.h"
#include "datlib/screen/wi_win.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace tc_phone {

using asc_util::apl;

bool digit_first(const char* text) {
    while (*text == ' ')
        ++text;
    return isdigit(static_cast<unsigned char>(*text)) != 0;
}

void drop_leading_blanks(char* text) {
    size_t n = strspn(text, " ");
    // The extra 1 takes the terminator along; memmove is needed because source and target overlap.
    if (n > 0) memmove(text, text + n, strlen(text + n) + 1);
}

int edit(const Field& f, char* value, size_t size) {
    InputRecord r;
    asc_util::init_acc(&r);
    r.window = f.window;
    r.row = f.row;
    r.column = f.column;
    r.length = f.width;
    memcpy(r.modes, f.modes, 9);
    r.modes[9] = '\0';
    // A maximum above 0 puts Return into mode '2' with the length range; 0 leaves the caller's
    // mode.
    if (f.max_length > 0) {
        r.modes[0] = '2';
        r.minimum[0] = f.min_length;
        r.maximum[0] = f.max_length;
    }
    for (int p = 0; p < 9; ++p)
        if (f.labels[p] != nullptr) StrToTast(apl(f.labels[p]).c_str(), r.labels[p]);
    snprintf(r.help_id, sizeof r.help_id, "%s", f.help);
    snprintf(r.value, sizeof r.value, "%.*s", f.width, value);
    Accept(&r);
    // F1 and F2 leave value untouched, so going back or cancelling keeps the old text.
    if (r.ended != 2 && r.ended != 3) {
        size_t n = strlen(r.value);
        while (n > 0 && r.value[n - 1] == ' ')
            r.value[--n] = '\0';
        snprintf(value, size, "%s", r.value);
    }
    return r.ended;
}

int choose(const std::vector<std::string>& keys, int rows, int preselect, int row, int column,
           const char* help, int* ended, const char* modes) {
    size_t n = 0;
    // The last row of Men stays free for the empty string that ends the list.
    for (; n < keys.size() && n + 1 < MENU_ITEMS; ++n)
        snprintf(Men[n], sizeof Men[n], "%s", apl(keys[n].c_str()).c_str());
    Men[n][0] = '\0';
    MenuRecord* menu = nullptr;
    MCreateMenu(&menu, row, column, rows, 1, "", "0000", Men, help);
    if (preselect >= 1) Select_MenuPos(&menu, preselect);
    InputRecord r;
    asc_util::init_acc(&r);
    memcpy(r.modes, modes, 9);
    r.modes[9] = '\0';
    int item = Menu3(&menu, &r);
    KillMenu(&menu);
    *ended = r.ended;
    return item;
}

bool ask(const std::string& line1, const char* key2) {
    return MaKeSure(line1.c_str(), apl(key2).c_str()) != 0;
}

void message(const char* key) {
    Honor(apl(key).c_str());
}

namespace {
int inner_width(int window) {
    int r, c, h, w, noframe;
    Get_Window_Paras(window, &r, &c, &h, &w, &noframe);
    return noframe ? w : w - 2;
}
} // namespace

void print(int window, int row, int column, const std::string& text) {
    // Columns count from 1: an inner width of 58 leaves 58 - 23 + 1 = 36 characters from column
    // 23.
    int room = inner_width(window) - column + 1;
    if (room <= 0 || text.empty()) return;
    PrintStr(window, row, column, text.substr(0, static_cast<size_t>(room)).c_str());
}

void print_centred(int window, int row, const std::string& text) {
    int room = inner_width(window);
    if (room <= 0 || text.empty()) return;
    Center_PrintStr(window, row, text.substr(0, static_cast<size_t>(room)).c_str());
}

} // namespace tc_phone
