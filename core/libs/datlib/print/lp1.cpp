/*
 * Interprets the layout bytes of a block and turns them into positioned text for the line printer
 * below. Lp1Start1 opens the tables, loads the bytes and sets the page geometry; after it the
 * caller stores fields, assigns header and footer and prints blocks, and Lp1Ende ejects the last
 * page and closes up. Lp1XBlock finds a block and runs it through run_code, whose positioning may
 * change the page and so run footer and header blocks in a nested Lp1XBlock. The line is derived
 * from Lp1LinesL, which Print refreshes, the column from Lp1SpalteR and Lp1Chars. Once Lp1PrStat
 * is 1, blocks print nothing until Lp1Start1 clears it.
 */
#include "datlib/print/lp1.h"

#include "datlib/dat_date.h"
#include "datlib/dat_def.h"
#include "datlib/dat_des.h"
#include "datlib/dat_env.h"
#include "datlib/dat_file.h"
#include "datlib/dat_str.h"
#include "datlib/print/lpr.h"
#include "datlib/print/lpr_video.h"
#include "datlib/systexte.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_term.h"
#include "datlib/screen/wi_win.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

// Entries 0 to Lp1FCount - 1 are in use. Unsetting a field clears only its flag, so an index into
// the table stays valid until the next Lp1Start1.
Lp1Feld Lp1Felder[LP1_FIELDS];
int Lp1FCount = 0;
double Lp1Ueber[10];
char Lp1List[9];
char Lp1Block[9];
int Lp1Zeilen, Lp1ErsteZ, Lp1ErsteS, Lp1LetzteZ, Lp1FussZ, Lp1Cpi, Lp1Page;
// Lp1SpalteR is the column where the last positioning ended and Lp1Chars the characters printed
// since then. Lp1NewLine is 0 while the left margin of the current line is still to be moved over.
int Lp1SpalteR, Lp1Chars, GoBackChars, Lp1NewLine, Lp1HadPrint;
char Lp1KopfB[9], Lp1FussB[9];
int Lp1Kopf, Lp1Fuss, Lp1PrStat, Lp1LinesL, Lp1Fett, Lp1LastCpi, Lp1PosCpi, Lp1AltPosCpi;
// The pushed modes wait here until PopAllModes sends them; -1 means that nothing is waiting.
int PushedCpiMode, PushedBoldMode, Lp1HadList, CheckAbr, Abbruch_w;

