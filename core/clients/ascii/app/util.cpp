#include "util.h"

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "clients/rpchandles.h"
#include "datlib/dat_start.h"
#include "datlib/textdb.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_win.h"
#include "proto/logclient.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace asc_util {

CLIENT* alpha_clnt = nullptr;
void (*rpc_error_hook)() = nullptr;
const char* log_prefix = "quorixasc";

namespace {

const Logo logos[] = {
    {"quorix",
     {" ***   *   *   ***   ****   *****  *   *", "*   *  *   *  *   *  *   *    *    *   *",
      "*   *  *   *  *   *  *   *    *     * * ", "*   *  *   *  *   *  ****     *      *  ",
      "* * *  *   *  *   *  * *      *     * * ", "*  *   *   *  *   *  *  *     *    *   *",
      " ** *   ***    ***   *   *  *****  *   *"},
     15},
    {"partner",
     {"****    ***   ****   *****  *   *  *****  **** ",
      "*   *  *   *  *   *    *    **  *  *      *   *",
      "*   *  *   *  *   *    *    * * *  *      *   *",
      "****   *****  ****     *    *  **  ****   **** ",
      "*      *   *  * *      *    *   *  *      * *  ",
      "*      *   *  *  *     *    *   *  *      *  * ",
      "*      *   *  *   *    *    *   *  *****  *   *"},
     17},
    {"",
     {"*****   ***   *   *", "*      *   *  *   *", "*      *   *   * * ", "****   *****    *  ",
      "*      *   *   * * ", "*      *   *  *   *", "*      *   *  *   *"},
     26},
};

} // namespace

std::string apl(const char* key) {
    char t[256];
    return get_apl_str(t, key);
}

const Logo& logo_for(const char* logo_id) {
    for (const Logo& l : logos)
        if (l.id[0] != '\0' && strcmp(l.id, logo_id) == 0) return l;
    return logos[2];
}

CLIENT* create_alpha_client(char* error) {
    alpha_clnt = ::create_alpha_client(alphahost(), error);
    if (alpha_clnt != nullptr) error[0] = '\0';
    return alpha_clnt;
}

void ErrorMessageText(char* target, int size, const char* error, const char* label_key) {
    const char* colon = strchr(error, ':');
    std::string shorttext = colon ? std::string(error, static_cast<size_t>(colon - error)) : "";
    std::string label = apl(label_key);
    int room = 71 - static_cast<int>(label.size());
    if (room < 0) room = 2;
    if (static_cast<int>(shorttext.size()) > room)
        shorttext = shorttext.substr(0, static_cast<size_t>(room > 2 ? room - 2 : 0)) + "..";
    snprintf(target, static_cast<size_t>(size), "%s (%s)", label.c_str(), shorttext.c_str());
}

void ErrorMessage(const char* error, const char* label_key) {
    char text[512];
    ErrorMessageText(text, sizeof text, error, label_key);
    Honor(text);
}

void RpcError(CLIENT* clnt, const char* procedure) {
    char text[512];
    ClientRpcError(text, clnt, procedure);
    writef_log(4, 2, "$%s.rpc_error: %s", log_prefix, text);
    if (rpc_error_hook != nullptr) rpc_error_hook();
    Honor(text);
    exit_log();
    EndProg();
}

void show_logoline(int window, int row, int start_column, const char* banner_row) {
    for (int i = 1; banner_row[i - 1] != '\0'; ++i)
        if (banner_row[i - 1] == '*') PrintChar(window, row, start_column + i, ' ');
}

void copyright(const char* logo_id, const char* logo_string) {
    int id;
    Create_W(&id, 1, 1, 19, 80, 0);
    Active_W(id);
    Set_Atr(id, "0110");
    const Logo& logo = logo_for(logo_id);
    for (int r = 0; r < 7; ++r)
        show_logoline(id, r + 2, logo.column, logo.rows[r]);
    Set_Atr(id, "0010");
    char text[256];
    Center_PrintStr(id, 10,
                    GetAplStrWithLogo(text, "copyright.applicationname.labelString", logo_string));
    Center_PrintStr(id, 12, "Version 5.6.0.0");
    Center_PrintStr(id, 15, "Copyright (c) the Quorix developers");
    Center_PrintStr(id, 17, apl("copyright.help.labelString").c_str());
    Set_Atr(id, "0000");
    Refresh_W();
    WaitCrF1();
    Destroy_W(id);
}

