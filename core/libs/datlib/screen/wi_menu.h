// Menus and toggle lists: up to 41 items in a framed window of one or more
// columns, picked with the cursor keys or a hot key and confirmed with an
// offered ending key; toggle lists mark one or any number of items.
#pragma once

#include "datlib/screen/wi_tast.h"

#include <cstdint>

constexpr int MENU_ITEMS = 41;
using ItemText = char[251];

// Shared definition buffers, filled by the caller before a menu or toggle
// list is created.  A list ends at its first empty text.
extern ItemText Men[MENU_ITEMS];
struct ToggleBuffer {
    ItemText texts[MENU_ITEMS];
    int32_t states[MENU_ITEMS]; // initial states, 1 = marked
    int32_t marking_key;
    int32_t single_select;
    int32_t start_item; // 1-based
};
extern ToggleBuffer Tog;

struct MenuRecord {
    MenuRecord* self;
    int32_t window;
    char* text[MENU_ITEMS];
    int32_t selectable[MENU_ITEMS];
    char help_id[8];
    int32_t current;
    int32_t width;
    int32_t count;
    int32_t rows;
};

struct ToggleRecord {
    ToggleRecord* self;
    int32_t window;
    int32_t marking_key;
    char* text[MENU_ITEMS];
    int32_t selectable[MENU_ITEMS];
    int32_t state[MENU_ITEMS];
    char help_id[8];
    int32_t single_select;
    int32_t current;
    int32_t width;
    int32_t count;
    int32_t rows;
};

void MCreateMenu(MenuRecord** menu, int row, int column, int rows, int relative, const char* title,
                 const char* title_attribute, const ItemText* items, const char* help_id);
void DAT_CreateMenu(MenuRecord** menu, int row, int column, int rows, int relative,
                    const ItemText* items, const char* help_id);
int Menu(MenuRecord** menu);
int Menu0(MenuRecord** menu);
int Menu2(MenuRecord** menu, InputRecord* record);
int Menu3(MenuRecord** menu, InputRecord* record);
void Select_MenuPos(MenuRecord** menu, int item);
void Redefine_Menu(MenuRecord** menu, int item, const char* text);
void MenuDoMark(MenuRecord** menu, int item);
void MenuDontMark(MenuRecord** menu, int item);
void KillMenu(MenuRecord** menu);
void Get_Menu_Paras(MenuRecord** menu, int* row, int* column, int* height, int* width);
void Set_Menu_Paras(MenuRecord** menu, int top, int left, int height, int width);
void check_menu(MenuRecord** menu, int item);

void MCreateToggle(ToggleRecord** toggle, int row, int column, int rows, int relative,
                   const char* title, const char* title_attribute, const ToggleBuffer* buffer,
                   const char* help_id);
int Toggle(ToggleRecord** toggle, int32_t* states);
int Toggle2(ToggleRecord** toggle, InputRecord* record, int marking_key, int32_t* states);
int Toggle3(ToggleRecord** toggle, InputRecord* record, int marking_key, int32_t* states);
void Select_TogglePos(ToggleRecord** toggle, int item);
void Redefine_Toggle(ToggleRecord** toggle, int item, const char* text);
void ToggleDoMark(ToggleRecord** toggle, int item);
void ToggleDontMark(ToggleRecord** toggle, int item);
void KillToggle(ToggleRecord** toggle);
void Get_Toggle_Paras(ToggleRecord** toggle, int* row, int* column, int* height, int* width);
void Set_Toggle_Paras(ToggleRecord** toggle, int top, int left, int height, int width);
void check_toggle(ToggleRecord** toggle, int item);