namespace {

FileDes* Lp1ListF = nullptr;         // list table
FileDes* Lp1BlockF = nullptr;        // block table
std::vector<unsigned char> Lp1CommF; // the layout code
std::string list_id, block_id;
// The bold state already sent to the printer, as opposed to PushedBoldMode, which is only
// requested.
int bold_at_printer = 0;
// Set by the start variants for the one Lp1Start1 call that follows, which clears it again.
int video_wanted = 0;
int pad_saved = 1;

// One running block.
struct BlockState {
    int mode; // 0 body, 1 header, 2 footer
    // Absolute offset into Lp1CommF, not relative to the start of the block.
    size_t pos;
    int cpi;
    int fett;
    // Nonzero while the block must still be kept on one page; blen is the number of lines it is
    // tested with.
    int same;
    int blen;
    // The pitch in which this block counts its columns; it may differ from cpi, the pitch of its
    // text.
    int poscpi;
    int altposcpi;
};

// Keys are exactly 8 characters, padded with blanks or cut: "LISTEN" gets two blanks, "IBLOECKE"
// just fits.
std::string id8(const char* name) {
    std::string s(name);
    s.resize(8, ' ');
    return s;
}

std::string trimmed(const std::string& s) {
    size_t e = s.find_last_not_of(' ');
    return e == std::string::npos ? "" : s.substr(0, e + 1);
}

// Every call lets Print refresh Lp1LinesL, so current_line is right again after each piece of
// output. A printer error is latched in Lp1PrStat and not reset here.
void lpr_out(const std::string& text) {
    if (text.empty()) return;
    int status = 0;
    Print(LPR_PRINTER, text.c_str(), 0, &Lp1LinesL, &status);
    if (status == 1) Lp1PrStat = 1;
}

// With 72 lines on the page and 70 left, two are finished and the current line is 72 - 70 + 1 = 3.
int current_line() {
    return Lp1Zeilen - Lp1LinesL + 1;
}

// ---------------------------------------------------------------- modes

void PushCpiMode(int cpi) {
    if (Lp1Fett || bold_at_printer) return;
    PushedCpiMode = cpi;
}

// Switching bold off also requests pitch 10, so a pitch pushed before this call is lost; callers
// that want another one push it afterwards.
void PushBoldMode(int on) {
    PushedBoldMode = on ? 1 : 0;
    if (!on) PushedCpiMode = 10;
}

// The literals are split after \5 because "\512" would be read as a single octal escape. Pitch 17
// is sent under the meta name 16Z.
const char* pitch_meta(int cpi) {
    return cpi == 12   ? "\5"
                         "12Z\5"
           : cpi == 17 ? "\5"
                         "16Z\5"
                       : "\5"
                         "10Z\5";
}

// Sends what was pushed and marks it as done. Bold on discards a waiting pitch; bold off counts as
// a return to pitch 10, so just 12 or 17 needs a meta of its own afterwards. Requests that replace
// each other before any text is printed cost no output.
void PopAllModes() {
    if (PushedBoldMode == 1) {
        lpr_out("\5FETTEIN\5");
        bold_at_printer = 1;
    } else if (PushedBoldMode == 0) {
        lpr_out("\5FETTAUS\5");
        bold_at_printer = 0;
        Lp1LastCpi = 10;
        if (PushedCpiMode == 12 || PushedCpiMode == 17) {
            lpr_out(pitch_meta(PushedCpiMode));
            Lp1LastCpi = PushedCpiMode;
        }
    } else if (PushedCpiMode == 10 || PushedCpiMode == 12 || PushedCpiMode == 17) {
        lpr_out(pitch_meta(PushedCpiMode));
        Lp1LastCpi = PushedCpiMode;
        GoBackChars = 0;
    }
    PushedBoldMode = -1;
    PushedCpiMode = -1;
}

// Requests the block's own text modes again after a movement that used other ones. Nothing is sent
// until the next PopAllModes.
void restore_modes(const BlockState& b) {
    PushCpiMode(b.cpi);
    if (b.fett != bold_at_printer) PushBoldMode(b.fett);
    if (b.fett) PushCpiMode(b.cpi);
}

void OutStr(const std::string& text) {
    // Counted since the last positioning, which takes them back or steps on.
    Lp1Chars += static_cast<int>(text.size());
    if (text.empty()) return;
    Lp1HadPrint = 1;
    // The modes go out directly before the text, since they must apply to these characters and not
    // to the movement before them.
    PopAllModes();
    lpr_out(text);
    if (LprVideo) video_writedat(text.c_str());
}

// Raw movement: blanks and backspaces go to the printer and the preview
// without counting as printed text.
void move_out(const std::string& text) {
    if (text.empty()) return;
    lpr_out(text);
    if (LprVideo) video_position(text.c_str());
}

// ---------------------------------------------------------- positioning

void GotoLine(int target, const BlockState& b) {
    // A line below the paper's end is never reached: the printer starts the
    // next page before it.
    target = std::min(target, Lp1Zeilen);
    while (current_line() < target && Lp1PrStat != 1) {
        lpr_out("\5NL\5");
        Lp1SpalteR = 1;
        Lp1Chars = 0;
        Lp1NewLine = 0;
    }
    if (!Lp1NewLine) {
        Lp1NewLine = 1;
        // The margin is made of blanks in pitch 10 without bold, so its width doesn't depend on
        // the block's pitch. With Lp1ErsteS 6 it is 5 blanks. They are not added to Lp1SpalteR, so
        // column 1 is the first one after the margin.
        if (Lp1ErsteS != 1 && Lp1ErsteS > 1) {
            PushCpiMode(10);
            if (bold_at_printer) PushBoldMode(0);
            PopAllModes();
            Lp1LastCpi = 10;
            move_out(std::string(static_cast<size_t>(Lp1ErsteS - 1), ' '));
            restore_modes(b);
        }
    }
}

void GoBack(int n) {
    if (n > 0) move_out(std::string(static_cast<size_t>(n), '\b'));
}

// Columns are counted in the positioning pitch, so text printed in another pitch or in bold can't
// be added to the column. Such text is taken back by backspaces, otherwise it is stepped over.
// With column 5, 7 characters printed and target 20, equal pitch gives column 12 and 8 blanks; a
// different pitch gives 7 backspaces to column 5 and then 15 blanks.
void GotoSpalte(int target, BlockState& b) {
    if (bold_at_printer || Lp1LastCpi != Lp1AltPosCpi) {
        // The backspaces must go out before the modes change, because they have to be as wide as
        // the characters they take back.
        GoBack(Lp1Chars);
        if (bold_at_printer) PushBoldMode(0);
        PushCpiMode(Lp1AltPosCpi);
        PopAllModes();
    } else {
        Lp1SpalteR += Lp1Chars;
    }
    Lp1Chars = 0;
    if (b.poscpi == Lp1AltPosCpi) {
        int diff = target - Lp1SpalteR;
        if (diff < 0)
            GoBack(-diff);
        else
            move_out(std::string(static_cast<size_t>(diff), ' '));
    } else {
        // A new positioning pitch makes the old column number meaningless, so the way is measured
        // afresh from column 1: target 10 becomes 9 blanks in the new pitch.
        GoBack(Lp1SpalteR - 1);
        PushCpiMode(b.poscpi);
        PopAllModes();
        move_out(std::string(static_cast<size_t>(std::max(0, target - 1)), ' '));
        Lp1AltPosCpi = b.poscpi;
    }
    restore_modes(b);
    Lp1SpalteR = target;
}

void NxtPage(int with_header);

void run_header() {
    if (Lp1Kopf) Lp1XBlock(Lp1KopfB, 1);
}

// Finishes the page with its footer and begins the next. The footer runs before the page number is
// raised, so it still prints the number of the page it closes. With with_header 0 the header is
// left to the first positioning of a body block.
void NxtPage(int with_header) {
    // Movement between blocks belongs to no block, so it gets a neutral state in body mode without
    // bold.
    BlockState plain{0, 0, Lp1Cpi, 0, 0, 0, Lp1PosCpi, Lp1AltPosCpi};
    GotoLine(Lp1FussZ, plain);
    if (Lp1Fuss) Lp1XBlock(Lp1FussB, 2);
    lpr_out("\5NP\5");
    Lp1NewLine = 0;
    Lp1HadPrint = 0;
    ++Lp1Page;
    Lp1SpalteR = 1;
    Lp1Chars = 0;
    if (with_header) {
        GotoLine(Lp1ErsteZ, plain);
        run_header();
    }
}

void position(BlockState& b, int lmode, int lval, int cmode, int cval) {
    if (current_line() < Lp1ErsteZ) GotoLine(Lp1ErsteZ, b);
    int r = current_line() - Lp1ErsteZ + 1;
    int t = lmode == 1 ? lval : lmode == 2 ? r : r + lval;
    int c = cmode == 1 ? cval : cmode == 2 ? Lp1SpalteR : Lp1SpalteR + cval;
    if (b.mode == 0) {
        // A body block that positions on the first line finds the page still without its header,
        // so the header is printed first and the place is worked out again.
        if (current_line() == Lp1ErsteZ && Lp1Kopf) {
            run_header();
            if (cmode == 3) c = Lp1SpalteR + cval;
            if (lmode == 3) t = current_line() + lval - Lp1ErsteZ;
            r = current_line() - Lp1ErsteZ + 1;
        } else if (b.same && Lp1FussZ < current_line() + b.blen) {
            NxtPage(1);
            t = current_line() - Lp1ErsteZ + 1;
            r = t;
            b.same = 0;
        }
        int abs = Lp1ErsteZ + t - 1;
        // A line above the current one can be had only on a new page. After the change the text
        // continues where the header ended, not at line t.
        if (abs > Lp1FussZ || t < r)
            NxtPage(1);
        else
            GotoLine(abs, b);
        GotoSpalte(c, b);
    } else if (b.mode == 1) {
        GotoLine(t + Lp1ErsteZ - 1, b);
        GotoSpalte(c, b);
    } else {
        int line = lmode == 1 ? Lp1FussZ + lval : lmode == 2 ? r : r + lval + Lp1ErsteZ - 1;
        GotoLine(line, b);
        GotoSpalte(c, b);
    }
}

// ----------------------------------------------------------- the fields

int find_field(const char* name, int index) {
    for (int i = 0; i < Lp1FCount; ++i)
        if (Lp1Felder[i].index == index && strncmp(Lp1Felder[i].name, name, 11) == 0) return i;
    return -1;
}

// Names are stored and looked up through this one form, so that the blanks padding the 8-byte
// names in the layout code make no difference.
std::string field_name(const std::string& raw) {
    std::string n = trimmed(raw);
    if (n.size() > 11) n.resize(11);
    return n;
}

// Finds or creates the entry and marks it as set. An existing entry keeps its carry-over slot, so
// storing the next value doesn't undo an assignment. Returns null when all 120 entries are taken.
Lp1Feld* store(const char* name, int index, int kind) {
    std::string n = field_name(name);
    int i = find_field(n.c_str(), index);
    if (i < 0) {
        if (Lp1FCount >= LP1_FIELDS) return nullptr; // the table is full: refused
        i = Lp1FCount++;
        Lp1Feld& f = Lp1Felder[i];
        f = Lp1Feld{};
        snprintf(f.name, sizeof f.name, "%s", n.c_str());
        f.index = index;
        f.slot = LP1_NOSLOT;
    }
    Lp1Feld& f = Lp1Felder[i];
    f.set = 1;
    f.kind = kind;
    return &f;
}

// ---------------------------------------------------------- the code

struct Reader {
    const std::vector<unsigned char>& code;
    BlockState& b;
    bool ok = true;
    int byte() {
        if (b.pos >= code.size()) {
            ok = false;
            // 21 is the operation that ends a block, so code running past its end stops like a
            // finished block.
            return 21;
        }
        return code[b.pos++];
    }
    // Low byte first: 44, 1, 0, 0 gives 44 + 256 = 300. The step through int32_t keeps the sign
    // where long is wider than 32 bits.
    long int32() {
        unsigned long v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<unsigned long>(byte()) << (8 * i);
        return static_cast<long>(static_cast<int32_t>(v));
    }
    std::string name() {
        std::string s;
        for (int i = 0; i < 8; ++i)
            s += static_cast<char>(byte());
        return s;
    }
    std::string slice() {
        int n = byte();
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>(byte());
        // All n bytes have been read by now; only the result is cut at a zero byte.
        size_t z = s.find('\0');
        if (z != std::string::npos) s.resize(z);
        return s;
    }
};

int index_operand(Reader& rd) {
    int kind = rd.byte();
    if (kind == 2) return rd.byte();
    std::string n = field_name(rd.name());
    int i = find_field(n.c_str(), -1);
    if (i < 0 || Lp1Felder[i].kind != 1) return -1;
    return static_cast<int>(std::lround(Lp1Felder[i].value));
}

struct NumFormat {
    int format;
    std::string mask; // empty: default form
    int width;        // 0: none
};

// Reads the format's operands. Format 1 has none and 3 has just a width; the others end with a
// byte that is followed by a width if it is 6. Format 4 takes the mask from a table's field
// definition, 7 from a stored text field; if that field is absent the mask stays empty and
// number_text uses the default form.
NumFormat read_format(Reader& rd, int format) {
    NumFormat f{format, "", 0};
    switch (format) {
    case 2:
        f.mask = rd.slice();
        break;
    case 3:
        f.width = rd.byte(); // characters of a text
        return f;
    case 4: {
        std::string file = rd.name(), field = rd.name();
        char mask[256];
        GetFieldMaskByName(file.c_str(), trimmed(field).c_str(), mask);
        f.mask = mask;
        break;
    }
    case 7: {
        std::string n = field_name(rd.name());
        int i = find_field(n.c_str(), -1);
        if (i >= 0 && Lp1Felder[i].kind == 2) f.mask = Lp1Felder[i].text;
        break;
    }
    default:
        break;
    }
    if (format != 1) {
        if (rd.byte() == 6) f.width = rd.byte();
    }
    return f;
}

std::string number_text(double value, const NumFormat& f) {
    char out[LIBSTR_SIZE];
    if (f.format == 1 || f.mask.empty()) {
        ConNumStr(out, value);
    } else {
        int overflow = 0;
        Num_Str(out, value, f.mask.c_str(), &overflow);
    }
    return out;
}

// The format is read before the field is checked. A missing, unset or wrongly typed field ends the
// whole list through Lp1PrStat, not just this field.
void print_field(Reader& rd, const std::string& raw, int index) {
    int kind = rd.byte();
    int format = rd.byte();
    std::string n = field_name(raw);
    int i = find_field(n.c_str(), index);
    NumFormat f =
        (kind == 2 && format == 3) ? NumFormat{3, "", rd.byte()} : read_format(rd, format);
    if (i < 0 || !Lp1Felder[i].set) {
        Lp1Fehler(("Variable \"" + n + "\" not set!").c_str(), "_VARNS_");
        Lp1PrStat = 1;
        return;
    }
    Lp1Feld& fd = Lp1Felder[i];
    if (fd.kind != kind) {
        Lp1Fehler(("Variable \"" + n + "\" text / number mismatch!").c_str(), "_VARNS_");
        Lp1PrStat = 1;
        return;
    }
    if (kind == 1) {
        // Carry-over sums grow by printing, not by storing: a value printed twice is added twice,
        // one never printed not at all.
        if (fd.slot >= 0 && fd.slot <= 9) Lp1Ueber[fd.slot] += fd.value;
        std::string text = number_text(fd.value, f);
        // Numbers are aligned right: 5 characters in width 8 get 3 blanks in front. A longer
        // number is not cut, while a text of format 3 is.
        if (f.width > static_cast<int>(text.size()))
            text = std::string(static_cast<size_t>(f.width) - text.size(), ' ') + text;
        OutStr(text);
    } else {
        std::string text = fd.text;
        if (format == 3 && static_cast<int>(text.size()) > f.width)
            text.resize(static_cast<size_t>(f.width));
        OutStr(text);
    }
}

// Here the width is a count of blanks in front, not a total: width 4 and a two-character number
// print 6 characters.
void print_number_op(Reader& rd, double value) {
    NumFormat f = read_format(rd, rd.byte());
    OutStr(std::string(static_cast<size_t>(f.width), ' ') + number_text(value, f));
}

// On success the block's record stays current in the table, and the callers read its other fields
// from there.
bool find_block(const char* block, DatResult* result) {
    PreVals(Lp1BlockF);
    s_str(Lp1BlockF, "LISTE", 1, Lp1List);
    s_str(Lp1BlockF, "BLOCK", 1, block);
    *result = ReadKey(Lp1BlockF, 1, 0);
    return *result == DAT_OK;
}

// Runs operations from b.pos until operation 21, the end of the code or a set Lp1PrStat. The state
// lives in b, so a header or footer run in between by a page change leaves it alone.
void run_code(BlockState& b) {
    Reader rd{Lp1CommF, b};
    while (Lp1PrStat != 1) {
        int op = rd.byte();
        if (!rd.ok || op == 21) return;
        switch (op) {
        case 1:
            // Only noted; the next positioning requests it through restore_modes.
            b.cpi = rd.byte();
            break;
        case 2: {
            // Read in separate initializers because the order is fixed there; as arguments of the
            // call the bytes could be read in any order.
            int lm = rd.byte(), lv = rd.byte(), cm = rd.byte(), cv = rd.byte();
            position(b, lm, lv, cm, cv);
            break;
        }
        case 3:
            OutStr(rd.slice());
            break;
        case 5: {
            std::string n = rd.name();
            print_field(rd, n, -1);
            break;
        }
        case 6:
        case 7:
            b.fett = op == 6;
            PushBoldMode(b.fett);
            if (!b.fett) PushCpiMode(b.cpi);
            break;
        case 8: {
            std::string d(v_date);
            // Keeps the first 6 characters and the last 2: "31.12.1999" becomes "31.12.99".
            OutStr(d.size() >= 8 ? d.substr(0, 6) + d.substr(d.size() - 2) : d);
            break;
        }
        case 9:
            OutStr(v_date);
            break;
        case 10:
            print_number_op(rd, Lp1Page);
            break;
        case 22:
            NxtPage(0);
            break;
        // Conditional jump: when 0 jumps if the field is set, any other value if it is not. The
        // target is absolute in Lp1CommF, and a negative one is taken as 0.
        case 23: {
            int when = rd.byte();
            std::string n = field_name(rd.name());
            int has_index = rd.byte();
            int index = has_index == 1 ? index_operand(rd) : -1;
            long offset = rd.int32();
            int i = find_field(n.c_str(), index);
            bool set = i >= 0 && Lp1Felder[i].set;
            if (when == 0 ? set : !set) b.pos = static_cast<size_t>(std::max(0L, offset));
            break;
        }
        case 24:
            // A header's or footer's pitch stays theirs; only a body block
            // sets the pitch that later blocks position with.
            b.poscpi = rd.byte();
            if (b.mode == 0) Lp1PosCpi = b.poscpi;
            break;
        case 25: {
            std::string n = rd.name();
            int index = index_operand(rd);
            print_field(rd, n, index);
            break;
        }
        default:
            // Operations 11 to 20 print the carry-over slots 0 to 9.
            if (op >= 11 && op <= 20) {
                print_number_op(rd, Lp1Ueber[op - 11]);
            } else {
                std::string t = "Unknown Meta:" + std::to_string(op);
                if (WindowSystemInitialized)
                    Fehler(t.c_str(), "_UNKNM_");
                else
                    fprintf(stderr, "%s\n", t.c_str());
            }
        }
    }
}

// Looks for both tables in the directory first and opens neither if one is absent. A result above
// 2 counts as not opened. The prefix also selects the layout file, so tables and code belong to
// the same set.
void open_tables(const char* prefix) {
    std::string l = id8((std::string(prefix) + "LISTEN").c_str());
    std::string bl = id8((std::string(prefix) + "BLOECKE").c_str());
    Lp1ListF = Lp1BlockF = nullptr;
    Lp1CommF.clear();
    if (FindKey(l.c_str(), fileroot) == nullptr || FindKey(bl.c_str(), fileroot) == nullptr) return;
    DatResult r1 = Open(l.c_str(), &Lp1ListF, 0);
    DatResult r2 = Open(bl.c_str(), &Lp1BlockF, 0);
    if (r1 > 2) Lp1ListF = nullptr;
    if (r2 > 2) Lp1BlockF = nullptr;
    list_id = l;
    block_id = bl;
    std::ifstream in(std::string(filedespath) + prefix + "DRUCK.BIN", std::ios::binary);
    Lp1CommF.assign(std::istreambuf_iterator<char>(in), {});
}

void close_tables() {
    if (Lp1ListF != nullptr) ShutFile(Lp1ListF);
    if (Lp1BlockF != nullptr) ShutFile(Lp1BlockF);
    Lp1ListF = Lp1BlockF = nullptr;
    Lp1CommF.clear();
}

bool read_list() {
    if (Lp1ListF == nullptr || Lp1BlockF == nullptr) return false;
    PreVals(Lp1ListF);
    s_str(Lp1ListF, "LISTE", 1, Lp1List);
    return ReadKey(Lp1ListF, 1, 0) == DAT_OK;
}

} // namespace

