#include "datlib/screen/wi_term.h"

#include "datlib/dat_env.h"
#include "datlib/textdb.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

ScreenCell screen[SCR_ROWS][SCR_COLS];
int PosX = 1;
int PosY = 1;
unsigned char oa = 0;
unsigned char OutputSonderMap[11];
unsigned char DumpSonderMap[11];
int input_map[256];
int output_map[256];
int term_escape_timeout_ms = 50;
int term_utf8 = 0;

namespace {

// Code page 437, codes 128 to 255, as Unicode.
constexpr uint16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Terminal code to internal code: the glyph correspondence of code page
// 437 and ISO 8859-1, with the library's own entries.
constexpr std::array<int, 256> make_input_ibmpc() {
    std::array<int, 256> m{};
    for (int c : {0, 7, 9, 10, 12, 13})
        m[c] = c;
    for (int c = 32; c < 127; ++c)
        m[c] = c;
    for (int c = 128; c < 256; ++c)
        m[c] = cp437_high[c - 128] <= 0xFF ? cp437_high[c - 128] : 0;
    m[21] = 182;
    m[145] = 215;
    m[158] = 164;
    m[237] = 248;
    m[249] = 183;
    return m;
}

constexpr std::array<int, 256> make_output_ibmpc() {
    std::array<int, 256> m{};
    for (int c : {0, 7, 9, 10, 12, 13})
        m[c] = c;
    for (int c = 32; c < 127; ++c)
        m[c] = c;
    for (int c = 128; c < 256; ++c)
        if (cp437_high[c - 128] <= 0xFF) m[cp437_high[c - 128]] = c;
    m[164] = 158;
    m[167] = 0;
    m[182] = 21;
    m[215] = 145;
    m[230] = 0;
    m[248] = 237;
    return m;
}

constexpr unsigned char sonder_codes[11] = {191, 217, 218, 192, 196, 179, 197, 194, 193, 195, 180};

// --- output -----------------------------------------------------------------

int out_fd = STDOUT_FILENO;
char out_buf[16384];
size_t out_len = 0;

void out_flush() {
    size_t done = 0;
    while (done < out_len) {
        ssize_t n = write(out_fd, out_buf + done, out_len - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // a terminal that is gone takes nothing more
        done += static_cast<size_t>(n);
    }
    out_len = 0;
}

void out_bytes(const char* s, size_t n) {
    if (out_len + n > sizeof out_buf) out_flush();
    if (n > sizeof out_buf) n = sizeof out_buf;
    memcpy(out_buf + out_len, s, n);
    out_len += n;
}

void out_str(const char* s) {
    out_bytes(s, strlen(s));
}

void out_goto(int row, int column) {
    char b[32];
    snprintf(b, sizeof b, "\033[%d;%dH", row, column);
    out_str(b);
}

void out_unicode(int u) {
    char b[4];
    if (u < 0x80) {
        b[0] = static_cast<char>(u);
        out_bytes(b, 1);
    } else if (u < 0x800) {
        b[0] = static_cast<char>(0xC0 | (u >> 6));
        b[1] = static_cast<char>(0x80 | (u & 0x3F));
        out_bytes(b, 2);
    } else {
        b[0] = static_cast<char>(0xE0 | (u >> 12));
        b[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (u & 0x3F));
        out_bytes(b, 3);
    }
}

// One terminal code on the terminal.  Control codes never reach it as
// such: they would move the cursor or start a sequence of their own.
void out_code(int code, char for_control) {
    if (code < 32 || code == 127) {
        if (code == 21 && term_utf8)
            out_unicode(0x00B6);
        else
            out_bytes(&for_control, 1);
    } else if (code < 128 || !term_utf8) {
        char c = static_cast<char>(code);
        out_bytes(&c, 1);
    } else {
        out_unicode(cp437_high[code - 128]);
    }
}

int terminal_code(unsigned char ch, unsigned char attribute) {
    if (attribute & ATR_SONDER) return ch < 11 ? OutputSonderMap[ch] : 0;
    return output_map[ch];
}

uint16_t console_colour(unsigned char attribute) {
    bool bright = attribute & ATR_BRIGHT, reverse = attribute & ATR_REVERSE;
    if (bright && reverse) return 0xF0;
    if (reverse) return 0x70;
    if (bright) return 15;
    return 7;
}

// What the terminal shows in console mode, so that a push sends only the
// cells that changed.
ScreenCell shown[SCR_ROWS][SCR_COLS];
bool shown_valid = false;
uint16_t sent_colour = 7;
int cursor_visible = 1;
int cursor_sent = -1;

void send_colour(uint16_t colour) {
    if (colour == sent_colour) return;
    out_str("\033[0m");
    if (colour == 15 || colour == 0xF0) out_str("\033[1m");
    if (colour == 0x70 || colour == 0xF0) out_str("\033[7m");
    sent_colour = colour;
}

void console_clear() {
    out_str("\033[0m\033[H\033[2J");
    sent_colour = 7;
    for (auto& row : shown)
        for (auto& cell : row)
            cell = {' ', 7};
    shown_valid = true;
}

void console_push() {
    for (int r = 0; r < SCR_ROWS; ++r) {
        int c = 0;
        while (c < SCR_COLS) {
            auto differs = [&](int k) {
                return !shown_valid || screen[r][k].ch != shown[r][k].ch ||
                       screen[r][k].colour != shown[r][k].colour;
            };
            if (!differs(c)) {
                ++c;
                continue;
            }
            out_goto(r + 1, c + 1);
            while (c < SCR_COLS && differs(c)) {
                send_colour(screen[r][c].colour);
                out_code(screen[r][c].ch, screen[r][c].ch == 0 ? ' ' : '.');
                shown[r][c] = screen[r][c];
                ++c;
            }
        }
    }
    shown_valid = true;
    send_colour(7);
    if (cursor_sent != cursor_visible) {
        out_str(cursor_visible ? "\033[?25h" : "\033[?25l");
        cursor_sent = cursor_visible;
    }
    out_goto(PosY, PosX);
    out_flush();
}

int output_mode = -1; // -1 not decided, 0 console, 1 VT100
bool display_ended = false;

// --- terminal modes ----------------------------------------------------------

int in_fd = -1;
struct termios saved_modes;
bool modes_saved = false;
bool handlers_set = false;

int input_fd() {
    if (in_fd < 0) {
        in_fd = STDIN_FILENO;
        if (!isatty(in_fd)) {
            int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0) in_fd = fd;
        }
    }
    return in_fd;
}

void restore_modes_only() {
    if (modes_saved) tcsetattr(input_fd(), TCSADRAIN, &saved_modes);
}

void on_fatal_signal(int sig) {
    // Only what is safe in a handler: the saved modes and a few bytes.
    restore_modes_only();
    static const char reset[] = "\033[0m\033[?25h\r\n";
    ssize_t ignored = write(out_fd, reset, sizeof reset - 1);
    (void)ignored;
    signal(sig, SIG_DFL);
    raise(sig);
}

void restore_at_exit() {
    term_restore();
}

void install_handlers() {
    if (handlers_set) return;
    handlers_set = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_DFL) signal(sig, on_fatal_signal);
    }
    atexit(restore_at_exit);
}

