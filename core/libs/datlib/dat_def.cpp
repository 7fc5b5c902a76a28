/*
 * Fills the program defaults either from a file or, in EmulateDefault, from built-in values. Both
 * put the 30 raw values into v_def first and then derive the paths, the date text and the
 * application name from fixed lines and columns of it, so the set_ helpers must run after their
 * lines are filled. Version and margins are parsed from the file's lines but simply zeroed when
 * emulated. Reading is all or nothing: a bad file ends in error 60 before v_def is touched.
 */
#include "datlib/dat_def.h"

#include "datlib/dat_date.h"
#include "datlib/dat_env.h"
#include "datlib/dat_err.h"
#include "datlib/dat_path.h"
#include "datlib/dat_sys.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char v_def[DEF_LINES][DEF_VALUE_MAX + 1] = {};
char v_application[9] = "";
int v_default_version = 0;
int v_printer_firstline = 0;
int v_printer_lastline = 0;
int v_printer_firstcolumn = 0;
int v_printer_lastcolumn = 0;

namespace {

constexpr int prefix_len = 5;
constexpr int default_paths = 6;

// Built-in data paths of the emulated defaults (lines 1 to 10).
const char* const DataPath[10] = {"./", "./", "./", "./", "./", "", "./", "./", "./", "./"};

struct DefLine {
    char text[DEF_VALUE_MAX + 1];
    int length;
    bool hex;
};

// Reads one value line (remark lines skipped) without its prefix; false
// when the file ends first, the line is shorter than its prefix or its
// value too long.
bool read_value_line(FILE* f, DefLine* line) {
    for (;;) {
        char raw[prefix_len + DEF_VALUE_MAX + 2];
        int n = 0, c;
        bool any = false;
        while ((c = getc(f)) != EOF && c != '\n') {
            any = true;
            // Carriage returns are dropped, so files with CRLF line ends read the same.
            if (c == '\r') continue;
            if (n == static_cast<int>(sizeof raw) - 1) return false;
            raw[n++] = static_cast<char>(c);
        }
        // A last line without a newline still counts; the end of the file is a failure when
        // nothing was read before it.
        if (c == EOF && !any) return false;
        raw[n] = '\0';
        if (raw[0] == 'R') continue;
        if (n < prefix_len) return false;
        line->hex = raw[0] == 'H';
        line->length = n - prefix_len;
        if (line->length > DEF_VALUE_MAX) return false;
        memcpy(line->text, raw + prefix_len, line->length + 1);
        return true;
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Decodes in place, which works because two digits yield one byte and writing never overtakes
// reading: "1B45" becomes the bytes 27 and 69. A zero byte ends the value, and an odd last digit
// is dropped.
void decode_hex(DefLine* line) {
    int out = 0;
    for (int i = 0; i + 1 < line->length; i += 2) {
        char byte = static_cast<char>(hex_digit(line->text[i]) * 16 + hex_digit(line->text[i + 1]));
        if (byte == '\0') break;
        line->text[out++] = byte;
    }
    line->text[out] = '\0';
    line->length = out;
}

void set_default_paths() {
    ClearPaths();
    for (int n = 0; n < default_paths; ++n)
        SetPath(n, v_def[n]);
}

// Columns from..to (1-based) of a value, blank filled past its end.
void columns(char* out, const char* value, int from, int to) {
    int len = static_cast<int>(strlen(value));
    int n = 0;
    for (int col = from; col <= to; ++col)
        out[n++] = col <= len ? value[col - 1] : ' ';
    out[n] = '\0';
}

void set_date_text() {
    char d[9];
    // The value holds DDMMYYYY in columns 7 to 14: "31121999" there gives "31.12.1999".
    columns(d, v_def[13], 7, 14);
    snprintf(v_date, sizeof v_date, "%.2s.%.2s.%.4s", d, d + 2, d + 4);
}

void set_application() {
    columns(v_application, v_def[10], 1, 8);
}

void set_default_version() {
    v_default_version = 0;
    const char* line = v_def[12];
    if (strlen(line) < 2) return;
    // A leading zero becomes a blank, which strtol skips: "07" gives 7. Text without a number
    // leaves the version at 0.
    char digits[3] = {line[0] == '0' ? ' ' : line[0], line[1], '\0'};
    char* end;
    long n = strtol(digits, &end, 10);
    if (end != digits) v_default_version = static_cast<int>(n);
}

void set_margins() {
    v_printer_firstline = v_printer_lastline = v_printer_firstcolumn = v_printer_lastcolumn = 0;
    const char* line = v_def[15];
    if (strlen(line) < 14) return;
    int* targets[4] = {&v_printer_firstline, &v_printer_lastline, &v_printer_firstcolumn,
                       &v_printer_lastcolumn};
    // The groups are three columns wide and start at column 3. After two other characters, "  1 60
    // 1 80" gives 1, 60, 1 and 80; a blank, zero or negative group leaves its margin at 0.
    for (int g = 0; g < 4; ++g) {
        char group[4];
        columns(group, line, 3 + 3 * g, 5 + 3 * g);
        char* end;
        double value = strtod(group, &end);
        if (end == group) continue;
        int n = static_cast<int>(std::trunc(value));
        if (n > 0) *targets[g] = n;
    }
}

} // namespace

void initdefault() {
    initdefault_from("DEFAULT.DAT");
}

void initdefault_from(const char* file_name) {
    FILE* f = fopen(file_name, "rb");
    if (f == nullptr) err__(60);
    DefLine lines[DEF_LINES];
    for (auto& line : lines) {
        if (!read_value_line(f, &line)) {
            fclose(f);
            err__(60);
        }
    }
    for (int i = 0; i < DEF_LINES; ++i) {
        if (lines[i].hex) decode_hex(&lines[i]);
        memcpy(v_def[i], lines[i].text, sizeof v_def[i]);
    }
    set_default_paths();
    fclose(f);
    set_date_text();
    set_application();
    set_default_version();
    set_margins();
}

void EmulateDefault() {
    for (int i = 0; i < 10; ++i)
        snprintf(v_def[i], sizeof v_def[i], "%s", DataPath[i]);
    for (int i = 10; i < 20; ++i) {
        // Blanks rather than empty strings: the date is written at offset 6 below, and a
        // terminator before it would hide it from set_date_text.
        memset(v_def[i], ' ', LIBSTR_MAX);
        v_def[i][LIBSTR_MAX] = '\0';
    }
    for (int i = 20; i < DEF_LINES; ++i)
        v_def[i][0] = '\0';
    set_default_paths();
    set_application();
    SystemZeitRec now;
    SystemZeit(&now);
    char date[40];
    // Blank padding keeps the text at 8 characters: 5 March 2024 gives " 5 32024" and so v_date "
    // 5. 3.2024".
    snprintf(date, sizeof date, "%2d%2d%4d", now.day % 100, now.month % 100, now.year % 10000);
    memcpy(v_def[13] + 6, date, 8);
    set_date_text();
    v_default_version = 0;
    v_printer_firstline = v_printer_lastline = v_printer_firstcolumn = v_printer_lastcolumn = 0;
}

void exitdefault() {
    for (int n = 0; n < default_paths; ++n)
        PathArray[n] = PathEntry{};
}
