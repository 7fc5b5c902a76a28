/*
 * Lets the user pick a record of an indexed file from a numbered list of those whose key matches a
 * word or a number range. The public functions only fill SuchParams and call n_search. There hello
 * opens the file, saves its buffer and reads the first match, pageout and getaction take turns
 * until a pick or a cancel, and bye releases everything. The file's current record carries the
 * position from step to step: after a page it stands on the record read ahead. A pick leaves that
 * record's key in the file buffer, a cancel the caller's old contents.
 */
#include "datlib/print/such.h"

#include "datlib/dat_date.h"
#include "datlib/dat_err.h"
#include "datlib/dat_file.h"
#include "datlib/dat_str.h"
#include "datlib/systexte.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_win.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// These hold what the last SuchDefGlobals call set. print_column sets them before it runs a column
// procedure, which gets only its argument and can ask here for the window, file and entry number.
int g_window = 0;
FileDes* g_file = nullptr;
int g_count = 0;

// string_params and number_params fill this by position, so a new or moved field must be matched
// there.
struct SuchParams {
    int row, column, entries, rows, relative;
    std::string word;
    int key;
    int numeric;
    // Used by numeric searches only: 0 takes all records, 1 those equal to lower, 2 those from
    // lower up, 3 those from lower to upper.
    int mode;
    double lower, upper;
    int header;
    int segment;
};

// Everything one search carries between its steps; n_search keeps it on its own stack.
struct SuchState {
    SuchDes des;
    SuchParams p;
    int window = 0;
    FileDes* file = nullptr;
    int opened = 0;
    char* saved = nullptr;
    FieldType key_type = FieldType::STRING;
    FieldDes* key_field = nullptr;
    DatResult last = DAT_OK;
    int page = 1;
    int shown = 0;
    // The stored key of each entry on the page, needed because the file has moved on by the time
    // the user picks.
    std::vector<std::string> keys;
    int more = 0, previous = 0;
    int from_here = 0;
    int compare = 0;
    FieldType seg_type = FieldType::STRING;
    std::string seg_text;
    double seg_value = 0;
    int extent = 0;
    int last_row = 0;
    int old_direct = 0;
};

// Counts the characters a column takes up, for the window width. A column procedure counts as 0,
// since its output is unknown here.
int width_of(const SuchSpalte& c, FileDes* file) {
    if (c.type == SUCH_PROC_TYPE) return 0;
    switch (static_cast<FieldType>(c.type)) {
    case FieldType::CHAR:
        return 1;
    case FieldType::STRING:
        return c.length > 0 ? c.length : GetStrLen(file, c.name);
    case FieldType::DATE:
        return 8;
    case FieldType::TIME:
        return 5;
    default:
        return static_cast<int>(strlen(c.mask));
    }
}

double get_val(SuchState& s, const char* field, FieldType type) {
    switch (type) {
    case FieldType::INT:
        return l_int(s.file, field, 1);
    case FieldType::LONGINT:
        return static_cast<double>(l_long(s.file, field, 1));
    case FieldType::REAL:
        return l_real(s.file, field, 1);
    case FieldType::TIME:
        return static_cast<double>(l_time(s.file, field, 1));
    case FieldType::DATE:
        return static_cast<double>(l_date(s.file, field, 1));
    default:
        return 0;
    }
}

bool keymatch(SuchState& s) {
    // The kept segment must equal the value hello took from the buffer; only then does the
    // searched key count.
    if (s.p.segment) {
        if (s.seg_type == FieldType::STRING) {
            char text[LIBSTR_SIZE];
            l_str(s.file, s.des.segment, 1, text);
            if (__strcmp__(text, s.seg_text.c_str()) != 0) return false;
        } else if (s.seg_type == FieldType::CHAR) {
            if (l_char(s.file, s.des.segment, 1) != s.seg_text[0]) return false;
        } else if (get_val(s, s.des.segment, s.seg_type) != s.seg_value) {
            return false;
        }
    }
    if (!s.p.numeric) {
        // An empty word, or a lone "*", accepts every record that passes the segment test.
        if (s.compare == 0) return true;
        char text[LIBSTR_SIZE];
        l_str(s.file, s.des.key, 1, text);
        // The library's comparison answers 1 when the key sorts first.
        int c = __strncmp__(text, s.p.word.c_str(), s.compare);
        // "MEI" accepts only keys that begin with MEI, whereas "MEI*" also accepts the keys that
        // sort after them.
        return s.from_here ? c <= 0 : c == 0;
    }
    double v = get_val(s, s.des.key, s.key_type);
    // The first record that fails ends the list, so these tests rely on the records coming in key
    // order.
    switch (s.p.mode) {
    case 1:
        return v == s.p.lower;
    case 2:
        return v >= s.p.lower;
    case 3:
        return v >= s.p.lower && v <= s.p.upper;
    default:
        return true;
    }
}