void default_input_lost() {
    term_restore();
    fputs("terminal input closed\n", stderr);
    exit(1);
}

// --- key reader ----------------------------------------------------------------

std::deque<int> pending; // decoded codes not yet taken
std::deque<std::pair<int, char>> queued_keys; // answered after the input's end
int unread_byte = -1;

// One byte from the terminal: -1 when none came within the time-out
// (timeout_ms < 0 waits for ever), -2 at end of input.
int read_byte(int timeout_ms) {
    if (unread_byte >= 0) {
        int b = unread_byte;
        unread_byte = -1;
        return b;
    }
    int fd = input_fd();
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) return -1;
        if (r < 0) return -2;
        unsigned char b;
        ssize_t n = read(fd, &b, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return -2;
        return b;
    }
}

// A key that the PC keyboard gives as a prefix and a scan code.
int pair(int prefix, int scan) {
    pending.push_back(scan);
    return prefix;
}

int unknown_key() {
    return pair(0, 0);
}

int tilde_key(int n) {
    switch (n) {
    case 1:
    case 7:
        return pair(224, 71);
    case 2:
        return pair(224, 82);
    case 3:
        return pair(224, 83);
    case 4:
    case 8:
        return pair(224, 79);
    case 5:
        return pair(224, 73);
    case 6:
        return pair(224, 81);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return pair(0, 59 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return pair(0, 64 + n - 17);
    case 23:
        return pair(224, 133);
    case 24:
        return pair(224, 134);
    default:
        return unknown_key();
    }
}

int letter_key(int c) {
    switch (c) {
    case 'A':
        return pair(224, 72);
    case 'B':
        return pair(224, 80);
    case 'C':
        return pair(224, 77);
    case 'D':
        return pair(224, 75);
    case 'H':
        return pair(224, 71);
    case 'F':
        return pair(224, 79);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return pair(0, 59 + c - 'P');
    case 'M':
        return 13; // keypad Enter
    default:
        return unknown_key();
    }
}

int decode_csi() {
    int c = read_byte(term_escape_timeout_ms);
    if (c == '[') { // the Linux console's F1 to F5
        c = read_byte(term_escape_timeout_ms);
        if (c >= 'A' && c <= 'E') return pair(0, 59 + c - 'A');
        return unknown_key();
    }
    int params[4] = {0, 0, 0, 0};
    int np = 0;
    bool any = false, odd = false;
    while (c >= 0x20 && c <= 0x3F) {
        if (c >= '0' && c <= '9') {
            if (np < 4) params[np] = params[np] * 10 + (c - '0');
            any = true;
        } else if (c == ';') {
            ++np;
        } else {
            odd = true; // private markers and intermediates
        }
        c = read_byte(term_escape_timeout_ms);
    }
    if (c < 0x40 || c > 0x7E) return unknown_key(); // cut off
    if (odd) return unknown_key();
    // A modifier (Shift, Alt, Ctrl) makes another key of the PC keyboard
    // that the library does not know.
    if (np >= 1 && params[1] > 1) return unknown_key();
    if (c == '~') return any ? tilde_key(params[0]) : unknown_key();
    return letter_key(c);
}

int decode_ss3() {
    int c = read_byte(term_escape_timeout_ms);
    bool modified = false;
    while (c >= '0' && c <= '9') {
        modified = true;
        c = read_byte(term_escape_timeout_ms);
    }
    if (c < 0 || modified) return unknown_key();
    return letter_key(c);
}

int decode_escape() {
    int c = read_byte(term_escape_timeout_ms);
    if (c < 0) return 27; // a lone Escape
    if (c == '[') return decode_csi();
    if (c == 'O') return decode_ss3();
    if (c == 27) {
        unread_byte = 27;
        return 27;
    }
    return unknown_key(); // Alt and a key
}

int decode_utf8(int lead) {
    int need, u;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        u = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        u = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        u = lead & 0x07;
    } else {
        return unknown_key();
    }
    for (int i = 0; i < need; ++i) {
        int c = read_byte(term_escape_timeout_ms);
        if (c < 0) return unknown_key();
        if ((c & 0xC0) != 0x80) {
            unread_byte = c;
            return unknown_key();
        }
        u = (u << 6) | (c & 0x3F);
    }
    int code = unicode_to_cp437(u);
    if (code == 0 || code == 224) return unknown_key();
    return code;
}

