#include "datlib/screen/wi_accept.h"

#include "datlib/dat_des.h"
#include "datlib/dat_env.h"
#include "datlib/systexte.h"
#include "datlib/screen/wi_win.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

int AcceptPos[2] = {0, 1};
int pos_a = 1;
int HiddenAccept = 0;
int InHelp__ = 0;
HelpViewer help_viewer = {nullptr, nullptr};

namespace {

std::string key_name(int position) {
    char t[8];
    tastenstri(t, position);
    return t;
}

std::string num(double value, const char* mask) {
    char t[LIBSTR_SIZE];
    int overflow;
    Num_Str(t, value, mask, &overflow);
    return t;
}

// Digits before the first separator (9999 when an exponent stands there)
// and after it.
void count_digits(const char* text, int* before, int* after) {
    *before = 0;
    *after = 0;
    const char* p = text;
    for (; *p && *p != '.' && *p != ','; ++p) {
        if (*p == 'E' || *p == 'e') *before = 9999;
        if (*p >= '0' && *p <= '9' && *before != 9999) ++*before;
    }
    if (*p) ++p;
    for (; *p; ++p)
        if (*p >= '0' && *p <= '9') ++*after;
}

std::string range_mask(int integer_digits, int decimal_digits) {
    std::string mask = std::string("-###############")
                           .substr(0, static_cast<size_t>(std::clamp(integer_digits + 1, 1, 16)));
    if (decimal_digits == 0) {
        mask.back() = '0';
    } else {
        mask.pop_back();
        mask += std::string("0,00000000000")
                    .substr(0, static_cast<size_t>(std::clamp(decimal_digits + 2, 0, 13)));
    }
    return mask;
}

struct Editor {
    InputRecord* r;
    int pos = 1;
    bool insert = false;
    bool tab_at_end = false;
    bool hidden = false;
    int hint_w = 0;   // hint of a failed check or of the full field
    int insert_w = 0; // the insert-mode hint
    int ended = 0;    // requested end position

    int length() const { return r->length; }

    void show_field() {
        if (length() <= 0) return;
        std::string text(r->value, static_cast<size_t>(length()));
        if (hidden) {
            size_t last = text.find_last_not_of(' ');
            size_t stars = last == std::string::npos ? 0 : last + 1;
            text = std::string(stars, '*') + std::string(text.size() - stars, ' ');
        }
        PrintStr(r->window, r->row, r->column, text.c_str());
    }

    void show_char(int position) {
        PrintChar(r->window, r->row, r->column + position - 1,
                  hidden ? '*' : r->value[position - 1]);
    }

    // A hint window goes on top; the field keeps the focus so that what is
    // typed still shows.
    void open_hint(int* id, const char* text) {
        create_info_w(id, text);
        Active_W(r->window);
    }

    void drop(int* id) {
        if (*id != 0) Destroy_W(*id);
        *id = 0;
    }

    void compute_result_length() {
        int n = length();
        while (n > 0 && r->value[n - 1] == ' ')
            --n;
        r->result_length = n;
    }

    void request_end(int position, int next_pos) {
        char m = r->modes[position - 1];
        if (m == '0' || m == '9' || m == '\0') {
            DAT_Beep();
            return;
        }
        ended = position;
        pos_a = next_pos;
    }

    void remove_at(int position) {
        for (int i = position - 1; i < length() - 1; ++i)
            r->value[i] = r->value[i + 1];
        r->value[length() - 1] = ' ';
    }

    void full_field() {
        DAT_Beep();
        drop(&hint_w);
        open_hint(&hint_w, txt_toolong);
        for (;;) {
            char ch;
            int k;
            Get_A_Key(&ch, &k);
            if (TransLateFKEY(&k, r)) {
                MkTastWind(Tasten_W, r);
                continue;
            }
            if (k == KeyHome || k == KeyClear) {
                pos = 1;
                drop(&hint_w);
                return;
            }
            if (k == KeyHelp || k == KeyF9) {
                help(r->help_id);
                continue;
            }
            if (k == KeyBackspace || k == KeyLeft) {
                if (length() > 0) pos = std::max(1, pos - 1);
                drop(&hint_w);
                return;
            }
            if (k >= KeyReturn && k <= KeyF8 && r->modes[k - 13] != '0') {
                DAT_Beep();
                pos = 1;
                return;
            }
            if (k == KeyNone) continue;
            DAT_Beep();
        }
    }

