#include "datlib/screen/wi_win.h"

#include "datlib/dat_env.h"
#include "datlib/dat_err.h"
#include "datlib/dat_str.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_menu.h"
#include "datlib/screen/wi_tast.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

WindowRecord v_win[WI_MAX + 1];
unsigned char v_wopen[WI_MAX + 1];
int v_aktiv_w = WI_NONE;
int v_writemode = 0;
int UpdScr__ = 0;
unsigned char* map[SCR_ROWS];
int AttributeTable[16];
unsigned char SonderMap[11];
int __image = 0;
int __image_w = 0;
int v_Zeile20 = 0;
int ax_ = 1, ay_ = 1;

namespace {

bool slots_ready = false;

void ensure_slots() {
    if (slots_ready) return;
    slots_ready = true;
    for (auto& w : v_win) {
        w = {};
        w.free = 1;
    }
}

unsigned char* alloc_line() {
    auto* line = static_cast<unsigned char*>(malloc(LINEBUF_SIZE));
    if (line == nullptr) {
        fputs("out of memory\n", stderr);
        exit(1);
    }
    return line;
}

int stack_count() {
    return static_cast<int>(strlen(reinterpret_cast<char*>(v_wopen)));
}

bool in_stack(int id) {
    for (int i = 0; v_wopen[i] != 0; ++i)
        if (v_wopen[i] == id) return true;
    return false;
}

void stack_remove(int id) {
    int n = stack_count(), k = 0;
    for (int i = 0; i < n; ++i)
        if (v_wopen[i] != id) v_wopen[k++] = v_wopen[i];
    v_wopen[k] = 0;
}

void set_top_active() {
    int n = stack_count();
    v_aktiv_w = n > 0 ? v_wopen[n - 1] : WI_NONE;
}

void mark_all(WindowRecord& w) {
    for (int i = 0; i < w.height; ++i)
        w.changed[i] = 1;
}

bool overlaps(int a, int n, int b, int m) {
    return abs(a - b) + abs((a + n) - (b + m)) < n + m;
}

// Copies the part of window w2 that lies in the rectangle into the image.
void copy_into_map(const WindowRecord& w2, int top, int left, int height, int width) {
    int r0 = std::max(top, w2.top), r1 = std::min(top + height, w2.top + w2.height);
    int c0 = std::max(left, w2.left), c1 = std::min(left + width, w2.left + w2.width);
    for (int r = r0; r < r1; ++r) {
        const unsigned char* src = w2.lines[r - w2.top];
        memcpy(map[r] + c0, src + c0, static_cast<size_t>(c1 - c0));
        memcpy(map[r] + SCR_COLS + c0, src + SCR_COLS + c0, static_cast<size_t>(c1 - c0));
    }
}

void blank_map() {
    for (auto* line : map)
        P_FillLineBuff(line, ' ', static_cast<unsigned char>(AttributeTable[0]));
}

void compose(int id, bool with_self, int top, int left, int height, int width) {
    for (int i = 0; v_wopen[i] != 0; ++i) {
        int other = v_wopen[i];
        if (other == id && !with_self) continue;
        const WindowRecord& w2 = v_win[other];
        if (overlaps(top, height, w2.top, w2.height) && overlaps(left, width, w2.left, w2.width))
            copy_into_map(w2, top, left, height, width);
    }
}

void draw_map(int top, int left, int height, int width) {
    for (int r = top; r < top + height && r < SCR_ROWS; ++r)
        P_LineBuff(map[r], r + 1, left + 1, width);
}

void push_if_updating() {
    if (UpdScr__) P_Buff_out();
}

unsigned char* line_of(WindowRecord& w, int row) {
    return w.lines[row + w.frame - 1];
}

int index_of(const WindowRecord& w, int column) {
    return w.left + column + w.frame - 1;
}

// The position checks of the print operations.  Returns the length to
// print; row and column may be reduced.  Positions before the window's first
// cell are treated like positions beyond its end.
int check_w_p1(int id, int* row, int* column, int length, const char* what) {
    WindowRecord& w = v_win[id];
    int f = w.frame, W = w.width, H = w.height;
    bool row_bad = H < *row + f || *row + f < 1;
    bool col_bad = W < *column + f || *column + f < 1;
    bool len_bad = W < *column + length - 1 + f;
    if (!(row_bad || col_bad || len_bad || w.free)) return length;
    Honor(what);
    if (w.free) {
        Honor("WINDOW not initialized!");
        err__(26);
    }
    if (row_bad) {
        Honor("row value to high! (Reduced to 1)");
        *row = 1;
    }
    if (col_bad) {
        Honor("column value to high! (Reduced to 1)");
        *column = 1;
    }
    if (W < *column + length - 1 + f) {
        Honor("string length too long! (Reduced)");
        length = std::max(0, W - *column - f);
    }
    return length;
}

// Writes characters with one attribute into the window, drawing the span
// at once when asked.
void put_span(int id, int row, int column, const unsigned char* chars, const unsigned char* attrs,
              unsigned char attribute, int length, bool direct) {
    WindowRecord& w = v_win[id];
    if (length <= 0) return;
    unsigned char* line = line_of(w, row);
    int start = index_of(w, column);
    for (int i = 0; i < length; ++i) {
        int k = start + i;
        if (k < 0 || k >= SCR_COLS) continue;
        line[k] = chars[i];
        line[SCR_COLS + k] = attrs != nullptr ? attrs[i] : attribute;
    }
    w.changed[row + w.frame - 1] = 1;
    if (direct && v_writemode && id == v_aktiv_w) {
        P_LineBuff(line, w.top + row + w.frame, start + 1, length);
        P_Buff_out();
    }
}

void print_text(int id, int row, int column, const char* text, bool direct) {
    p_check(id);
    if (text[0] == '\0') return;
    int length = check_w_p1(id, &row, &column, static_cast<int>(strlen(text)), text);
    put_span(id, row, column, reinterpret_cast<const unsigned char*>(text), nullptr,
             static_cast<unsigned char>(v_win[id].attribute), length, direct);
}

void print_char(int id, int row, int column, char character, bool direct) {
    p_check(id);
    int length = check_w_p1(id, &row, &column, 1, "PRINTCHAR");
    unsigned char c = static_cast<unsigned char>(character);
    put_span(id, row, column, &c, nullptr, static_cast<unsigned char>(v_win[id].attribute), length,
             direct);
}

void frame_window(WindowRecord& w) {
    unsigned char a = ATR_SONDER;
    int L = w.left, R = w.left + w.width - 1;
    for (int i = 0; i < w.height; ++i) {
        unsigned char* line = w.lines[i];
        if (i == 0 || i == w.height - 1) {
            for (int k = L; k <= R; ++k) {
                line[k] = SonderMap[SonderHorizontal];
                line[SCR_COLS + k] = a;
            }
        }
        line[L] = SonderMap[SonderVertical];
        line[R] = SonderMap[SonderVertical];
        line[SCR_COLS + L] = a;
        line[SCR_COLS + R] = a;
    }
    unsigned char* first = w.lines[0];
    unsigned char* last = w.lines[w.height - 1];
    first[L] = SonderMap[SonderUpperLeft];
    first[R] = SonderMap[SonderUpperRight];
    last[L] = SonderMap[SonderLowerLeft];
    last[R] = SonderMap[SonderLowerRight];
}

void fill_table() {
    InitAttribute(AttributeTable);
}

} // namespace

