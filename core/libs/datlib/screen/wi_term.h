// Terminal layer of the screen library: the physical screen of 24 rows by
// 80 columns, the line writer, the cursor, the bell, the key reader with the
// library's key codes and the character maps between the terminal's code
// page and the library's internal ISO 8859-1.
//
// On Linux the terminal is the controlling terminal: keys come from it in
// raw mode (escape sequences of VT100/xterm keys are turned into the same
// two-code pairs the PC keyboard reader gives), and output goes to the
// standard output.  "Console" output keeps the whole screen image and sends
// only the cells that changed since the last push; with QUORIXUSEVT100 set,
// every line span is sent as it is written.
#pragma once

#include <array>
#include <cstdint>

enum LibKeyCode {
    KeyRedraw = 0,
    KeyChar = 1,
    KeyTab = 2,
    KeyNoFunction = 3,
    KeyClear = 4,
    KeyHelp = 5,
    KeyBackspace = 6,
    KeyDelete = 7,
    KeyLeft = 8,
    KeyRight = 9,
    KeyUp = 10,
    KeyDown = 11,
    KeyInsert = 12,
    KeyReturn = 13,
    KeyF1 = 14,
    KeyF2 = 15,
    KeyF3 = 16,
    KeyF4 = 17,
    KeyF5 = 18,
    KeyF6 = 19,
    KeyF7 = 20,
    KeyF8 = 21,
    KeyCtrlY = 22,
    KeyNone = 23,
    KeyHome = 24,
    KeyEnd = 25,
    KeyPageDown = 26,
    KeyPageUp = 27,
    KeyCtrlL = 28,
    KeyCtrlD = 29,
    KeyF9 = 30,
};

constexpr int SCR_ROWS = 24;
constexpr int SCR_COLS = 80;
// A line buffer: the 80 characters of a screen row, then their 80
// display-attribute bytes.
constexpr int LINEBUF_SIZE = 2 * SCR_COLS;

// Display attribute bits.
constexpr unsigned char ATR_SONDER = 0x01; // character is a line-drawing index
constexpr unsigned char ATR_BRIGHT = 0x20;
constexpr unsigned char ATR_REVERSE = 0x40;

struct ScreenCell {
    unsigned char ch;
    uint16_t colour; // 7 normal, 15 bright, 0x70 reverse, 0xF0 both
};
extern ScreenCell screen[SCR_ROWS][SCR_COLS];
extern int PosX, PosY;
extern unsigned char oa;

extern unsigned char OutputSonderMap[11];
extern unsigned char DumpSonderMap[11];
extern int input_map[256];
extern int output_map[256];
extern const std::array<int, 256> input_map_ibmpc;
extern const std::array<int, 256> output_map_ibmpc;
extern const char* const symbol_tab[256];

int usevt100();
// Sizes the terminal window to the given cells (xterm window request).
void ResizeConBufAndWindow(int handle, int columns, int rows);
void InitDisplay(int ignored);
void ExitDisplay();
void P_Cls();
void P_Buff_out();
void P_LineBuff(const unsigned char* line, int row, int column, int count);
void P_FillLineBuff(unsigned char* line, unsigned char character, unsigned char attribute);
void Set_Cur_Pos(int column, int row);
void P_Set_Cursor(int visible);
void Wi_Beep();
void InitAttribute(int* table);
void InitSonder(unsigned char* table);
void ex__attribute(unsigned char attribute);

void Init_Maps();
void map_from_file(int which, const char* path);
int MAP_Input(int code);

int Get_Key(char* character);
int Get_Key_Nowait(char* character);
int IsReallyAKeyPressed();
int EX__Inkey(int* code);

void Error_String(int x, int y, const char* text, int maxlen);
void Error_Integer(int x, int y, int n);
void Error_Rahmen();
void Error_Wait();

int vga_check();
void switch_vga();
void vga_switch_text();
void ReinitTerm();
void Load_Image();
void Load_Image_Line();
void SysRef();
void save_image_();
void SaveScreenToFile(const char* name);
void LoadFileToScreen(const char* name);

// --- Linux terminal interface --------------------------------------------

// The raw key reader in place of the PC console's: one code per call, the
// keys that the PC keyboard gives as two codes (0 or 224 and a scan code)
// decoded from the terminal's escape sequences.  -1 at end of input.
int term_getch();
int term_kbhit();
// Where keys are read from (default: standard input, or /dev/tty when that
// is not a terminal) and how long a lone Escape is awaited.
void term_set_input_fd(int fd);
extern int term_escape_timeout_ms;
// Library key codes (with their character) that Get_Key answers once the
// terminal's input has ended: the way to key codes that no terminal sends
// (4, the clear key of other keyboards), which the dialogues still handle.
void term_queue_key(int key_code, char character = 0);
// Where the screen goes (default: standard output).
void term_set_output_fd(int fd);
// Terminal bytes are sent as UTF-8 (box characters and 8-bit text of code
// page 437 converted) when the locale says so; decided at InitDisplay.
extern int term_utf8;
int term_locale_is_utf8();
// Unicode of a code page 437 byte, and back (0 when not in the code page).
int cp437_to_unicode(int code);
int unicode_to_cp437(int u);
// Raw mode on and off; the terminal is put back on every exit path.
void term_raw_on();
void term_restore();
// What happens when the terminal's input ends (hang-up): by default the
// terminal is restored and the program ends with status 1.
extern void (*term_input_lost)();