void Lp1Init() {
    Lp1HadList = 0;
    LprVideo = 0;
    video_wanted = 0;
}

void Lp1Start(const char* list, int check) {
    video_wanted = 0;
    Lp1Start1(list, check, -1, -1, -1);
}

void Lp1StartVideo(const char* list, int check) {
    video_wanted = video_auswahl();
    Lp1Start1(list, check, -1, -1, -1);
}

void Lp1Start2(const char* list, int check, int first, int last, int length) {
    video_wanted = 0;
    Lp1Start1(list, check, first, last, length);
}

void Lp1Start2Video(const char* list, int check, int first, int last, int length) {
    video_wanted = video_auswahl();
    Lp1Start1(list, check, first, last, length);
}

// Sets up everything for one list. A value of -1 for first, last or length keeps the one from the
// list record. Stored fields and the header and footer assignments of the previous list are
// dropped, so they must be made after this call.
void Lp1Start1(const char* list, int check, int first, int last, int length) {
    if (video_wanted) {
        video_opendat();
        LprVideo = 1;
        check = 0;
    }
    video_wanted = 0;
    pad_saved = PadBlank(1);
    Lp1HadList = 1;
    Lp1FCount = 0;
    Lp1Kopf = Lp1Fuss = 0;
    CheckAbr = check;
    Abbruch_w = 0;
    snprintf(Lp1List, sizeof Lp1List, "%s", id8(list).c_str());
    Lp1Block[0] = '\0';
    if (check && WindowSystemInitialized) {
        int old = v_aktiv_w;
        Create_W(&Abbruch_w, 24, 1, 1, 40, 1);
        Set_Atr(Abbruch_w, "0100");
        PrintStr(Abbruch_w, 1, 1, std::string(txt_cancel).substr(0, 40).c_str());
        Active_W(Abbruch_w);
        // Creating the cancel window must not take the input away from the window the caller was
        // using, so that one is made active again.
        if (old >= 1 && old <= WI_MAX && old != Abbruch_w) Active_W(old);
    }
    open_tables("I");
    bool found = read_list();
    if (!found) {
        close_tables();
        open_tables("");
        found = read_list();
    }
    Lp1Zeilen = 72;
    Lp1ErsteS = Lp1ErsteZ = 1;
    Lp1LetzteZ = 72;
    Lp1Cpi = 10;
    if (found) {
        Lp1Zeilen = l_int(Lp1ListF, "PL", 1);
        Lp1ErsteS = l_int(Lp1ListF, "ES", 1);
        Lp1ErsteZ = l_int(Lp1ListF, "EZ", 1);
        Lp1LetzteZ = l_int(Lp1ListF, "LZ", 1);
        Lp1Cpi = l_int(Lp1ListF, "CPI", 1);
    }
    if (length >= 0) Lp1Zeilen = length;
    if (first >= 0) Lp1ErsteZ = first;
    if (last >= 0) Lp1LetzteZ = last;
    if (v_printer_lastline > 0) {
        int limit = v_printer_firstline == 0 ? v_printer_lastline
                                             : v_printer_lastline - v_printer_firstline + 1;
        Lp1Zeilen = std::min(Lp1Zeilen, limit);
    }
    Lp1LetzteZ = std::min(Lp1LetzteZ, Lp1Zeilen);
    Lp1FussZ = Lp1LetzteZ;
    Lp1Page = 1;
    Lp1SpalteR = 1;
    Lp1Chars = 0;
    Lp1LastCpi = 10;
    Lp1Fett = 0;
    bold_at_printer = 0;
    Lp1PrStat = 0;
    Lp1PosCpi = Lp1AltPosCpi = 10;
    Lp1NewLine = 0;
    Lp1HadPrint = 0;
    GoBackChars = 0;
    int status = 0;
    druck_start(LPR_PRINTER, "***********", &status);
    // Must follow druck_start, which sets a paper length of its own. Both layers need the same
    // length, as current_line subtracts the lines left from Lp1Zeilen.
    LprSetPaperLength(LPR_PRINTER, Lp1Zeilen);
    Lp1LinesL = Lp1Zeilen;
    // Puts the printer into a known state, pitch 10 and not bold, whatever was printed before.
    PushedBoldMode = PushedCpiMode = -1;
    PushCpiMode(10);
    PushBoldMode(0);
    PopAllModes();
    if (!found) {
        Lp1Fehler("List not found!", "_LISNF_");
        Lp1PrStat = 1;
    }
}