// The next code; at end of input -1 (after term_input_lost when asked).
int next_code(bool end_is_fatal) {
    if (!pending.empty()) {
        int c = pending.front();
        pending.pop_front();
        return c;
    }
    int b = read_byte(-1);
    if (b == -2) {
        if (end_is_fatal) term_input_lost();
        return -1;
    }
    if (b == 27) return decode_escape();
    if (b == 127) return 8; // the Backspace key of Unix terminals
    // 0 and 224 are prefixes of the keyboard reader, never typed codes.
    if (b == 0) return unknown_key();
    if (b >= 0x80 && term_utf8) return decode_utf8(b);
    if (b == 224) return unknown_key();
    return b;
}

int ctrl_f_key(int c) {
    if (c >= '1' && c <= '8') return KeyF1 + (c - '1');
    switch (c) {
    case '0':
        return KeyReturn;
    case '9':
        return KeyF9;
    case 'h':
        return KeyLeft;
    case 'j':
        return KeyDown;
    case 'k':
        return KeyUp;
    case 'l':
        return KeyRight;
    case 'b':
        return KeyPageUp;
    case 'f':
        return KeyPageDown;
    case 'x':
        return KeyDelete;
    case 'i':
        return KeyInsert;
    case '?':
        return KeyHelp;
    default:
        return KeyNone;
    }
}