void p_check(int id) {
    ensure_slots();
    if (id < 0 || id > WI_MAX || v_win[id].free) err__(24);
}

void Create_W(int* id, int row, int column, int height, int width, int noframe) {
    ensure_slots();
    int n = 0;
    do {
        ++n;
        if (n > WI_MAX) {
            P_Cls();
            err__(23);
        }
    } while (!v_win[n].free);
    if (row > SCR_ROWS || column > SCR_COLS || height > SCR_ROWS || width > SCR_COLS ||
        row + height > SCR_ROWS + 1 || column + width > SCR_COLS + 1 || row < 1 || column < 1 ||
        height < 1 || width < 1)
        err__(25);
    WindowRecord& w = v_win[n];
    w.top = row - 1;
    w.left = column - 1;
    w.width = width;
    w.height = height;
    w.attribute = AttributeTable[0];
    for (int i = 0; i < height; ++i) {
        w.lines[i] = alloc_line();
        P_FillLineBuff(w.lines[i], ' ', static_cast<unsigned char>(AttributeTable[0]));
        w.changed[i] = 1;
    }
    w.frame = (noframe == 0 && height >= 3 && width >= 3) ? 1 : 0;
    if (w.frame) frame_window(w);
    w.free = 0;
    *id = n;
}

void Center_Create_W(int* id, int row, int column, int height, int width, int noframe) {
    int f = noframe == 0 ? 1 : 0;
    if (row == -1) row = (24 - height - f) / 2;
    if (column == -1) column = (80 - width - f) / 2;
    Create_W(id, row, column, height, width, noframe);
}