void put_be(char* at, long value, int bytes) {
    // Fills from the last byte back, so the highest byte comes first: 258 in two bytes gives 1 and
    // 2.
    for (int i = bytes - 1; i >= 0; --i) {
        at[i] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
}

// Every segment of the key after the searched (and the kept) field gets
// its lowest value, so the read starts at the first record of the word.
void lowest_segments(SuchState& s, int key) {
    const KeyEntry& k = s.file->keys->key[key - 1];
    // The last segment whose value must stay, found by its place in the buffer. If the searched
    // field is the second of four segments, this becomes 1 and the third and fourth are lowered;
    // if no segment fits, all are.
    int after = -1;
    for (int i = 0; i < k.nsegs; ++i) {
        if (k.seg[i].offset == s.key_field->offset) after = std::max(after, i);
        if (s.p.segment && k.seg[i].offset == LookUpField(s.file->fields, s.des.segment)->offset)
            after = std::max(after, i);
    }
    for (int i = after + 1; i < k.nsegs; ++i) {
        char* at = s.file->buffer + k.seg[i].offset;
        switch (k.seg[i].type) {
        case FieldType::INT:
            put_be(at, -32767, 2);
            break;
        case FieldType::LONGINT:
        case FieldType::DATE:
        case FieldType::TIME:
            put_be(at, -2147483647L, 4);
            break;
        case FieldType::REAL: {
            double v = -1.7e300;
            memcpy(at, &v, sizeof v); // little-endian hosts only
            break;
        }
        case FieldType::CHAR:
            *at = 0;
            break;
        default:
            memset(at, ' ', static_cast<size_t>(k.seg[i].length));
        }
    }
}

void bye(SuchState& s) {
    // The buffer copy is released while the file is still open. It is not copied back here;
    // whoever needs the old contents does that first.
    if (s.saved != nullptr) ReleaseBuff(s.file, &s.saved);
    if (s.opened) ShutFile(s.file);
    if (s.window != 0) Destroy_W(s.window);
    s.window = 0;
    Set_Direct(s.old_direct);
}

bool hello(SuchState& s) {
    s.old_direct = Get_Direct();
    Set_Direct(0);
    DatResult r = Open(s.des.file, &s.file, 0);
    // Any other result ends the search before there is a buffer or window to clean up, so only the
    // Direct setting is put back.
    if (r != 0 && r != 1 && r != 2) {
        Set_Direct(s.old_direct);
        return false;
    }
    // A file the caller already had open stays open when the search ends.
    s.opened = r != DAT_ISOPEN;
    // The copy must be made before the key fields are overwritten below, since a cancel brings it
    // back.
    GetBuff(s.file, &s.saved);
    CopyToBuff(s.file, s.saved);
    if (!s.p.numeric) {
        size_t star = s.p.word.find('*');
        if (star != std::string::npos) {
            // Everything from the star on is cut off, so "MEI*X" searches like "MEI*".
            s.p.word.resize(star);
            s.from_here = 1;
        }
        s.compare = static_cast<int>(s.p.word.size());
    }
    s.extent = 0;
    for (int i = 0; i < std::min(s.des.count, SUCH_COLUMNS); ++i) {
        SuchSpalte& c = s.des.column[i];
        if (strncmp(c.name, "__PROC__", 8) == 0)
            c.type = SUCH_PROC_TYPE;
        else
            c.type = static_cast<int>(LookUpField(s.file->fields, c.name)->type);
        // The rightmost end of all columns; a column at x 10 that is 8 wide gives 18.
        s.extent = std::max(s.extent, c.x + width_of(c, s.file));
    }
    if (s.p.segment) {
        // The caller must have put the segment's value into the buffer before the search. It is
        // noted here because later reads replace the buffer.
        FieldDes* f = LookUpField(s.file->fields, s.des.segment);
        if (f->keyno == NOKEY) err__(22);
        s.seg_type = f->type;
        if (f->type == FieldType::STRING) {
            char text[LIBSTR_SIZE];
            l_str(s.file, s.des.segment, 1, text);
            s.seg_text = text;
        } else if (f->type == FieldType::CHAR) {
            s.seg_text = std::string(1, l_char(s.file, s.des.segment, 1));
        } else {
            s.seg_value = get_val(s, s.des.segment, f->type);
        }
    }
    s.key_field = LookUpField(s.file->fields, s.des.key);
    if (s.key_field->keyno == NOKEY) err__(22);
    // Key number 0 stands for the key of the searched field itself.
    if (s.p.key == 0) s.p.key = s.key_field->keyno;
    s.key_type = s.key_field->type;
    if (s.p.numeric && s.p.mode == 0) s.p.lower = 0;
    if (!s.p.numeric) {
        s_str(s.file, s.des.key, 1, s.p.word.c_str());
    } else {
        switch (s.key_type) {
        case FieldType::INT:
            // Adding 0.5 before floor rounds to the nearest whole number, so 7.6 becomes 8.
            s_int(s.file, s.des.key, 1, static_cast<int>(std::floor(s.p.lower + 0.5)));
            break;
        case FieldType::LONGINT:
            s_long(s.file, s.des.key, 1, std::lround(s.p.lower));
            break;
        case FieldType::TIME:
            s_time(s.file, s.des.key, 1, std::lround(s.p.lower));
            break;
        case FieldType::REAL:
            s_real(s.file, s.des.key, 1, s.p.lower);
            break;
        case FieldType::DATE:
            s_date(s.file, s.des.key, 1, datum_umkehr(std::lround(s.p.lower)));
            break;
        default:
            break;
        }
    }
    // This comes after the search value is set and before ReadGen, which starts from the key now
    // in the buffer.
    lowest_segments(s, s.p.key);
    if (s.p.numeric && s.p.mode == 0)
        s.last = ReadFirst(s.file, s.p.key);
    else
        s.last = ReadGen(s.file, s.p.key);
    // If the first record read does not match, there is no list, and the window is never created.
    if (s.last != DAT_NOTFOUND && keymatch(s)) {
        // Ten entries of one row give a height of 15, with the input line in row 13. Columns are
        // printed 4 places to the right of x, which the extra width allows for.
        int height = s.p.entries * s.p.rows + 5;
        int width = std::max(s.extent, static_cast<int>(strlen(s.des.heading))) + 7;
        if (s.p.relative)
            Rel_Create_W(&s.window, s.p.row, s.p.column, height, width, 0);
        else
            Create_W(&s.window, s.p.row, s.p.column, height, width, 0);
        s.last_row = s.p.entries * s.p.rows + 3;
        return true;
    }
    Fehler(txt_notfound, "No__maT");
    // The caller's buffer is restored first, because bye gives up the copy.
    CopyFromBuff(s.file, s.saved);
    bye(s);
    return false;
}

void print_column(SuchState& s, const SuchSpalte& c, int row) {
    char text[LIBSTR_SIZE];
    // An index of 0 or less means the first element.
    int i = c.index > 0 ? c.index : 1;
    switch (c.type) {
    case SUCH_PROC_TYPE:
        SuchDefGlobals(s.window, s.file, s.shown);
        if (c.proc != nullptr) c.proc(c.argument);
        return;
    case static_cast<int>(FieldType::INT):
    case static_cast<int>(FieldType::LONGINT):
    case static_cast<int>(FieldType::REAL):
        l_numstrf(s.file, c.name, i, c.mask, text);
        break;
    case static_cast<int>(FieldType::CHAR):
        text[0] = l_char(s.file, c.name, i);
        text[1] = '\0';
        break;
    case static_cast<int>(FieldType::STRING):
        l_str(s.file, c.name, i, text);
        // A given length cuts the text so that it stays within the width that width_of counted.
        if (c.length > 0 && static_cast<int>(strlen(text)) > c.length) text[c.length] = '\0';
        break;
    case static_cast<int>(FieldType::DATE):
        datum_str(l_date(s.file, c.name, i), text);
        break;
    case static_cast<int>(FieldType::TIME):
        time_str(l_time(s.file, c.name, i), text);
        break;
    default:
        return;
    }
    if (text[0] != '\0') PrintStr(s.window, row, c.x + 4, text);
}

void pageout(SuchState& s) {
    Clear_W(s.window);
    PrintStr(s.window, 1, 1, txt_nr);
    if (s.des.heading[0] != '\0') PrintStr(s.window, 1, 5, s.des.heading);
    PrintStr(s.window, s.last_row, 1, txt_selection);
    s.shown = 0;
    s.keys.assign(static_cast<size_t>(s.p.entries), std::string());
    // The current record is already read on entry. Each round shows it and then reads the next, so
    // a following page starts without another read.
    while (s.shown < s.p.entries && s.last != DAT_NOTFOUND && keymatch(s)) {
        int n = ++s.shown;
        // With two rows to an entry, the third one starts in row 6.
        int row = s.p.rows * (n - 1) + 2;
        char num[LIBSTR_SIZE];
        Int_Str(num, n, 2);
        PrintStr(s.window, row, 2, num);
        char key[MAXKEYBYTES + 1];
        // Key 1 is stored whichever key the search runs on, and getaction loads it back as key 1.
        int len = StoreKeyToStr(s.file, 1, key);
        // The length is passed along because a key may contain zero bytes.
        s.keys[static_cast<size_t>(n - 1)].assign(key, static_cast<size_t>(len));
        for (int i = 0; i < std::min(s.des.count, SUCH_COLUMNS); ++i)
            print_column(s, s.des.column[i], row);
        s.last = ReadNext(s.file, s.p.key);
    }
    // A further page exists only if this one is full and the record read ahead still matches.
    s.more = s.shown == s.p.entries && s.last != DAT_NOTFOUND && keymatch(s);
    s.previous = s.page > 1;
}

void page_minus(SuchState& s) {
    int back;
    // The step count depends on where the file stands. With ten entries and a page that began at
    // record 21, a full page stands on 31 and goes back 20. With four shown it goes back 14 from a
    // record 25 that does not match, or 13 from record 24 at the end of the file. Each way leads
    // to record 11.
    if (s.shown == s.p.entries && s.last != DAT_NOTFOUND)
        back = 2 * s.p.entries;
    else if (s.last != DAT_NOTFOUND)
        back = s.p.entries + s.shown;
    else
        back = s.p.entries - 1 + s.shown;
    --s.page;
    for (int i = 0; i < back; ++i) {
        if (ReadPrev(s.file, s.p.key) == DAT_NOTFOUND) {
            // Reaching the start of the file early makes the first record the top of page 1.
            s.last = ReadFirst(s.file, s.p.key);
            s.page = 1;
            return;
        }
    }
    // An earlier end of file must be forgotten, or pageout would show an empty page.
    s.last = DAT_OK;
}

// 1 picked, 0 cancelled, 2 redraw (page change).
int getaction(SuchState& s) {
    InputRecord r;
    InitInputRecord(&r);
    r.window = s.window;
    r.row = s.last_row;
    r.column = 2;
    r.length = 2;
    r.left_delimiter = '<';
    r.right_delimiter = '>';
    memcpy(r.modes, "710000000", 10);
    StrToTast(txt_select, r.labels[0]);
    StrToTast(txt_back, r.labels[1]);
    uint32_t set = 0;
    // One bit for each number that may be entered: three entries set bits 1 to 3, which is 14.
    // Numbers above 30 are not offered.
    for (int n = 1; n <= s.shown && n < 31; ++n)
        set |= 1u << n;
    r.sets[0] = static_cast<int32_t>(set);
    if (s.more) {
        // Slot 3 switches on the next-page key, which ends the input with 4; slot 4 below does the
        // same for the previous page with 5.
        r.modes[3] = '1';
        StrToTast(txt_nxtpage, r.labels[3]);
        int w, h, row, col, nf;
        Get_Window_Paras(s.window, &row, &col, &h, &w, &nf);
        Set_Atr(s.window, "0010");
        PrintStr(s.window, s.last_row, w - 8, txt_more);
        Set_Atr(s.window, "0000");
    }
    if (s.previous) {
        r.modes[4] = '1';
        StrToTast(txt_prvpage, r.labels[4]);
    }
    strcpy(r.help_id, "A_Suc_W");
    Accept(&r);
    switch (r.ended) {
    case 1: {
        int n = static_cast<int>(std::floor(r.number + 0.5));
        // Only the key goes into the buffer; the record itself is not read here.
        LoadKeyFromStr(s.file, 1, s.keys[static_cast<size_t>(n - 1)].c_str());
        return 1;
    }
    case 4:
        // Counting is enough, as the file already stands on the first record of the next page.
        ++s.page;
        return 2;
    case 5:
        page_minus(s);
        return 2;
    default:
        CopyFromBuff(s.file, s.saved);
        return 0;
    }
}

// Gives 1 for a pick and 0 for a cancel, an empty result or a file that did not open. des is a
// copy, so the column types hello fills in do not reach the caller.
int n_search(SuchDes des, SuchParams p) {
    SuchState s;
    s.des = des;
    s.p = p;
    int head = 0;
    if (p.header) KopfZeile(&head, des.title, 3);
    int result = 0;
    if (hello(s)) {
        for (;;) {
            pageout(s);
            int a = getaction(s);
            if (a != 2) {
                result = a;
                break;
            }
        }
        bye(s);
    }
    if (p.header) Destroy_Kopfzeile(head);
    return result;
}

SuchParams string_params(int row, int column, int entries, int rows, int relative, const char* word,
                         int key) {
    // The last two values switch the title line on and the segment test off; the callers change
    // them where needed.
    return SuchParams{row, column, entries, rows, relative, word, key, 0, 0, 0, 0, 1, 0};
}

SuchParams number_params(int row, int column, int entries, int rows, int relative, int mode,
                         double lower, double upper, int key) {
    return SuchParams{row, column, entries, rows, relative, "", key, 1, mode, lower, upper, 1, 0};
}

} // namespace