void load_map_for(const char* variable, const char* message, int which) {
    const char* value = getenv(variable);
    char path[LIBSTR_SIZE];
    char identifier[LIBSTR_SIZE];
    bool found = false;
    if (value != nullptr) {
        snprintf(identifier, sizeof identifier, "%s", value);
        found = LookUpDefaultFile(path, "char_table", LanguageSearchPath, identifier) == 0;
    }
    if (!found) {
        snprintf(identifier, sizeof identifier, "%s", LanguageIdentifier);
        found = LookUpDefaultFile(path, "char_table", LanguageSearchPath, identifier) == 0;
    }
    if (!found) {
        fprintf(stderr, message, identifier);
        fflush(stderr);
        return;
    }
    if (value != nullptr) map_from_file(which, path);
}

} // namespace

const std::array<int, 256> input_map_ibmpc = make_input_ibmpc();
const std::array<int, 256> output_map_ibmpc = make_output_ibmpc();

void (*term_input_lost)() = default_input_lost;

const char* const symbol_tab[256] = {"notdef",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "CTRL_BELL",
                                     "notdef",
                                     "CTRL_HTAB",
                                     "CTRL_NL",
                                     "notdef",
                                     "CTRL_FF",
                                     "CTRL_CR",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "notdef",
                                     "space",
                                     "exclam",
                                     "quotedbl",
                                     "numbersign",
                                     "dollar",
                                     "percent",
                                     "ampersand",
                                     "quoteright",
                                     "parenleft",
                                     "parenright",
                                     "asterisk",
                                     "plus",
                                     "comma",
                                     "minus",
                                     "period",
                                     "slash",
                                     "zero",
                                     "one",
                                     "two",
                                     "three",
                                     "four",
                                     "five",
                                     "six",
                                     "seven",
                                     "eight",
                                     "nine",
                                     "colon",
                                     "semicolon",
                                     "less",
                                     "equal",
                                     "greater",
                                     "question",
                                     "at",
                                     "A",
                                     "B",
                                     "C",
                                     "D",
                                     "E",
                                     "F",
                                     "G",
                                     "H",
                                     "I",
                                     "J",
                                     "K",
                                     "L",
                                     "M",
                                     "N",
                                     "O",
                                     "P",
                                     "Q",
                                     "R",
                                     "S",
                                     "T",
                                     "U",
                                     "V",
                                     "W",
                                     "X",
                                     "Y",
                                     "Z",
                                     "bracketleft",
                                     "backslash",
                                     "bracketright",
                                     "asciicircum",
                                     "underscore",
                                     "quoteleft",
                                     "a",
                                     "b",
                                     "c",
                                     "d",
                                     "e",
                                     "f",
                                     "g",
                                     "h",
                                     "i",
                                     "j",
                                     "k",
                                     "l",
                                     "m",
                                     "n",
                                     "o",
                                     "p",
                                     "q",
                                     "r",
                                     "s",
                                     "t",
                                     "u",
                                     "v",
                                     "w",
                                     "x",
                                     "y",
                                     "z",
                                     "braceleft",
                                     "bar",
                                     "braceright",
                                     "asciitilde",
                                     "byte_127",
                                     "grave",
                                     "circumflex",
                                     "tilde",
                                     "dotlessi",
                                     "florin",
                                     "quotedblleft",
                                     "quotedblright",
                                     "guilsinglleft",
                                     "guilsinglright",
                                     "fi",
                                     "fl",
                                     "dagger",
                                     "daggerdbl",
                                     "endash",
                                     "bullet",
                                     "breve",
                                     "quotedblbase",
                                     "ellipsis",
                                     "perthousand",
                                     "trademark",
                                     "byte_148",
                                     "byte_149",
                                     "byte_150",
                                     "byte_151",
                                     "byte_152",
                                     "byte_153",
                                     "byte_154",
                                     "byte_155",
                                     "byte_156",
                                     "byte_157",
                                     "byte_158",
                                     "byte_159",
                                     "nobreakspace",
                                     "exclamdown",
                                     "cent",
                                     "sterling",
                                     "currency",
                                     "yen",
                                     "brokenbar",
                                     "section",
                                     "diaeresis",
                                     "copyright",
                                     "ordfeminine",
                                     "guillemotleft",
                                     "notsign",
                                     "hyphen",
                                     "registered",
                                     "macron",
                                     "degree",
                                     "plusminus",
                                     "twosuperior",
                                     "threesuperior",
                                     "acute",
                                     "mu",
                                     "paragraph",
                                     "periodcentered",
                                     "cedilla",
                                     "onesuperior",
                                     "ordmasculine",
                                     "guillemotright",
                                     "onequarter",
                                     "onehalf",
                                     "threequarters",
                                     "questiondown",
                                     "Agrave",
                                     "Aacute",
                                     "Acircumflex",
                                     "Atilde",
                                     "Adiaeresis",
                                     "Aring",
                                     "AE",
                                     "Ccedilla",
                                     "Egrave",
                                     "Eacute",
                                     "Ecircumflex",
                                     "Ediaeresis",
                                     "Igrave",
                                     "Iacute",
                                     "Icircumflex",
                                     "Idiaeresis",
                                     "Eth",
                                     "Ntilde",
                                     "Ograve",
                                     "Oacute",
                                     "Ocircumflex",
                                     "Otilde",
                                     "Odiaeresis",
                                     "multiply",
                                     "Ooblique",
                                     "Ugrave",
                                     "Uacute",
                                     "Ucircumflex",
                                     "Udiaeresis",
                                     "Yacute",
                                     "Thorn",
                                     "ssharp",
                                     "agrave",
                                     "aacute",
                                     "acircumflex",
                                     "atilde",
                                     "adiaeresis",
                                     "aring",
                                     "ae",
                                     "ccedilla",
                                     "egrave",
                                     "eacute",
                                     "ecircumflex",
                                     "ediaeresis",
                                     "igrave",
                                     "iacute",
                                     "icircumflex",
                                     "idiaeresis",
                                     "eth",
                                     "ntilde",
                                     "ograve",
                                     "oacute",
                                     "ocircumflex",
                                     "otilde",
                                     "odiaeresis",
                                     "division",
                                     "oslash",
                                     "ugrave",
                                     "uacute",
                                     "ucircumflex",
                                     "udiaeresis",
                                     "yacute",
                                     "thorn",
                                     "ydiaeresis"};

