#include "datlib/screen/wi_tast.h"

#include "datlib/dat_env.h"
#include "datlib/dat_err.h"
#include "datlib/dat_file.h"
#include "datlib/systexte.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_win.h"

#include <cstring>
#include <ctime>
#include <string>

int Tasten_W = 0;
long GlobalTimerStart = 0, GlobalTimerSum = 0, LocalTimerStart = 0, LocalTimerSum = 0;

namespace {

std::string label_of(const InputRecord* r, int position) {
    const char* l = r->labels[position - 1];
    return std::string(l, strnlen(l, TAST_LEN));
}

char mode_of(const InputRecord* r, int position) {
    return r->modes[position - 1];
}

// The text cut or padded to n characters.
std::string fit(std::string s, size_t n, bool pad) {
    if (s.size() > n) s.resize(n);
    if (pad && s.size() < n) s.append(n - s.size(), ' ');
    return s;
}

void slot_place(int slot, int* line, int* column) {
    *line = (slot - 1) % 3 + 1;
    *column = slot <= 3 ? 1 : slot <= 6 ? 28 : 55;
}

void write_slot(int window, int slot, const std::string& text) {
    int line, column;
    slot_place(slot, &line, &column);
    Set_Atr(window, "0110");
    PrintStr_Hidden(window, line, column, text.c_str());
}

void blank_bar(int window) {
    std::string blanks(78, ' ');
    for (int line = 1; line <= 3; ++line) {
        Set_Atr(window, "0100");
        PrintStr_Hidden(window, line, 1, blanks.c_str());
        Set_Atr(window, "0000");
        PrintChar_Hidden(window, line, 27, ' ');
        PrintChar_Hidden(window, line, 54, ' ');
    }
}

std::string key_name(int slot) {
    char t[8];
    tastenstri(t, slot);
    return t;
}

// The label shown for a position; a mode "7" shows (and keeps) its set.
std::string shown_label(InputRecord* r, int position) {
    if (mode_of(r, position) == '7') {
        char set_text[LIBSTR_SIZE];
        mengenstri(set_text, position, r);
        StrToTast(set_text, r->labels[position - 1]);
    }
    return label_of(r, position);
}

void fixed_layout(int window, InputRecord* r) {
    blank_bar(window);
    bool any = false;
    for (int p = 1; p <= TAST_POSITIONS; ++p) {
        char mode = mode_of(r, p);
        if (mode == '0' || mode == '\0') continue;
        any = true;
        std::string label = shown_label(r, p);
        size_t field = p >= 7 ? 24 : 25;
        std::string text;
        if (mode == '9')
            text = fit(label, p >= 7 ? 24 : 26, false); // the field's own width
        else
            text = fit(key_name(p) + label, field, true);
        write_slot(window, p, text);
    }
    if (!any) err__(55);
}

void compact_layout(int window, InputRecord* r) {
    int more = get_next_tastenwin(r);
    blank_bar(window);
    int slots = more ? 4 : 5;
    for (int s = 1; s <= slots; ++s) {
        int idx = more ? 4 * (r->page - 1) + s : s;
        if (idx > r->map_count) continue;
        int p = r->page_map[idx - 1];
        if (p <= 0 || mode_of(r, p) == '0') continue;
        write_slot(window, s, fit(key_name(s) + shown_label(r, p), 25, false));
    }
    for (int s = slots + 1; s <= TAST_POSITIONS; ++s)
        if (mode_of(r, s) == '9')
            write_slot(window, s, fit(label_of(r, s), s >= 7 ? 24 : 25, false));
    if (more) write_slot(window, 5, fit(key_name(5) + txt_specialfunc, 25, false));
}

long now100() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 100L + ts.tv_nsec / 10000000L;
}

void merge(std::string& text, size_t at, const std::string& part) {
    for (size_t i = 0; i < part.size() && at - 1 + i < text.size(); ++i)
        text[at - 1 + i] = part[i];
}

std::string num_text(double value, const char* mask) {
    char t[LIBSTR_SIZE];
    int overflow;
    Num_Str(t, value, mask, &overflow);
    return t;
}

struct KeyTotals {
    long full = 0, records = 0, used = 0, offered = 0;
};