void init_acc(InputRecord* r) {
    InitInputRecord(r);
    snprintf(r->help_id, sizeof r->help_id, "nohelp");
    r->value[0] = '\0';
    r->left_delimiter = '<';
    r->right_delimiter = '>';
    memcpy(r->modes, "000000000", 10);
    for (int p = 0; p < TAST_POSITIONS; ++p)
        StrToTast("[no init]", r->labels[p]);
    const char* keys[] = {"fkey.input.labelString",  "fkey.back.labelString",
                          "fkey.cancel.labelString", "fkey.save.labelString",
                          "fkey.delete.labelString", "fkey.select.labelString"};
    for (int p = 0; p < 6; ++p)
        StrToTast(apl(keys[p]).c_str(), r->labels[p]);
}

int text_field(int window, int row, int column, int width, char* value, size_t size,
               const char* help_id, bool hidden) {
    InputRecord r;
    init_acc(&r);
    r.window = window;
    r.row = row;
    r.column = column;
    r.length = width;
    memcpy(r.modes, "110000000", 10);
    snprintf(r.help_id, sizeof r.help_id, "%s", help_id);
    snprintf(r.value, sizeof r.value, "%s", hidden ? "" : value);
    HiddenAccept = hidden ? 1 : 0;
    Accept(&r);
    HiddenAccept = 0;
    if (r.ended == 1) {
        size_t n = strlen(r.value);
        while (n > 0 && r.value[n - 1] == ' ')
            r.value[--n] = '\0';
        snprintf(value, size, "%s", r.value);
    }
    // A hidden text leaves no copy behind.
    if (hidden) memset(r.value, 0, sizeof r.value);
    return r.ended;
}

int key_field(int window, int row, int column, const char* modes, const char* enter_label,
              const char* help_id) {
    InputRecord r;
    init_acc(&r);
    r.window = window;
    r.row = row;
    r.column = column;
    r.length = 0;
    r.left_delimiter = ' ';
    r.right_delimiter = ' ';
    memcpy(r.modes, modes, 10);
    if (enter_label != nullptr) StrToTast(enter_label, r.labels[0]);
    snprintf(r.help_id, sizeof r.help_id, "%s", help_id);
    Accept(&r);
    return r.ended;
}

int menu_window_width(const ItemText* items, int rows, const char* title, bool toggle) {
    int count = 0, width = static_cast<int>(strlen(title));
    for (; count < MENU_ITEMS && items[count][0] != '\0'; ++count)
        width = std::max(width, static_cast<int>(strlen(items[count])) + (toggle ? 2 : 0));
    int columns = (count + rows - 1) / rows;
    return count == 0 ? width + 4 : (columns - 1) * (width + 1) + width + 4;
}

int fit_column(int column, int width) {
    return std::max(1, std::min(column, 81 - width));
}

void menu_item_position(MenuRecord** menu, int item, int* row, int* column) {
    int r, c, h, w;
    Get_Menu_Paras(menu, &r, &c, &h, &w);
    *row = r + item - 1;
    *column = c + w - 2;
}

char* GetAplStrWithLogo(char* target, const char* key, const char* logo_string) {
    std::string text = apl(key);
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, logo_string);
    snprintf(target, 256, "%s", text.c_str());
    return target;
}

void print_apl_col(int window, int row, int column, int width, const char* key) {
    PrintStr(window, row, column, apl(key).c_str());
    PrintStr(window, row, column + width, ":");
}

char* User_String(char* target, const char* user, const char* host) {
    if (user[0] == '\0' && host[0] == '\0') {
        snprintf(target, 256, "%s", apl("no_user.labelString").c_str());
        return target;
    }
    snprintf(target, 256, "%s@%s", user, host);
    return target;
}

void Str2LegalId(char* text) {
    char* out = text;
    for (const char* p = text; *p; ++p)
        if (legal_id_char(*p)) *out++ = *p;
    *out = '\0';
}

} // namespace asc_util