int cp437_to_unicode(int code) {
    if (code < 0 || code > 255) return 0;
    if (code >= 128) return cp437_high[code - 128];
    if (code == 21) return 0x00B6; // the library's paragraph sign
    return code >= 32 && code < 127 ? code : 0;
}

int unicode_to_cp437(int u) {
    if (u >= 32 && u < 127) return u;
    if (u == 0x00B6) return 21;
    for (int i = 0; i < 128; ++i)
        if (cp437_high[i] == u) return 128 + i;
    return 0;
}

int term_locale_is_utf8() {
    const char* v = nullptr;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        v = getenv(name);
        if (v != nullptr && *v != '\0') break;
        v = nullptr;
    }
    if (v == nullptr) return 0;
    char low[128];
    size_t i = 0;
    for (; v[i] && i + 1 < sizeof low; ++i)
        low[i] = static_cast<char>(tolower(static_cast<unsigned char>(v[i])));
    low[i] = '\0';
    return strstr(low, "utf-8") != nullptr || strstr(low, "utf8") != nullptr;
}

void term_set_input_fd(int fd) {
    in_fd = fd;
    pending.clear();
    unread_byte = -1;
    queued_keys.clear();
}

void term_queue_key(int key_code, char character) {
    queued_keys.emplace_back(key_code, character);
}

void term_set_output_fd(int fd) {
    out_flush();
    out_fd = fd;
}

void term_raw_on() {
    int fd = input_fd();
    if (!isatty(fd)) return;
    if (!modes_saved) {
        if (tcgetattr(fd, &saved_modes) != 0) return;
        modes_saved = true;
    }
    install_handlers();
    struct termios raw = saved_modes;
    raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP);
    raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Ctrl-Z is a key here; a program stopped in raw mode would leave the
    // shell without echo.
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    tcsetattr(fd, TCSADRAIN, &raw);
}

void term_restore() {
    if (out_len > 0) out_flush();
    if (modes_saved) {
        out_str("\033[0m\033[?25h");
        out_flush();
        restore_modes_only();
    }
}

int term_getch() {
    return next_code(true);
}

int term_kbhit() {
    if (!pending.empty() || unread_byte >= 0) return 1;
    struct pollfd p = {input_fd(), POLLIN, 0};
    return poll(&p, 1, 0) > 0 ? 1 : 0;
}

// --- the operations of the layer ------------------------------------------------