// The key statistics file, when the descriptions hold it and it opens.
FileDes* open_tasten(bool* opened) {
    *opened = false;
    if (!FileSystemInitialized || FindKey("TASTENDB", fileroot) == nullptr) return nullptr;
    FileDes* f;
    DatResult r = Open("TASTENDB", &f, 0);
    if (r != DAT_OK && r != DAT_ISOPEN) return nullptr;
    *opened = r == DAT_OK;
    return f;
}

void add_record(const int32_t* tasten, KeyTotals* t) {
    int k = 0, u = 0;
    for (int p = 0; p < TAST_POSITIONS; ++p) {
        if (tasten[p] > 0) ++k;
        if (tasten[p] > 1) ++u;
    }
    if (u == k) ++t->full;
    ++t->records;
    t->used += u;
    t->offered += k;
}

} // namespace

void InitInputRecord(InputRecord* record) {
    memset(record, 0, sizeof *record);
    memcpy(record->modes, "000000000", 10);
    record->left_delimiter = ' ';
    record->right_delimiter = ' ';
}

void SetTaste(InputRecord* record, int position, char mode, const char* label) {
    if (position < 1 || position > TAST_POSITIONS) return;
    record->modes[position - 1] = mode;
    StrToTast(label, record->labels[position - 1]);
}

void Create_Tasten_W(int* id) {
    Create_W(id, 21, 2, 3, 78, 1);
}

void MkTastWind(int window, InputRecord* record) {
    MkTastWind2(window, record);
    Trick_Refresh(window);
}

void MkTastWind2(int window, InputRecord* record) {
    if (TWDisplayMode == 0)
        fixed_layout(window, record);
    else
        compact_layout(window, record);
}

int TransLateFKEY(int* key_code, InputRecord* record) {
    if (TWDisplayMode == 0 || *key_code < KeyReturn || *key_code > KeyF4) return 0;
    bool more = record->map_count > 5;
    if (more && *key_code == KeyF4) return 1;
    int idx = more ? 4 * (record->page - 1) + (*key_code - 12) : *key_code - 12;
    int p = idx >= 1 && idx <= record->map_count ? record->page_map[idx - 1] : 0;
    *key_code = (p >= 1 && p <= TAST_POSITIONS) ? 12 + p : KeyNoFunction;
    return 0;
}

void Clear_Tasten_Text() {
    Clear_W(Tasten_W);
    Trick_Refresh(Tasten_W);
}

void tastenstri(char* text, int slot) {
    if (slot == 1) {
        strcpy(text, "CR ");
        return;
    }
    strcpy(text, "F0 ");
    text[1] = static_cast<char>('0' + (slot - 1));
}

void mengenstri(char* text, int position, InputRecord* record) {
    uint32_t set = static_cast<uint32_t>(record->sets[position - 1]);
    if (set & 0x80000000u) err__(31);
    std::string out;
    int n = 0;
    while (n <= 30) {
        if (!(set & (1u << n))) {
            ++n;
            continue;
        }
        int last = n;
        while (last + 1 <= 30 && (set & (1u << (last + 1))))
            ++last;
        char a[LIBSTR_SIZE], b[LIBSTR_SIZE];
        ConNumStr(a, n);
        if (!out.empty()) out += ",";
        out += a;
        if (last > n) {
            ConNumStr(b, last);
            out += "...";
            out += b;
        }
        n = last + 1;
    }
    snprintf(text, LIBSTR_SIZE, "%s", out.c_str());
}

int get_next_tastenwin(InputRecord* record) {
    if (record->page == 0) {
        memset(record->page_map, 0, sizeof record->page_map);
        record->map_count = 0;
        int collected[8], n = 0;
        for (int p = 2; p <= TAST_POSITIONS; ++p) {
            char m = mode_of(record, p);
            if (m != '0' && m != '9' && m != '\0') collected[n++] = p;
        }
        int c = 0;
        if (n < 5) {
            record->page_map[c++] = 1;
            for (int i = 0; i < n; ++i)
                record->page_map[c++] = collected[i];
        } else {
            for (int i = 0; i < n; ++i) {
                if (i % 3 == 0) record->page_map[c++] = 1;
                record->page_map[c++] = collected[i];
            }
        }
        record->map_count = c;
    }
    if (record->map_count < 6) {
        record->page = 1;
        return 0;
    }
    int pages = (record->map_count + 3) / 4;
    record->page = record->page % pages + 1;
    return 1;
}