// Runs one block, or just ends the page for the name "<<NP>>", which needs no table entry.
void Lp1XBlock(const char* block, int mode) {
    if (Lp1PrStat == 1) return;
    snprintf(Lp1Block, sizeof Lp1Block, "%s", id8(block).c_str());
    if (strncmp(block, "<<NP>>", 6) == 0) {
        Lp1Fett = 0;
        PushBoldMode(0);
        PushCpiMode(Lp1Cpi);
        NxtPage(0);
        return;
    }
    DatResult r;
    if (Lp1BlockF == nullptr || !find_block(Lp1Block, &r)) {
        Lp1PrStat = 1;
        Lp1Fehler("Block not found!", "_BLONF_");
        return;
    }
    // All fields of the record are taken before run_code, because a page change in there reads the
    // header's or footer's record into the same table.
    BlockState b{mode,      static_cast<size_t>(std::max(0L, l_long(Lp1BlockF, "OFF", 1))),
                 Lp1Cpi,    0,
                 0,         0,
                 Lp1PosCpi, Lp1AltPosCpi};
    char same[8];
    l_str(Lp1BlockF, "SAME", 1, same);
    b.same = same[0] == 'J';
    b.blen = l_int(Lp1BlockF, "BLEN", 1);
    run_code(b);
    // Leaves the header's last line, so that the body begins below it in column 1.
    if (mode == 1 && Lp1Kopf) {
        BlockState plain{0, 0, Lp1Cpi, 0, 0, 0, Lp1PosCpi, Lp1AltPosCpi};
        GotoLine(current_line() + 1, plain);
        Lp1SpalteR = 1;
        Lp1Chars = 0;
    }
}

