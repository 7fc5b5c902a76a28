// scrdemo: the screen library as a person uses it, before the clients
// exist.  A main menu leads to a multi-column menu, a toggle list, a mask of
// checked fields, the boxes, the key bar with several pages, windows that
// move over each other, and a run that opens more windows than there are.
//
// Usage: scrdemo [title]
#include "datlib/dat_env.h"
#include "datlib/dat_sys.h"
#include "datlib/systexte.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_menu.h"
#include "datlib/screen/wi_win.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int result_w = 0;

void show_result(const std::string& text) {
    Clear_W(result_w);
    PrintStr(result_w, 1, 2, ("Result: " + text).substr(0, 76).c_str());
    RefreshAny_W(result_w);
    P_Buff_out();
}

void fill_items(ItemText* items, const char* const* texts, int n) {
    for (int i = 0; i < MENU_ITEMS; ++i)
        items[i][0] = '\0';
    for (int i = 0; i < n; ++i)
        snprintf(items[i], sizeof(ItemText), "%s", texts[i]);
}

void demo_menu() {
    const char* texts[] = {"Item 01", "Item 02", "Item 03", "Item 04", "Item 05",
                           "Item 06", "Item 07", "Item 08", "Item 09", "Item 10"};
    fill_items(Men, texts, 10);
    MenuRecord* m;
    MCreateMenu(&m, 5, 20, 4, 0, "Columns", "0110", Men, "DEMOMEN");
    MenuDontMark(&m, 6);
    int choice = Menu(&m);
    KillMenu(&m);
    show_result(choice == 0 ? "menu back" : "menu item " + std::to_string(choice));
}

void demo_toggle(bool single) {
    const char* texts[] = {"Fax", "Voice", "SMS", "Telex", "Mail"};
    fill_items(Tog.texts, texts, 5);
    for (auto& s : Tog.states)
        s = 0;
    Tog.states[1] = 1;
    Tog.single_select = single ? 1 : 0;
    Tog.start_item = single ? 3 : 1;
    ToggleRecord* t;
    MCreateToggle(&t, 5, 30, 5, 0, single ? "One of" : "Any of", "0110", &Tog, "DEMOTOG");
    int32_t states[MENU_ITEMS] = {};
    int r = Toggle(&t, states);
    KillToggle(&t);
    std::string marks;
    for (int i = 0; i < 5; ++i)
        marks += states[i] ? '1' : '0';
    show_result("toggle " + std::to_string(r) + " marks " + marks);
}

struct FieldDef {
    const char* prompt;
    int length;
    char mode;
};

void demo_fields() {
    int id;
    Create_W(&id, 4, 10, 8, 50, 0);
    Title_W(id, "Mask", "0110");
    const FieldDef defs[] = {
        {"Name   :", 10, '2'}, {"Number :", 3, '4'}, {"Choice :", 2, '7'}, {"Amount :", 7, '5'}};
    std::string values[4];
    for (int i = 0; i < 4; ++i)
        PrintStr(id, i + 1, 2, defs[i].prompt);
    Active_W(id);
    int i = 0;
    bool back = false;
    while (i < 4) {
        InputRecord r;
        InitInputRecord(&r);
        r.window = id;
        r.row = i + 1;
        r.column = 12;
        r.length = defs[i].length;
        r.left_delimiter = '[';
        r.right_delimiter = ']';
        snprintf(r.value, sizeof r.value, "%s", values[i].c_str());
        SetTaste(&r, 1, defs[i].mode, "next");
        SetTaste(&r, 2, '1', txt_back);
        r.minimum[0] = defs[i].mode == '2' ? 3 : 1;
        r.maximum[0] = defs[i].mode == '2' ? 10 : 99;
        r.sets[0] = (1 << 1) | (1 << 2) | (1 << 3);
        r.integer_digits[0] = 4;
        r.decimal_digits[0] = 2;
        snprintf(r.help_id, sizeof r.help_id, "DEMOF%d", i + 1);
        Accept(&r);
        values[i] = r.value;
        if (r.ended == 2) {
            back = true;
            break;
        }
        ++i;
    }
    Destroy_W(id);
    if (back) {
        show_result("mask back");
        return;
    }
    show_result("name=" + values[0] + " number=" + values[1] + " choice=" + values[2] +
                " amount=" + values[3]);
}