    void character(char ch) {
        if (length() == 0) {
            DAT_Beep();
            return;
        }
        if (pos > length()) {
            full_field();
            return;
        }
        r->unchanged = 0;
        if (!insert) {
            r->value[pos - 1] = ch;
            show_char(pos);
        } else {
            for (int i = length() - 1; i > pos - 1; --i)
                r->value[i] = r->value[i - 1];
            r->value[pos - 1] = ch;
            show_field();
        }
        ++pos;
    }

    void key(int k, char ch) {
        switch (k) {
        case KeyChar:
            character(ch);
            break;
        case KeyTab:
            if (length() == 0) {
                DAT_Beep();
                break;
            }
            tab_at_end = !tab_at_end;
            pos = tab_at_end ? length() : 1;
            break;
        case KeyClear:
        case KeyHome:
            memset(r->value, ' ', static_cast<size_t>(length()));
            pos = 1;
            r->unchanged = 0;
            show_field();
            break;
        case KeyHelp:
        case KeyF9:
            help(r->help_id);
            break;
        case KeyBackspace:
            if (pos == 1 || length() == 0) {
                DAT_Beep();
                break;
            }
            r->unchanged = 0;
            --pos;
            remove_at(pos);
            show_field();
            break;
        case KeyDelete:
            if (pos > length()) {
                DAT_Beep();
                break;
            }
            r->unchanged = 0;
            remove_at(pos);
            show_field();
            break;
        case KeyLeft:
            if (pos > 1)
                --pos;
            else
                DAT_Beep();
            break;
        case KeyRight:
            if (pos < length())
                ++pos;
            else
                DAT_Beep();
            break;
        case KeyUp:
            request_end(2, pos);
            break;
        case KeyF1:
            request_end(2, 1);
            break;
        case KeyDown:
            request_end(1, pos);
            break;
        case KeyReturn:
            request_end(1, 1);
            break;
        case KeyInsert:
            DAT_Beep();
            if (length() == 0) break;
            insert = !insert;
            if (insert)
                open_hint(&insert_w, txt_insert);
            else
                drop(&insert_w);
            break;
        default:
            if (k >= KeyF2 && k <= KeyF8)
                request_end(k - 12, 1);
            else
                DAT_Beep();
        }
    }

    void place_cursor() {
        if (pos <= length()) {
            posi(r, pos);
            CursorOn();
        } else {
            CursorOff();
        }
    }

    void run() {
        for (;;) {
            place_cursor();
            char ch;
            int k;
            Get_A_Key(&ch, &k);
            if (TransLateFKEY(&k, r)) {
                MkTastWind(Tasten_W, r);
                continue;
            }
            drop(&hint_w);
            key(k, ch);
            compute_result_length();
            if (ended == 0) continue;
            char hint[LIBSTR_SIZE];
            int position = ended;
            ended = 0;
            int before = r->result_length;
            bool ok = accept_check(r, position, hint);
            if (r->result_length != before) show_field();
            if (ok) {
                r->ended = position;
                return;
            }
            DAT_Beep();
            open_hint(&hint_w, hint);
        }
    }
};

} // namespace

