/*
 * Shows modal boxes and waits for a key that closes them. A box usually creates its window, puts
 * up a key bar of its own through the shared handle Tasten_W, fills an InputRecord with the keys
 * on offer, and then hands it to Accept or reads keys in a loop. The record's ended field tells
 * how the box closed: 1 for Return, 2 for F1. Honor has no bar of its own and leaves that and the
 * key loop to WaitCr.
 */
#include "datlib/screen/wi_box.h"

#include "datlib/systexte.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_win.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

int len(const char* s) {
    return static_cast<int>(strlen(s));
}

// A key bar of the box's own over the caller's; the caller's comes back
// unchanged when the box ends.
struct OwnKeyBar {
    int saved;
    OwnKeyBar() : saved(Tasten_W) {
        Create_Tasten_W(&Tasten_W);
        Active_W(Tasten_W);
    }
    ~OwnKeyBar() {
        Destroy_W(Tasten_W);
        Tasten_W = saved;
    }
};

// modes must hold nine characters and the closing zero, as ten bytes are copied. With KeyReturn as
// last_key both tests in the loop name the same key, so Return alone ends the wait.
void wait_for(const char* modes, const char* help_id, int last_key) {
    InputRecord r;
    InitInputRecord(&r);
    memcpy(r.modes, modes, 10);
    snprintf(r.help_id, sizeof r.help_id, "%s", help_id);
    StrToTast(txt_continue, r.labels[0]);
    if (last_key == KeyF1) StrToTast(txt_back, r.labels[1]);
    int header = 0;
    DisplayDebugInfo(&header, &r);
    int old_direct = Get_Direct();
    Set_Direct(0);
    {
        OwnKeyBar bar;
        MkTastWind(Tasten_W, &r);
        go_xy(1, 1);
        for (;;) {
            char ch;
            int k;
            Get_A_Key(&ch, &k);
            if (k == KeyReturn || k == last_key) {
                r.ended = k - 12;
                break;
            }
        }
    }
    Set_Direct(old_direct);
    wi_debug_end(&header, &r);
}

void screen_image_box(const char* title, const char* help_id, void (*action)(const char*)) {
    // The field starts two columns after the label's start plus its length and takes 16
    // characters: a label of 10 asks for a width of 30, which gives a window of 32 and a field in
    // columns 12 to 27.
    int width = std::max(len(txt_filename) + 20, len(title));
    int id;
    Center_Create_W(&id, -1, -1, 3, width + 2, 0);
    Title_W(id, title, "0110");
    PrintStr(id, 1, 1, txt_filename);
    InputRecord r;
    InitInputRecord(&r);
    {
        OwnKeyBar bar;
        r.window = id;
        r.row = 1;
        r.column = len(txt_filename) + 2;
        r.length = 16;
        memcpy(r.modes, "110000000", 10);
        StrToTast(txt_filename, r.labels[0]);
        StrToTast(txt_back, r.labels[1]);
        snprintf(r.help_id, sizeof r.help_id, "%s", help_id);
        Accept(&r);
        Destroy_W(id);
    }
    // Runs only after the box and its key bar are destroyed, and not at all when F1 ended the
    // input. r is declared outside the block so that its value is still there.
    if (r.ended == 1) action(r.value);
}

} // namespace

void Honor(const char* text) {
    DAT_Beep();
    UpdScr__ = 1;
    int width = std::max({len(text), len(txt_warning), len(txt_ok)}) + 2;
    int id;
    Center_Create_W(&id, -1, -1, 7, width, 0);
    Title_W(id, txt_warning, "0110");
    Center_PrintStr(id, 2, text);
    Set_Atr(id, "0100");
    Center_PrintStr(id, 4, txt_ok);
    Set_Atr(id, "0000");
    Active_W(id);
    WaitCr();
    Destroy_W(id);
}

// The field has length 0, so the record only offers Return and F1, and the caller isn't told which
// one was pressed. help_id may be null and is cut to seven characters.
void Fehler(const char* text, const char* help_id) {
    DAT_Beep();
    OwnKeyBar bar;
    int hint;
    create_info_w(&hint, text);
    InputRecord r;
    InitInputRecord(&r);
    r.window = hint;
    r.row = 1;
    r.column = 1;
    r.length = 0;
    strcpy(r.value, " ");
    memcpy(r.modes, "110000000", 10);
    StrToTast(txt_continue, r.labels[0]);
    StrToTast(txt_back, r.labels[1]);
    snprintf(r.help_id, sizeof r.help_id, "%.7s", help_id != nullptr ? help_id : "");
    Accept(&r);
    Destroy_W(hint);
}

int MaKeSure(const char* line1, const char* line2) {
    return M_MakeSure(line1, line2, 0);
}

int MakeNearlySure(const char* line1, const char* line2) {
    return M_MakeSure(line1, line2, 1);
}

// Returns 1 for yes and 0 for no. Return takes the answer highlighted at that moment, while F1
// answers no whatever is highlighted.
int M_MakeSure(const char* line1, const char* line2, int preselection) {
    DAT_Beep();
    InputRecord r;
    InitInputRecord(&r);
    memcpy(r.modes, "110000000", 10);
    StrToTast(txt_input, r.labels[0]);
    StrToTast(txt_back, r.labels[1]);
    OwnKeyBar bar;
    MkTastWind(Tasten_W, &r);
    int width =
        std::max({20, len(line1), len(line2), len(txt_warning), len(txt_yes) + 1 + len(txt_no)}) +
        2;
    int id;
    Center_Create_W(&id, -1, -1, 9, width, 0);
    Title_W(id, txt_warning, "0110");
    Center_PrintStr(id, 2, line1);
    Center_PrintStr(id, 4, line2);
    Active_W(id);
    int answer = preselection ? 1 : 0;
    // The two words and the blank between them are centred as one: with lengths 4 and 6 in a width
    // of 22, yes starts at column 5 and no at column 10.
    int yes_col = (width - len(txt_yes) - len(txt_no) - 1) / 2;
    int no_col = yes_col + len(txt_yes) + 1;
    for (;;) {
        Set_Atr(id, "0000");
        PrintStr_Hidden(id, 6, yes_col, txt_yes);
        PrintStr_Hidden(id, 6, no_col, txt_no);
        Set_Atr(id, "0100");
        if (answer)
            PrintStr_Hidden(id, 6, yes_col, txt_yes);
        else
            PrintStr_Hidden(id, 6, no_col, txt_no);
        Set_Atr(id, "0000");
        Trick_Refresh(id);
        char ch;
        int k;
        Get_A_Key(&ch, &k);
        if (k == KeyChar) {
            // Only the typed character is lowered, so chr_yes and chr_no have to be lower case to
            // match.
            char low = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
            if (low == chr_yes) {
                answer = 1;
                break;
            }
            if (low == chr_no) {
                answer = 0;
                break;
            }
            if (ch == ' ') answer = !answer;
        } else if (k == KeyTab || k == KeyLeft || k == KeyRight) {
            answer = !answer;
        } else if (k == KeyReturn) {
            break;
        } else if (k == KeyF1) {
            answer = 0;
            break;
        }
    }
    Destroy_W(id);
    return answer;
}

void WaitCr() {
    wait_for("100000000", "_WAITCR", KeyReturn);
}

void WaitCrF1() {
    wait_for("110000000", "_WAITCR", KeyF1);
}

void SaveScreen2File() {
    screen_image_box(txt_scr2file, "SF12345", SaveScreenToFile);
}

void LoadFile2Screen() {
    screen_image_box(txt_file2scr, "FS12345", LoadFileToScreen);
}