void demo_keybar() {
    InputRecord r;
    InitInputRecord(&r);
    SetTaste(&r, 1, '1', "confirm");
    SetTaste(&r, 2, '1', "back");
    SetTaste(&r, 3, '1', "first");
    SetTaste(&r, 4, '1', "second");
    SetTaste(&r, 5, '1', "third");
    SetTaste(&r, 6, '1', "fourth");
    SetTaste(&r, 7, '1', "fifth");
    SetTaste(&r, 9, '9', "plain text");
    strcpy(r.help_id, "DEMOKEY");
    for (;;) {
        AcceptKey(&r);
        show_result("key position " + std::to_string(r.ended));
        if (r.ended == 1 || r.ended == 2) break;
    }
}

void fill_window(int id, char c, int rows, int columns) {
    std::string line(static_cast<size_t>(columns), c);
    for (int i = 1; i <= rows; ++i)
        PrintStr(id, i, 1, line.c_str());
}

void demo_windows() {
    int a, b;
    Create_W(&a, 4, 5, 8, 40, 0);
    Title_W(a, "Below", "0110");
    fill_window(a, 'A', 6, 38);
    Create_W(&b, 6, 20, 6, 30, 0);
    Title_W(b, "Above", "0110");
    fill_window(b, 'B', 4, 28);
    Active_W(a);
    Active_W(b);
    InputRecord r;
    InitInputRecord(&r);
    SetTaste(&r, 1, '1', "hide");
    SetTaste(&r, 2, '1', "back");
    strcpy(r.help_id, "DEMOWIN");
    bool shown = true;
    for (;;) {
        AcceptKey(&r);
        int e = r.ended;
        if (e == 2) break;
        if (e == 1) {
            if (shown)
                De_Active_W(b);
            else
                Active_W(b);
            shown = !shown;
        }
        if (e == 10) Move_W(b, -1, 0);
        if (e == 11) Move_W(b, 1, 0);
        if (e == 12) Move_W(b, 0, -1);
        if (e == 13) Move_W(b, 0, 1);
    }
    Destroy_W(b);
    Destroy_W(a);
    show_result("windows closed");
}

void demo_overflow() {
    for (int i = 0; i < 40; ++i) {
        int id;
        Create_W(&id, 5 + i % 10, 5 + i, 3, 20, 0);
        PrintStr(id, 1, 1, ("window " + std::to_string(id)).c_str());
        Active_W(id);
    }
}

void end_demo() {
    ExitWindowSystem();
    exit(0);
}

} // namespace

int main(int argc, char** argv) {
    InitEnvironmentFlags();
    init_sys_texte();
    InitWindowSystem(0);
    dat_endprog_hook = end_demo;
    InitSignalHandler();

    int head;
    set_kopfcenter("demo");
    snprintf(KopfStr, sizeof KopfStr, "%s", "scrdemo");
    KopfZeile(&head, argc > 1 ? argv[1] : "SCREEN DEMO", 2);
    Create_W(&result_w, 17, 1, 3, 80, 0);
    Active_W(result_w);
    show_result("none");

    const char* texts[] = {"Menu columns", "Toggle list", "Single toggle", "Field mask",
                           "Yes or no",    "Nearly sure", "Warning box",   "Error line",
                           "Key bar",      "Windows",     "Overflow",      "Quit"};
    ItemText items[MENU_ITEMS];
    fill_items(items, texts, 12);
    MenuRecord* main_menu;
    MCreateMenu(&main_menu, 4, 2, 4, 0, "Main menu", "0110", items, "DEMOMAIN");
    for (;;) {
        int choice = Menu0(&main_menu);
        De_Active_W(main_menu->window);
        switch (choice) {
        case 1:
            demo_menu();
            break;
        case 2:
            demo_toggle(false);
            break;
        case 3:
            demo_toggle(true);
            break;
        case 4:
            demo_fields();
            break;
        case 5:
            show_result(MaKeSure("Delete the document?", "It cannot be restored.") ? "yes" : "no");
            break;
        case 6:
            show_result(MakeNearlySure("Send the fax now?", "") ? "yes" : "no");
            break;
        case 7:
            Honor("Paper is running low");
            show_result("warned");
            break;
        case 8:
            Fehler("The line is busy", "DEMOERR");
            show_result("error shown");
            break;
        case 9:
            demo_keybar();
            break;
        case 10:
            demo_windows();
            break;
        case 11:
            demo_overflow();
            break;
        default:
            end_demo();
        }
    }
}