bool accept_check(InputRecord* r, int position, char* hint) {
    char mode = r->modes[position - 1];
    int i = position - 1;
    std::string text(r->value, static_cast<size_t>(std::max(0, r->result_length)));
    std::string why;
    bool ok = true;
    if (mode == '1') return true;
    if (mode == '2') {
        ok = r->minimum[i] <= r->result_length && r->result_length <= r->maximum[i];
        why = std::string(txt_min) + num(r->minimum[i], "#0") + txt_tomax +
              num(r->maximum[i], "#0") + txt_chrs;
    } else if (mode >= '3' && mode <= '8') {
        if (text.empty()) {
            text = "0";
            if (r->length > 0) r->value[0] = '0';
            r->result_length = 1;
        }
        int error = 0;
        double n = Str_Real(text.c_str(), &error);
        bool converted = error == 0;
        if ((mode == '7' || mode == '8') && (n < 0 || n > 255)) n = 255;
        r->number = n;
        bool in_range =
            F_correct(n, 1, 10) >= r->minimum[i] && F_correct(n, -1, 10) <= r->maximum[i];
        int before, after;
        count_digits(text.c_str(), &before, &after);
        bool digits_ok = before <= r->integer_digits[i] && after <= r->decimal_digits[i];
        switch (mode) {
        case '3':
            ok = converted;
            why = txt_num;
            break;
        case '4':
            ok = converted && in_range;
            why = std::string(txt_num) + txt_range;
            break;
        case '5':
            ok = converted && digits_ok;
            why = std::string(txt_num) +
                  std::string(static_cast<size_t>(std::max(0, r->integer_digits[i])), '*');
            if (r->decimal_digits[i] > 0)
                why += "," + std::string(static_cast<size_t>(r->decimal_digits[i]), '*');
            break;
        case '6': {
            ok = converted && in_range && digits_ok;
            std::string mask = range_mask(r->integer_digits[i], r->decimal_digits[i]);
            why = std::string(txt_num_min) + num(r->minimum[i], mask.c_str()) + txt_tomax +
                  num(r->maximum[i], mask.c_str());
            break;
        }
        default: { // '7' and '8'
            double nearest = std::floor(n + 0.5);
            bool member = nearest >= 0 && nearest < 32 &&
                          (static_cast<uint32_t>(r->sets[i]) & (1u << static_cast<int>(nearest)));
            ok = converted && member && text.find_first_of(",.") == std::string::npos;
            if (mode == '7') {
                char set_text[LIBSTR_SIZE];
                mengenstri(set_text, position, r);
                why = set_text;
            } else {
                const char* l = r->labels[i];
                why.assign(l, strnlen(l, TAST_LEN));
            }
        }
        }
    } else {
        ok = false;
    }
    if (hint != nullptr)
        snprintf(hint, LIBSTR_SIZE, "%s%s", key_name(position).c_str(), why.c_str());
    return ok;
}

void Accept(InputRecord* record) {
    MAccept(record);
}

void MAccept(InputRecord* r) {
    int header = 0;
    DisplayDebugInfo(&header, r);
    r->unchanged = 1;
    r->page = 0;
    int old_active = v_aktiv_w;
    int old_direct = Get_Direct();
    MkTastWind(Tasten_W, r);
    Set_Direct(1);
    bool delimiters = r->left_delimiter != ' ' && r->left_delimiter != '\0';
    if (delimiters) {
        PrintChar(r->window, r->row, r->column - 1, r->left_delimiter);
        PrintChar(r->window, r->row, r->column + r->length, r->right_delimiter);
    }
    p_check(r->window);
    bool was_active = r->window == old_active;
    if (!was_active) Active_W(r->window);

    Editor ed;
    ed.r = r;
    int start = AcceptPos[0] ? AcceptPos[1] : pos_a;
    AcceptPos[0] = 0;
    ed.pos = std::max(1, std::min(start, r->length));
    ed.hidden = HiddenAccept != 0;
    r->length = std::clamp(r->length, 0, 250);
    if (ed.hidden) r->value[0] = '\0';
    r->value[250] = '\0';
    size_t have = strnlen(r->value, 250);
    if (have < static_cast<size_t>(r->length))
        memset(r->value + have, ' ', static_cast<size_t>(r->length) - have);
    r->value[r->length] = '\0';
    ed.show_field();
    ed.compute_result_length();

    ed.run();

    r->value[r->result_length] = '\0';
    CursorOff();
    memcpy(r->modes, "000000000", 10);
    ed.drop(&ed.insert_w);
    ed.drop(&ed.hint_w);
    if (delimiters) {
        PrintChar(r->window, r->row, r->column - 1, ' ');
        PrintChar(r->window, r->row, r->column + r->length, ' ');
    }
    if (!was_active) De_Active_W(r->window);
    Set_Direct(old_direct);
    HiddenAccept = 0;
    AcceptPos[1] = ed.pos;
    wi_debug_end(&header, r);
}