int usevt100() {
    if (output_mode < 0) {
        output_mode = getenv("QUORIXUSEVT100") != nullptr ? 1 : 0;
        if (output_mode == 0) ResizeConBufAndWindow(out_fd, SCR_COLS, SCR_ROWS);
    }
    return output_mode;
}

void ResizeConBufAndWindow(int handle, int columns, int rows) {
    if (!isatty(handle)) return;
    char b[40];
    snprintf(b, sizeof b, "\033[8;%d;%dt", rows, columns);
    out_str(b);
    out_flush();
}

void InitDisplay(int) {
    Init_Maps();
    term_utf8 = term_locale_is_utf8();
    term_raw_on();
    display_ended = false;
    if (usevt100()) {
        out_str("\033[H\033[J");
        out_flush();
    } else {
        console_clear();
        cursor_sent = -1;
        out_flush();
    }
}

void ExitDisplay() {
    if (!WindowSystemInitialized || display_ended) return;
    P_Cls();
    P_Buff_out();
    P_Set_Cursor(1);
    if (usevt100()) out_str("\033[?25h");
    Set_Cur_Pos(1, SCR_ROWS);
    if (!usevt100()) console_clear();
    out_flush();
    display_ended = true;
    term_restore();
}

void P_Cls() {
    if (!WindowSystemInitialized) return;
    if (usevt100()) {
        PosX = 1;
        PosY = 1;
        out_str("\033[H\033[J");
        out_flush();
    } else {
        for (auto& row : screen)
            for (auto& cell : row)
                cell = {' ', 7};
        P_Buff_out();
    }
}

void P_Buff_out() {
    if (usevt100()) {
        out_goto(PosY, PosX);
        out_flush();
    } else {
        console_push();
    }
}

void P_LineBuff(const unsigned char* line, int row, int column, int count) {
    if (row < 1 || row > SCR_ROWS || column < 1) return;
    int first = column - 1;
    int last = std::min(column + count - 2, SCR_COLS - 1);
    if (!usevt100()) {
        for (int i = first; i <= last; ++i) {
            unsigned char a = line[SCR_COLS + i];
            screen[row - 1][i] = {static_cast<unsigned char>(terminal_code(line[i], a)),
                                  console_colour(a)};
        }
        return;
    }
    out_goto(row, column);
    for (int i = first; i <= last; ++i) {
        unsigned char a = line[SCR_COLS + i];
        if (a != oa) ex__attribute(a);
        int code = terminal_code(line[i], oa);
        out_code(code, '.');
    }
}

void P_FillLineBuff(unsigned char* line, unsigned char character, unsigned char attribute) {
    memset(line, character, SCR_COLS);
    memset(line + SCR_COLS, attribute, SCR_COLS);
}

void Set_Cur_Pos(int column, int row) {
    PosX = column;
    PosY = row;
    if (usevt100()) {
        P_Buff_out();
    } else {
        out_goto(row, column);
        out_flush();
    }
}

void P_Set_Cursor(int visible) {
    if (usevt100()) return;
    cursor_visible = visible != 0;
    if (cursor_sent != cursor_visible) {
        out_str(cursor_visible ? "\033[?25h" : "\033[?25l");
        cursor_sent = cursor_visible;
        out_flush();
    }
}

void Wi_Beep() {
    if (!usevt100()) return;
    out_str("\a");
    out_flush();
}

void InitAttribute(int* table) {
    for (int n = 0; n < 16; ++n)
        table[n] = ((n & 1) ? 0x02 : 0) | ((n & 2) ? 0x40 : 0) | ((n & 4) ? 0x20 : 0) |
                   ((n & 8) ? 0x10 : 0);
}

void InitSonder(unsigned char* table) {
    for (int i = 0; i < 11; ++i) {
        table[i] = static_cast<unsigned char>(i);
        OutputSonderMap[i] = sonder_codes[i];
    }
    memcpy(DumpSonderMap, table, 11);
}

void ex__attribute(unsigned char attribute) {
    // Bright and the unused bit change nothing on a VT100 terminal.
    if ((oa & ATR_REVERSE) && !(attribute & ATR_REVERSE)) out_str("\033[m");
    if (!(oa & ATR_REVERSE) && (attribute & ATR_REVERSE)) out_str("\033[7m");
    oa = attribute;
}