void Get_A_Key(char* character, int* key_code) {
    for (;;) {
        int k = Get_Key(character);
        if (k == KeyRedraw) {
            Refresh_All();
            continue;
        }
        if (k == KeyNone) continue;
        if (SCRDumpEnabled && k == KeyCtrlD) SaveScreen2File();
        if (SCRDumpEnabled && k == KeyCtrlL) LoadFile2Screen();
        if (DebugModeIsSet && DebugModeFunctionKeys && k == KeyCtrlY) DisplayFunctionKeySum();
        *key_code = k;
        return;
    }
}

void wi_debug_timers_start() {
    GlobalTimerStart = LocalTimerStart = now100();
    GlobalTimerSum = LocalTimerSum = 0;
}

void DisplayDebugInfo(int* header_id, InputRecord* record) {
    if (!DebugModeIsSet) return;
    std::string text;
    if (!DebugModeTimer) {
        text = "ID:        ";
    } else {
        if (LocalTimerStart != 0) {
            LocalTimerSum = now100() - LocalTimerStart;
            GlobalTimerSum += LocalTimerSum;
        }
        LocalTimerStart = 0;
        text = "ID:        G:         S:        ";
        merge(text, 13, num_text(GlobalTimerSum / 100.0, "####0,00"));
        merge(text, 24, num_text(LocalTimerSum / 100.0, "####0,00"));
    }
    merge(text, 4, std::string(record->help_id, strnlen(record->help_id, 7)));
    KopfZeile(header_id, text.c_str(), 3);
}

void SetTastenUsedInfo(InputRecord* record) {
    bool opened;
    FileDes* f = open_tasten(&opened);
    if (f == nullptr) return;
    char id[8];
    snprintf(id, sizeof id, "%.7s", record->help_id);
    PreVals(f);
    s_str(f, "HELPID", 1, id);
    int e = record->ended;
    if (e >= 1 && e <= TAST_POSITIONS && ReadIndex(f, 1, 0) == DAT_OK &&
        l_int(f, "TASTEN", e) < 2) {
        s_int(f, "TASTEN", e, 2);
        RewriteCurrentKey(f);
    }
    if (opened) ShutFile(f);
}

void wi_debug_end(int* header_id, InputRecord* record) {
    if (!DebugModeIsSet) return;
    if (DebugModeFunctionKeys) SetTastenUsedInfo(record);
    if (*header_id >= 1 && *header_id <= WI_MAX && !v_win[*header_id].free)
        Destroy_Kopfzeile(*header_id);
    *header_id = 0;
    LocalTimerStart = now100();
    LocalTimerSum = 0;
}

void DisplayFunctionKeySum() {
    bool opened;
    FileDes* f = open_tasten(&opened);
    if (f == nullptr) return;
    KeyTotals t;
    for (DatResult r = ReadFirst(f, 1); r == DAT_OK; r = ReadNext(f, 1)) {
        int32_t tasten[TAST_POSITIONS];
        for (int p = 1; p <= TAST_POSITIONS; ++p)
            tasten[p - 1] = l_int(f, "TASTEN", p);
        add_record(tasten, &t);
    }
    if (opened) ShutFile(f);
    int id;
    Create_W(&id, 5, 20, 6, 40, 0);
    PrintStr(id, 2, 1, "Input fields :         (      )");
    PrintStr(id, 4, 1, "Keys         :         (      )");
    PrintStr(id, 2, 17, num_text(t.full, "#####0").c_str());
    PrintStr(id, 2, 26, num_text(t.records, "#####0").c_str());
    PrintStr(id, 4, 17, num_text(t.used, "#####0").c_str());
    PrintStr(id, 4, 26, num_text(t.offered, "#####0").c_str());
    Active_W(id);
    DebugModeIsSet = 0;
    WaitCr();
    DebugModeIsSet = 1;
    Destroy_W(id);
}