void Lp1PrintBlock(const char* block) {
    if (Lp1PrStat) return;
    Lp1XBlock(block, 0);
}

void Lp1Ende() {
    if (Abbruch_w != 0) Destroy_W(Abbruch_w);
    Abbruch_w = 0;
    // Lp1HadPrint is cleared by each page change, so a list that ended exactly with one gets no
    // further empty page.
    if (Lp1HadPrint) Lp1XBlock("<<NP>>", 0);
    std::string title;
    if (Lp1ListF != nullptr) {
        char name[LIBSTR_SIZE];
        l_str(Lp1ListF, "NAME", 1, name);
        title = trimmed(name);
    }
    close_tables();
    druck_ende(LPR_PRINTER);
    Lp1HadList = 0;
    PadBlank(pad_saved);
    // The preview flag must last until druck_ende has sent its buffer, since the flag decides
    // where that goes.
    if (LprVideo) {
        LprVideo = 0;
        video_closedat(title.c_str());
    }
}

void Lp1StoreStr(const char* name, const char* text) {
    Lp1StoreStrIdx(name, text, -1);
}

void Lp1StoreStrIdx(const char* name, const char* text, int index) {
    Lp1Feld* f = store(name, index, 2);
    // Texts longer than 250 characters are cut.
    if (f != nullptr) snprintf(f->text, sizeof f->text, "%s", text);
}