void Rel_Create_W(int* id, int row_offset, int column_offset, int height, int width, int noframe) {
    if (v_aktiv_w == WI_NONE) {
        Create_W(id, 3, 1, height, width, noframe);
        return;
    }
    const WindowRecord& a = v_win[v_aktiv_w];
    int T = a.top, L = a.left;
    int dc = 80 - L - width - column_offset;
    if (dc < 0) column_offset += dc;
    int dr = 19 - T - height - row_offset;
    if (dr < 0) row_offset += dr;
    Create_W(id, T + row_offset + 1, L + column_offset + 1, height, width, noframe);
}

void Destroy_W(int id) {
    p_check(id);
    WindowRecord& w = v_win[id];
    if (in_stack(id)) {
        p_reog_w(id, 0);
        stack_remove(id);
        if (v_aktiv_w == id) set_top_active();
    }
    for (int i = 0; i < SCR_ROWS; ++i) {
        free(w.lines[i]);
        w.lines[i] = nullptr;
        w.changed[i] = 0;
    }
    w.free = 1;
    push_if_updating();
}

void Active_W(int id) {
    p_check(id);
    if (id == v_aktiv_w) return;
    stack_remove(id);
    int n = stack_count();
    v_wopen[n] = static_cast<unsigned char>(id);
    v_wopen[n + 1] = 0;
    v_aktiv_w = id;
    mark_all(v_win[id]);
    Refresh_W();
}

void De_Active_W(int id) {
    p_check(id);
    if (in_stack(id)) p_reog_w(id, 0);
    mark_all(v_win[id]);
    stack_remove(id);
    if (v_aktiv_w == id) set_top_active();
    push_if_updating();
}

void p_reog_w(int id, int with_self) {
    const WindowRecord& w = v_win[id];
    if (!with_self) blank_map();
    compose(id, with_self != 0, w.top, w.left, w.height, w.width);
    p_restore_w(id);
}

void p_restore_w(int id) {
    const WindowRecord& w = v_win[id];
    draw_map(w.top, w.left, w.height, w.width);
}

void Refresh_W() {
    if (v_aktiv_w == WI_NONE) return;
    WindowRecord& w = v_win[v_aktiv_w];
    for (int i = 0; i < w.height; ++i) {
        if (!w.changed[i]) continue;
        P_LineBuff(w.lines[i], w.top + i + 1, w.left + 1, w.width);
        w.changed[i] = 0;
    }
    if (UpdScr__ || v_writemode) P_Buff_out();
}

void Trick_Refresh(int id) {
    p_check(id);
    int old_active = v_aktiv_w, old_mode = v_writemode;
    v_aktiv_w = id;
    v_writemode = 1;
    Refresh_W();
    v_aktiv_w = old_active;
    v_writemode = old_mode;
}

void RefreshAny_W(int id) {
    p_check(id);
    const WindowRecord& w = v_win[id];
    compose(id, true, w.top, w.left, w.height, w.width);
    if (!in_stack(id)) copy_into_map(w, w.top, w.left, w.height, w.width);
    p_restore_w(id);
    push_if_updating();
}