int SuchWindow() {
    return g_window;
}
FileDes* SuchFileId() {
    return g_file;
}
int SuchCount() {
    return g_count;
}
void SuchDefGlobals(int window, FileDes* file, int count) {
    g_window = window;
    g_file = file;
    g_count = count;
}

int suchwort(int row, int column, int entries, int rows, int relative, const char* word,
             SuchDes des, int key) {
    return n_search(des, string_params(row, column, entries, rows, relative, word, key));
}

int suchwortSegEq(int row, int column, int entries, int rows, int relative, const char* word,
                  SuchDes des, int key) {
    SuchParams p = string_params(row, column, entries, rows, relative, word, key);
    // The segment value comes from the file's buffer, so the caller sets that field before the
    // call.
    p.segment = 1;
    return n_search(des, p);
}

int suchwortnk(int row, int column, int entries, int rows, int relative, const char* word,
               SuchDes des, int key) {
    SuchParams p = string_params(row, column, entries, rows, relative, word, key);
    p.header = 0;
    return n_search(des, p);
}

int NumSuch(int row, int column, int entries, int rows, int relative, int mode, double lower,
            double upper, SuchDes des, int key) {
    return n_search(des,
                    number_params(row, column, entries, rows, relative, mode, lower, upper, key));
}

int NumSuchSegEq(int row, int column, int entries, int rows, int relative, int mode, double lower,
                 double upper, SuchDes des, int key) {
    SuchParams p = number_params(row, column, entries, rows, relative, mode, lower, upper, key);
    p.segment = 1;
    return n_search(des, p);
}

void funny_cnv(const char* source, char* target) {
    int n = 0;
    // Letters, digits and the bytes 192 to 224 are kept and all else is dropped, so "A-1 B"
    // becomes "A1B". At most LIBSTR_MAX characters are stored, so target needs room for one more.
    for (const char* p = source; *p != '\0' && n < LIBSTR_MAX; ++p) {
        unsigned char c = static_cast<unsigned char>(__toupper__(*p));
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c >= 192 && c <= 224))
            target[n++] = static_cast<char>(c);
    }
    target[n] = '\0';
}