void Lp1StoreReal(const char* name, double value) {
    Lp1StoreRealIdx(name, value, -1);
}

void Lp1StoreRealIdx(const char* name, double value, int index) {
    Lp1Feld* f = store(name, index, 1);
    if (f != nullptr) f->value = value;
}

int Lp1UnsetField(const char* name) {
    return Lp1UnsetFieldIdx(name, -1);
}

// The entry keeps its value and slot. Printing an unset field ends the list, but the layout can
// test for it and jump over it.
int Lp1UnsetFieldIdx(const char* name, int index) {
    int i = find_field(field_name(name).c_str(), index);
    if (i >= 0) Lp1Felder[i].set = 0;
    return i;
}

void Lp1AssignUebertrag(const char* name, int slot) {
    Lp1AssignUebertragIdx(name, slot, -1);
}

// A field not stored yet is created with value 0, so it can be printed at once. The slot's sum
// restarts at 0, also for other fields that already add to it.
void Lp1AssignUebertragIdx(const char* name, int slot, int index) {
    if (slot < 0 || slot > 9) return;
    int i = find_field(field_name(name).c_str(), index);
    if (i < 0) {
        Lp1Feld* f = store(name, index, 1);
        if (f == nullptr) return;
        f->value = 0;
        i = static_cast<int>(f - Lp1Felder);
    }
    Lp1Felder[i].slot = slot;
    Lp1Ueber[slot] = 0;
}