void Refresh_All() {
    ReinitTerm();
    SysRef();
    go_xy(ax_, ay_);
}

void Get_Active_W(int* id) {
    *id = v_aktiv_w;
}

int Get_Direct() {
    return v_writemode;
}

void Set_Direct(int on) {
    v_writemode = on;
}

void RangeCl_W(int id, int row, int column, int height, int width) {
    p_check(id);
    WindowRecord& w = v_win[id];
    for (int r = row; r < row + height; ++r) {
        int li = r + w.frame - 1;
        if (li < 0 || li >= w.height) continue;
        for (int k = column; k < column + width; ++k) {
            int x = index_of(w, k);
            if (x < 0 || x >= SCR_COLS) continue;
            w.lines[li][x] = ' ';
            w.lines[li][SCR_COLS + x] = static_cast<unsigned char>(AttributeTable[0]);
        }
        w.changed[li] = 1;
    }
    if (v_writemode && id == v_aktiv_w) Refresh_W();
}

void Clear_W(int id) {
    p_check(id);
    const WindowRecord& w = v_win[id];
    RangeCl_W(id, 1, 1, w.height - 2 * w.frame, w.width - 2 * w.frame);
}

void Scr_Pos_W(int id, int row, int column, int height, int width, int direction) {
    p_check(id);
    WindowRecord& w = v_win[id];
    int first = row + w.frame - 1, last = first + height - 1;
    int x0 = index_of(w, column);
    first = std::max(first, 0);
    last = std::min(last, w.height - 1);
    x0 = std::max(x0, 0);
    int n = std::min(width, SCR_COLS - x0);
    if (first > last || n <= 0) return;
    auto copy_line = [&](int to, int from) {
        memcpy(w.lines[to] + x0, w.lines[from] + x0, static_cast<size_t>(n));
        memcpy(w.lines[to] + SCR_COLS + x0, w.lines[from] + SCR_COLS + x0, static_cast<size_t>(n));
    };
    auto blank_line = [&](int li) {
        memset(w.lines[li] + x0, ' ', static_cast<size_t>(n));
        memset(w.lines[li] + SCR_COLS + x0, AttributeTable[0], static_cast<size_t>(n));
    };
    if (direction == 0) {
        for (int li = first; li < last; ++li)
            copy_line(li, li + 1);
        blank_line(last);
    } else {
        for (int li = last; li > first; --li)
            copy_line(li, li - 1);
        blank_line(first);
    }
    for (int li = first; li <= last; ++li)
        w.changed[li] = 1;
    if (v_writemode && id == v_aktiv_w) Refresh_W();
}

void Scroll_W(int id, int direction) {
    p_check(id);
    const WindowRecord& w = v_win[id];
    Scr_Pos_W(id, 1, 1, w.height - 2 * w.frame, w.width - 2 * w.frame, direction);
}

void Move_W(int id, int row_offset, int column_offset) {
    p_check(id);
    WindowRecord& w = v_win[id];
    int nt = std::clamp(w.top + row_offset, 0, SCR_ROWS - w.height);
    int nl = std::clamp(w.left + column_offset, 0, SCR_COLS - w.width);
    if (nt == w.top && nl == w.left) return;
    int ot = w.top, ol = w.left;
    blank_map();
    compose(id, false, ot, ol, w.height, w.width);
    for (int i = 0; i < w.height; ++i) {
        memmove(w.lines[i] + nl, w.lines[i] + ol, static_cast<size_t>(w.width));
        memmove(w.lines[i] + SCR_COLS + nl, w.lines[i] + SCR_COLS + ol,
                static_cast<size_t>(w.width));
    }
    w.top = nt;
    w.left = nl;
    compose(id, true, nt, nl, w.height, w.width);
    draw_map(ot, ol, w.height, w.width);
    draw_map(nt, nl, w.height, w.width);
    if (UpdScr__ || v_writemode) P_Buff_out();
}

void Adjust_W(int id, int top, int left, int height, int width) {
    p_check(id);
    if (in_stack(id)) return;
    WindowRecord& w = v_win[id];
    w.top = top;
    w.left = left;
    // The line buffers stay those of the creation: a window does not grow.
    if (height != -1) w.height = std::min(height, w.height);
    if (width != -1) w.width = width;
}

