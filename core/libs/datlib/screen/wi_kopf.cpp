/*
 * Draws a header window on rows 1 and 2 without leaving it the active window. KopfZeile reads
 * kopf_center_str and, in mode 2, KopfStr, so both must be set before it runs; write_to_kopf
 * prints a right-hand text later.
 */
#include "datlib/screen/wi_kopf.h"

#include "datlib/screen/wi_win.h"

#include <cstdio>
#include <cstring>
#include <string>

char kopf_center_str[21] = "";
char KopfStr[252] = "";

namespace {

void right_text(int id, const char* text) {
    std::string t(text);
    size_t end = t.find_last_not_of(' ');
    if (end == std::string::npos) return;
    t.resize(end + 1);
    Set_Atr(id, "0110");
    // A text of 5 characters starts at column 75 and ends at 79.
    PrintStr(id, 1, 80 - static_cast<int>(t.size()), t.c_str());
    Set_Atr(id, "0000");
}

} // namespace

void KopfZeile(int* id, const char* title, int mode) {
    Create_W(id, 1, 1, 2, 80, 1);
    Set_Atr(*id, "0000");
    LowerBox_W(*id);
    Set_Atr(*id, "0110");
    PrintStr(*id, 1, 2, std::string(78, ' ').c_str());
    PrintStr(*id, 1, 2, title);
    int clen = static_cast<int>(strlen(kopf_center_str));
    if (clen > 0) PrintStr(*id, 1, 40 - clen / 2, kopf_center_str);
    Set_Atr(*id, "0000");
    if (mode == 2) right_text(*id, KopfStr);
    Active_W(*id);
    // v_wopen is a zero-ended list of window ids, the newest active one last. Swapping the last
    // two turns A, H into H, A, so the window below the header is active again.
    int n = static_cast<int>(strlen(reinterpret_cast<char*>(v_wopen)));
    if (n >= 2) {
        unsigned char below = v_wopen[n - 2];
        v_wopen[n - 2] = v_wopen[n - 1];
        v_wopen[n - 1] = below;
        v_aktiv_w = below;
    }
}

void Destroy_Kopfzeile(int id) {
    p_check(id);
    Destroy_W(id);
}

void set_kopfcenter(const char* text) {
    snprintf(kopf_center_str, sizeof kopf_center_str, "%.20s", text);
}

void write_to_kopf(int id, const char* text) {
    p_check(id);
    right_text(id, text);
}