void Lp1AssignKopf(const char* block) {
    snprintf(Lp1KopfB, sizeof Lp1KopfB, "%s", id8(block).c_str());
    Lp1Kopf = 1;
}

void Lp1ClearKopf() {
    Lp1Kopf = 0;
}

void Lp1AssignFuss(const char* block) {
    snprintf(Lp1FussB, sizeof Lp1FussB, "%s", id8(block).c_str());
    Lp1Fuss = 1;
    DatResult r;
    if (Lp1BlockF != nullptr && find_block(Lp1FussB, &r))
        Lp1FussZ = Lp1LetzteZ - l_int(Lp1BlockF, "ZEIL", 1);
}

void Lp1ClearFuss() {
    Lp1Fuss = 0;
    Lp1FussZ = Lp1LetzteZ;
}

int Lp1BlockRepeat(const char* block) {
    DatResult r;
    if (Lp1BlockF == nullptr || !find_block(id8(block).c_str(), &r)) return 0;
    return l_int(Lp1BlockF, "REP", 1);
}

int Lp1GetPageNr() {
    return Lp1Page;
}

void Lp1SetPageNr(int n) {
    Lp1Page = n;
}

int Lp1LinesLeft() {
    return Lp1FussZ - current_line() + 1;
}

// Meant to be called between blocks; 1 means that the caller should stop. A waiting key is
// consumed and only opens the question, and just the answer 2 cancels.
int Lp1CheckAbr() {
    if (!Lp1HadList) return 0;
    if (Lp1PrStat == 1) return 1;
    if (!CheckAbr) return 0;
    if (!IsReallyAKeyPressed()) return 0;
    char c;
    Get_Key(&c);
    DAT_Beep();
    int w = 0;
    Create_W(&w, 24, 1, 1, 40, 1);
    PrintStr(w, 1, 1, std::string(txt_interrupt).substr(0, 40).c_str());
    Active_W(w);
    InputRecord r;
    InitInputRecord(&r);
    r.window = w;
    r.row = 1;
    r.column = 1;
    r.length = 0;
    memcpy(r.modes, "110000000", 10);
    StrToTast("Continue printing", r.labels[0]);
    StrToTast("Cancel printing", r.labels[1]);
    strcpy(r.help_id, "_DRABE_");
    Accept(&r);
    Destroy_W(w);
    if (r.ended != 2) return 0;
    if (Abbruch_w != 0) {
        Clear_W(Abbruch_w);
        PrintStr(Abbruch_w, 1, 1, std::string(txt_do_cancel).substr(0, 40).c_str());
        Trick_Refresh(Abbruch_w);
    }
    // The footer is dropped first, so the cancelled page ends without it. Lp1PrStat is set only
    // after the page change, because Lp1XBlock does nothing once it is 1.
    Lp1ClearFuss();
    char abr[LIBSTR_SIZE] = "";
    if (Lp1ListF != nullptr) l_str(Lp1ListF, "ABRTXT", 1, abr);
    lpr_out("\5NL\5");
    OutStr(abr);
    Lp1XBlock("<<NP>>", 0);
    Lp1PrStat = 1;
    return 1;
}

void Lp1Fehler(const char* text, const char* help_id) {
    std::string t = "LP1:" + trimmed(Lp1List) + ":" + trimmed(Lp1Block) + ":" + text;
    if (WindowSystemInitialized)
        Fehler(t.c_str(), help_id);
    else
        fprintf(stderr, "%s\n", t.c_str());
}