void Get_Window_Paras(int id, int* row, int* column, int* height, int* width, int* noframe) {
    p_check(id);
    const WindowRecord& w = v_win[id];
    *row = w.top + 1;
    *column = w.left + 1;
    *height = w.height;
    *width = w.width;
    *noframe = w.frame ? 0 : 1;
}

int atr_index(const char* attribute) {
    int n = 0;
    for (int i = 0; i < 4 && attribute[i] != '\0'; ++i)
        if (attribute[i] == '1') n += 1 << i;
    return n;
}

void Set_Atr(int id, const char* attribute) {
    MSet_Atr(id, atr_index(attribute));
}

void MSet_Atr(int id, int n) {
    p_check(id);
    v_win[id].attribute = AttributeTable[n & 15];
}

void PrintStr(int id, int row, int column, const char* text) {
    print_text(id, row, column, text, true);
}

void PrintStr_Hidden(int id, int row, int column, const char* text) {
    print_text(id, row, column, text, false);
}

void PrintChar(int id, int row, int column, char character) {
    print_char(id, row, column, character, true);
}

void PrintChar_Hidden(int id, int row, int column, char character) {
    print_char(id, row, column, character, false);
}

void Center_PrintStr(int id, int row, const char* text) {
    p_check(id);
    int len = static_cast<int>(strlen(text));
    PrintStr(id, row, (v_win[id].width - len) / 2, text);
}

void Title_W(int id, const char* title, const char* attribute) {
    p_check(id);
    WindowRecord& w = v_win[id];
    if (!w.frame) return;
    int saved = w.attribute;
    Set_Atr(id, attribute);
    int len = static_cast<int>(strlen(title));
    PrintStr(id, 0, (w.width - len) / 2, title);
    w.attribute = saved;
}

void PrintSonder(int id, int row, int column, int index, int count) {
    p_check(id);
    if (index < 0 || index > 10) return;
    int length = check_w_p1(id, &row, &column, count, "Special Attributes");
    unsigned char chars[SCR_COLS];
    int n = std::clamp(length, 0, SCR_COLS);
    memset(chars, SonderMap[index], static_cast<size_t>(n));
    put_span(id, row, column, chars, nullptr,
             static_cast<unsigned char>((v_win[id].attribute + 1) & 0xFF), n, true);
}

void PrintNum(int id, int row, int column, double value) {
    char text[LIBSTR_SIZE];
    ConNumStr(text, value);
    PrintStr(id, row, column, text);
}

void PrintNumf(int id, int row, int column, const char* mask, double value) {
    char text[LIBSTR_SIZE];
    int overflow;
    Num_Str(text, value, mask, &overflow);
    PrintStr(id, row, column, text);
}

void PrintZeilenRec(int id, int row, int column, int count, const unsigned char* line) {
    p_check(id);
    WindowRecord& w = v_win[id];
    int li = row + w.frame - 1;
    if (li < 0 || li >= w.height) return;
    int n = std::clamp(count, 0, SCR_COLS);
    put_span(id, row, column, line, line + SCR_COLS, 0, n, true);
}

void LowerBox_W(int id) {
    int R, K, H, W, nf;
    Get_Window_Paras(id, &R, &K, &H, &W, &nf);
    for (int i = 0; i <= H - 2; ++i) {
        PrintSonder(id, R + i, K, SonderVertical, 1);
        PrintSonder(id, R + i, K + W - 1, SonderVertical, 1);
    }
    PrintSonder(id, R + H - 1, K + 1, SonderHorizontal, W - 2);
    PrintSonder(id, R + H - 1, K, SonderLowerLeft, 1);
    PrintSonder(id, R + H - 1, K + W - 1, SonderLowerRight, 1);
}