void Init_Maps() {
    for (int i = 0; i < 256; ++i) {
        input_map[i] = input_map_ibmpc[i];
        output_map[i] = output_map_ibmpc[i];
    }
    load_map_for("INPUT_MAPPING",
                 "Unable to locate input mapping file 'char_table' for language '%s'\n", 0);
    load_map_for("OUTPUT_MAPPING",
                 "Unable to locate output mapping file 'char_table' for language '%s'\n", 1);
}

void map_from_file(int which, const char* path) {
    FILE* f = fopen(path, "r");
    if (f == nullptr) return;
    int* target = which == 0 ? input_map : output_map;
    for (int i = 0; i < 256; ++i)
        target[i] = 0;
    char line[1024];
    size_t len = 0;
    bool too_long = false;
    int ch;
    while ((ch = fgetc(f)) != EOF) {
        if (ch != '\n') {
            if (len + 1 < sizeof line)
                line[len++] = static_cast<char>(ch);
            else
                too_long = true; // such a line is not a table entry
            continue;
        }
        line[len] = '\0';
        int code;
        char name[1024];
        if (!too_long && line[0] != '#' && sscanf(line, "%d %1023s", &code, name) == 2 &&
            code >= 0 && code <= 255) {
            for (int i = 0; i < 256; ++i) {
                if (strcmp(symbol_tab[i], name) != 0) continue;
                if (which == 0)
                    input_map[code] = i;
                else if (i != 0)
                    output_map[i] = code;
                break;
            }
        }
        len = 0;
        too_long = false;
    }
    fclose(f);
}

int MAP_Input(int code) {
    if (code < 0 || code > 255) return 0;
    return input_map[code];
}

int Get_Key(char* character) {
    *character = 0;
    int k = next_code(queued_keys.empty());
    if (k == -1 && !queued_keys.empty()) {
        auto [code, ch] = queued_keys.front();
        queued_keys.pop_front();
        *character = ch;
        return code;
    }
    if (k == 0 || k == 224) {
        int s = next_code(false);
        *character = static_cast<char>(s < 0 ? 0 : s);
        if (k == 0) {
            if (s >= 59 && s <= 66) return KeyF1 + (s - 59);
            if (s == 67) return KeyF9;
            return KeyNone;
        }
        switch (s) {
        case 71:
            return KeyHome;
        case 72:
            return KeyUp;
        case 73:
            return KeyPageUp;
        case 75:
            return KeyLeft;
        case 77:
            return KeyRight;
        case 79:
            return KeyEnd;
        case 80:
            return KeyDown;
        case 81:
            return KeyPageDown;
        case 82:
            return KeyInsert;
        case 83:
            return KeyDelete;
        default:
            return KeyNone;
        }
    }
    switch (k) {
    case -1:
        return KeyNone;
    case 6:
        return ctrl_f_key(next_code(false));
    case 1:
        return KeyHelp;
    case 4:
        return KeyCtrlD;
    case 8:
        return KeyBackspace;
    case 9:
        return KeyTab;
    case 10:
    case 13:
        return KeyReturn;
    case 12:
        return KeyCtrlL;
    case 18:
        return KeyRedraw;
    case 25:
        return KeyCtrlY;
    case 27:
        return KeyNone;
    default:
        break;
    }
    int m = MAP_Input(k);
    if (m == 0) return KeyNone;
    *character = static_cast<char>(m);
    return KeyChar;
}

int Get_Key_Nowait(char* character) {
    if (!IsReallyAKeyPressed()) return KeyNone;
    return Get_Key(character);
}

int IsReallyAKeyPressed() {
    return term_kbhit();
}

int EX__Inkey(int* code) {
    int c = next_code(true);
    *code = c;
    return c;
}

void Error_String(int x, int, const char* text, int maxlen) {
    out_flush();
    int n = 0;
    while (text[n] != '\0' && n < maxlen && x + n < 63)
        ++n;
    fwrite(text, 1, static_cast<size_t>(n), stderr);
    fputc('\n', stderr);
    fflush(stderr);
}

void Error_Integer(int, int, int n) {
    out_flush();
    fprintf(stderr, "%10d\n", n);
    fflush(stderr);
}

void Error_Rahmen() {}
void Error_Wait() {}

// No graphics mode and no screen-image files on a text terminal.
int vga_check() {
    return 0;
}
void switch_vga() {}
void vga_switch_text() {}
void ReinitTerm() {}
void Load_Image() {}
void Load_Image_Line() {}
void SysRef() {}
void save_image_() {}
void SaveScreenToFile(const char*) {}
void LoadFileToScreen(const char*) {}
