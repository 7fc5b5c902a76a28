// Printer output: text with embedded meta commands (between bytes 5) turned
// into the byte stream of a character printer on continuous paper, with
// line counting, page headers and footers, blocks kept on one page, page
// numbers, dates and carry-over values, and the printer's pitch and bold
// sequences from the program defaults.  Only printer number 2 exists.
#pragma once

constexpr int LPR_PRINTER = 2;
constexpr int LPR_TEXTLINES = 25;
constexpr int LPR_LINE = 250;
constexpr int LPR_BLOCK = 1000;

enum LprMetaCode {
    META_NL = 1,
    META_NP = 2,
    META_10Z = 3,
    META_12Z = 4,
    META_16Z = 5,
    META_FETTEIN = 6,
    META_FETTAUS = 7,
    META_KOPFEND = 8,
    META_FUSSEND = 9,
    META_TTMMJJ = 10,
    META_TTMMJJJJ = 11,
    META_PAGE = 12,
    META_UEBERTRAG = 13,
    META_BB = 14,
    META_BE = 15,
    META_UNKNOWN = 9999,
};

struct LprMeta {
    const char* name;
    int code;
};
extern LprMeta LprMetas[15];
void define_LprMetas();
// The code of a meta name (as between the bytes 5, "PAGE," with its comma).
int lpr_meta_code(const char* name, int length);

// A header or footer: 25 zero-terminated lines.
using LprText = char[LPR_TEXTLINES][LPR_LINE + 1];

struct LprDrucker {
    int open;
    int paper; // paper length in lines
    int lines; // lines printed on the current page
    int page;
    int kopf_set;
    int fuss_set;
    int fuss_lines;
    LprText fuss;
    LprText kopf;
    char buffer[LPR_LINE];
    int count;
    int had_output;
    int block;
    char block_buffer[LPR_BLOCK];
    int block_len;
    double uebertrag[10];
    int printed; // characters printed by the current Print call
    int width;   // field width of the current Print call
    int status;
};
extern LprDrucker lpr_drucker;

void initlpr();
void exitlpr();
void druck_start(int printer, const char* title, int* status);
void druck_ende(int printer);
void LprSetPaperLength(int printer, int lines);
int LprGetPaperLength(int printer);
int LprGetPage(int printer);
void define_kopf(int printer, const LprText text);
void define_fuss(int printer, const LprText text);
void define_uebertrag(int printer, int slot, double value);
// *lines_left is not set while a block is being collected.
void Print(int printer, const char* text, int width, int* lines_left, int* status);

// Puts initlpr/exitlpr and the list printer's start into the data
// library's start and end, and the help viewer into the screen library.
void print_register();