void UpperBox_W(int id) {
    int R, K, H, W, nf;
    Get_Window_Paras(id, &R, &K, &H, &W, &nf);
    PrintSonder(id, R, K + 1, SonderHorizontal, W - 2);
    PrintSonder(id, R, K, SonderUpperLeft, 1);
    PrintSonder(id, R, K + W - 1, SonderUpperRight, 1);
    for (int i = 1; i <= H - 1; ++i) {
        PrintSonder(id, R + i, K, SonderVertical, 1);
        PrintSonder(id, R + i, K + W - 1, SonderVertical, 1);
    }
}

void Box_W(int id, int row, int column, int height, int width) {
    PrintSonder(id, row, column + 1, SonderHorizontal, width);
    PrintSonder(id, row + height + 1, column + 1, SonderHorizontal, width);
    PrintSonder(id, row, column, SonderUpperLeft, 1);
    PrintSonder(id, row, column + width + 1, SonderUpperRight, 1);
    PrintSonder(id, row + height + 1, column, SonderLowerLeft, 1);
    PrintSonder(id, row + height + 1, column + width + 1, SonderLowerRight, 1);
    for (int r = row + 1; r <= row + height; ++r) {
        PrintSonder(id, r, column, SonderVertical, 1);
        PrintSonder(id, r, column + width + 1, SonderVertical, 1);
    }
}

void go_xy(int column, int row) {
    ax_ = column;
    ay_ = row;
    Set_Cur_Pos(column, row);
}

void Move_XY(int id, int column, int row) {
    p_check(id);
    const WindowRecord& w = v_win[id];
    Set_Cur_Pos(w.left + w.frame + column, w.top + w.frame + row);
}

void CursorOn() {
    P_Set_Cursor(1);
}

void CursorOff() {
    P_Set_Cursor(0);
}

void DAT_Beep() {
    Wi_Beep();
}

void InitWindowSystem(int keep_image) {
    ensure_slots();
    HiddenAccept = 0;
    InHelp__ = 0;
    InitDisplay(0);
    fill_table();
    __image = keep_image;
    for (int i = 1; i <= WI_MAX; ++i) {
        if (!v_win[i].free)
            for (auto*& line : v_win[i].lines) {
                free(line);
                line = nullptr;
            }
        v_win[i] = {};
        v_win[i].free = 1;
    }
    v_wopen[0] = 0;
    v_aktiv_w = WI_NONE;
    v_writemode = 0;
    oa = 0x7F;
    for (auto*& line : map) {
        if (line == nullptr) line = alloc_line();
    }
    blank_map();
    InitSonder(SonderMap);
    UpdScr__ = 0;
    WindowSystemInitialized = 1;
    if (!keep_image) P_Cls();
    if (keep_image) {
        Create_W(&__image_w, 1, 1, SCR_ROWS, SCR_COLS, 1);
        Load_Image();
        for (int i = 0; i < SCR_ROWS; ++i)
            Load_Image_Line();
        Active_W(__image_w);
    }
    CursorOff();
    Create_W(&v_Zeile20, 20, 1, 5, 80, 0);
    Active_W(v_Zeile20);
    Create_Tasten_W(&Tasten_W);
    Active_W(Tasten_W);
    AcceptPos[0] = 0;
    AcceptPos[1] = 1;
    pos_a = 1;
    UpdScr__ = 1;
    P_Buff_out();
    for (auto& item : Men)
        item[0] = '\0';
    for (auto& item : Tog.texts)
        item[0] = '\0';
    for (auto& state : Tog.states)
        state = 0;
    Tog.marking_key = KeyReturn;
    wi_debug_timers_start();
    dat_screen.fehler = Fehler;
    dat_screen.honor = Honor;
    dat_screen.exit_display = ExitDisplay;
}

void ExitWindowSystem() {
    if (!WindowSystemInitialized) return;
    UpdScr__ = 0;
    if (!__image) P_Cls();
    CursorOn();
    if (Tasten_W >= 1 && Tasten_W <= WI_MAX && !v_win[Tasten_W].free) Destroy_W(Tasten_W);
    UpdScr__ = 1;
    ExitDisplay();
    WindowSystemInitialized = 0;
    dat_screen = {nullptr, nullptr, nullptr};
}

void ReinitWindowSystem() {
    fill_table();
}