void AcceptKey(InputRecord* r) {
    int header = 0;
    DisplayDebugInfo(&header, r);
    r->page = 0;
    MkTastWind(Tasten_W, r);
    for (;;) {
        char ch;
        int k;
        Get_A_Key(&ch, &k);
        if (TransLateFKEY(&k, r)) {
            MkTastWind(Tasten_W, r);
            continue;
        }
        if (k == KeyHelp || k == KeyF9) {
            help(r->help_id);
            continue;
        }
        switch (k) {
        case KeyChar:
            r->ended = 16;
            r->value[0] = ch;
            r->value[1] = '\0';
            break;
        case KeyLeft:
            r->ended = 12;
            break;
        case KeyRight:
            r->ended = 13;
            break;
        case KeyUp:
            r->ended = 10;
            break;
        case KeyDown:
            r->ended = 11;
            break;
        case KeyClear:
        case KeyHome:
            r->ended = 14;
            break;
        case KeyEnd:
            r->ended = 15;
            break;
        default:
            if (k >= KeyReturn && k <= KeyF8) r->ended = k - 12;
        }
        break;
    }
    wi_debug_end(&header, r);
}

void EingabeFeld(int row, int column, int set, int* value) {
    int id;
    Create_W(&id, row, column, 3, 22, 0);
    PrintStr(id, 1, 1, txt_inputfield);
    InputRecord r;
    InitInputRecord(&r);
    r.window = id;
    r.row = 1;
    r.column = 17;
    r.length = 2;
    r.left_delimiter = '<';
    r.right_delimiter = '>';
    ConNumStr(r.value, *value);
    memcpy(r.modes, "710000000", 10);
    r.sets[0] = set;
    StrToTast(txt_back, r.labels[1]);
    strcpy(r.help_id, "_EINGF_");
    Accept(&r);
    if (r.ended == 1) *value = static_cast<int>(std::floor(r.number + 0.5));
    Destroy_W(id);
}

void AccIntRange(const char* prompt, int minimum, int maximum, int row, int column, int* value) {
    char lo[LIBSTR_SIZE], hi[LIBSTR_SIZE];
    ConNumStr(lo, minimum);
    ConNumStr(hi, maximum);
    int flen = static_cast<int>(std::max(strlen(lo), strlen(hi)));
    std::string p = std::string(prompt) + " .. ";
    int plen = static_cast<int>(p.size());
    int width = plen + flen + 4;
    int col = std::min(column, SCR_COLS - width + 1);
    int id;
    Create_W(&id, std::min(row, 17), std::max(col, 1), 3, width, 0);
    PrintStr(id, 1, 1, p.c_str());
    InputRecord r;
    InitInputRecord(&r);
    r.window = id;
    r.row = 1;
    r.column = plen + 2;
    r.length = flen;
    r.left_delimiter = '<';
    r.right_delimiter = '>';
    ConNumStr(r.value, *value);
    memcpy(r.modes, "410000000", 10);
    r.minimum[0] = minimum;
    r.maximum[0] = maximum;
    StrToTast((std::string(lo) + " .. " + hi).c_str(), r.labels[0]);
    StrToTast(txt_back, r.labels[1]);
    strcpy(r.help_id, "GF12345");
    Accept(&r);
    if (r.ended == 1) *value = static_cast<int>(std::floor(r.number + 0.5));
    Destroy_W(id);
}

void help(const char* help_id) {
    if (InHelp__) return;
    if (help_viewer.check == nullptr || help_viewer.show == nullptr) return;
    if (!help_viewer.check(filedespath, help_id)) return;
    int old_direct = Get_Direct();
    Set_Direct(0);
    int saved = Tasten_W;
    Create_Tasten_W(&Tasten_W);
    Active_W(Tasten_W);
    char id[8];
    snprintf(id, sizeof id, "%.7s", help_id);
    help_viewer.show(id);
    Destroy_W(Tasten_W);
    Tasten_W = saved;
    Set_Direct(old_direct);
}

void create_info_w(int* id, const char* text) {
    std::string t(text);
    if (t.size() > 78) t.resize(78);
    if (t.empty()) t = " ";
    Create_W(id, 24, 2, 1, static_cast<int>(t.size()), 1);
    Set_Atr(*id, "0010");
    PrintStr(*id, 1, 1, t.c_str());
    Active_W(*id);
}

void posi(InputRecord* record, int position) {
    p_check(record->window);
    const WindowRecord& w = v_win[record->window];
    go_xy(w.left + w.frame + record->column + position - 1, w.top + w.frame + record->row);
}

void trickprint(int window, int row, int column, const char* text) {
    PrintStr_Hidden(window, row, column, text);
    Trick_Refresh(window);
}

void trickchar(int window, int row, int column, char character) {
    PrintChar_Hidden(window, row, column, character);
    Trick_Refresh(window);
}
