// Text windows: up to 30 rectangular windows on the 24 by 80 screen, each
// with its own line buffers; what a window covers comes back when it is
// hidden, moved or destroyed.
#pragma once

#include "datlib/screen/wi_term.h"

#include <cstdint>

constexpr int WI_MAX = 30;
constexpr int WI_NONE = 999; // no window shown

struct WindowRecord {
    int32_t top;       // screen row of the first line, 0-based
    int32_t left;      // screen column of the first column, 0-based
    int32_t width;     // columns, frame included
    int32_t height;    // lines, frame included
    int32_t attribute; // display attribute of every character printed
    unsigned char* lines[SCR_ROWS];
    int32_t changed[SCR_ROWS];
    int32_t free;
    int32_t frame;
};

// Slot 0 is never used: window ids are 1 to 30.
extern WindowRecord v_win[WI_MAX + 1];
extern unsigned char v_wopen[WI_MAX + 1];
extern int v_aktiv_w;
extern int v_writemode;
extern int UpdScr__;
extern unsigned char* map[SCR_ROWS];
extern int AttributeTable[16];
extern unsigned char SonderMap[11];
extern int __image;
extern int __image_w;
extern int v_Zeile20;
extern int ax_, ay_;

// Indexes of the line-drawing characters (SonderMap).
enum SonderIndex {
    SonderUpperRight = 0,
    SonderLowerRight = 1,
    SonderUpperLeft = 2,
    SonderLowerLeft = 3,
    SonderHorizontal = 4,
    SonderVertical = 5,
    SonderCross = 6,
    SonderTDown = 7,
    SonderTUp = 8,
    SonderTRight = 9,
    SonderTLeft = 10,
};

void Create_W(int* id, int row, int column, int height, int width, int noframe);
void Center_Create_W(int* id, int row, int column, int height, int width, int noframe);
void Rel_Create_W(int* id, int row_offset, int column_offset, int height, int width, int noframe);
void Destroy_W(int id);

void Active_W(int id);
void De_Active_W(int id);
void Refresh_W();
void Trick_Refresh(int id);
void RefreshAny_W(int id);
void Refresh_All();
void Get_Active_W(int* id);
int Get_Direct();
void Set_Direct(int on);

void Clear_W(int id);
void RangeCl_W(int id, int row, int column, int height, int width);
void Scr_Pos_W(int id, int row, int column, int height, int width, int direction);
void Scroll_W(int id, int direction);
void Move_W(int id, int row_offset, int column_offset);
void Adjust_W(int id, int top, int left, int height, int width);
void Get_Window_Paras(int id, int* row, int* column, int* height, int* width, int* noframe);
void Set_Atr(int id, const char* attribute);
void MSet_Atr(int id, int n);
// The attribute-table entry of a four-character "0"/"1" string.
int atr_index(const char* attribute);

void PrintStr(int id, int row, int column, const char* text);
void PrintStr_Hidden(int id, int row, int column, const char* text);
void PrintChar(int id, int row, int column, char character);
void PrintChar_Hidden(int id, int row, int column, char character);
void Center_PrintStr(int id, int row, const char* text);
void Title_W(int id, const char* title, const char* attribute);
void PrintSonder(int id, int row, int column, int index, int count);
void PrintNum(int id, int row, int column, double value);
void PrintNumf(int id, int row, int column, const char* mask, double value);
void PrintZeilenRec(int id, int row, int column, int count, const unsigned char* line);
void LowerBox_W(int id);
void UpperBox_W(int id);
void Box_W(int id, int row, int column, int height, int width);

void go_xy(int column, int row);
void Move_XY(int id, int column, int row);
void CursorOn();
void CursorOff();
void DAT_Beep();

void InitWindowSystem(int keep_image);
void ExitWindowSystem();
void ReinitWindowSystem();

// Validates a window id (fatal library error 24).
void p_check(int id);
// Composes the window's rectangle from the shown windows, with or without
// the window itself, into the composition image, and draws it.
void p_reog_w(int id, int with_self);
void p_restore_w(int id);
