#include "mainmenu.h"

#include "access.h"
#include "browser.h"
#include "reclists.h"
#include "util.h"

#include "datlib/dat_env.h"
#include "datlib/dat_start.h"
#include "datlib/textdb.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_term.h"
#include "datlib/screen/wi_win.h"
#include "proto/logclient.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace tc_mainmenu {

using asc_util::apl;
using namespace asc_browser;
using namespace tc_access;

long BoardLastChange = 0;
int LastNumBiffItems = 0;
int BiffWindowIsSet = 0;
int LastBiffWindowId = 0;
int MessageClass = 0;
char logoid[256] = "quorix";
char logostr[256] = "Quorix";
MenuAction generaldata_actions[10] = {};
MenuAction fax_actions[5] = {};

namespace {

volatile std::sig_atomic_t resized = 0;

void set_item(int i, const std::string& text) {
    snprintf(Men[i], sizeof Men[i], "%s", text.c_str());
}

// Runs a sub-menu's entry, or beeps when the entry has no action yet.
void run(MenuAction action, MenuRecord** menu, int item) {
    if (action != nullptr)
        action(menu, item);
    else
        DAT_Beep();
}

void sub_position(MenuRecord** parent, int* row, int* column) {
    int r, c, h, w;
    Get_Menu_Paras(parent, &r, &c, &h, &w);
    *row = r + 1;
    *column = c + w - 2;
}

// The whole screen sent again: the terminal cleared, then every cell of
// the screen image (the library's redraw leaves the terminal as it is).
void redraw_all() {
    if (usevt100()) {
        Refresh_All();
        return;
    }
    static ScreenCell saved[SCR_ROWS][SCR_COLS];
    memcpy(saved, screen, sizeof saved);
    P_Cls();
    static const char clear[] = "\033[H\033[2J";
    ssize_t ignored = write(STDOUT_FILENO, clear, sizeof clear - 1);
    (void)ignored;
    memcpy(screen, saved, sizeof saved);
    P_Buff_out();
}

} // namespace

void log_user(int severity, const char* key) {
    writef_log(severity, MessageClass, "$%s: %s", key, SessionUserName);
}

void redraw_if_resized() {
    static bool installed = false;
    if (!installed) {
        installed = true;
        struct sigaction sa {};
        sa.sa_handler = [](int) { resized = 1; };
        sigemptyset(&sa.sa_mask);
        sigaction(SIGWINCH, &sa, nullptr);
    }
    if (resized) {
        resized = 0;
        redraw_all();
    }
}

void temporary_login_check() {
    redraw_if_resized();
    if (!Get_A_a_check_login(LoginID)) {
        Honor(apl("application.user_was_logged_out.labelString").c_str());
        log_user(4, "quorixasc.log.user_was_interrupted");
        LoginID = 0;
        exit_log();
        EndProg();
    }
    a_get_boardl_i q{};
    q.color = 0;
    q.oldchange = static_cast<int>(BoardLastChange);
    snprintf(q.lang, sizeof q.lang, "%.30s", LanguageIdentifier);
    BoardState s = Get_A_a_get_boardl_o(&q);
    if (BoardLastChange < s.change) {
        if (s.present) display_board(0, 0);
        BoardLastChange = s.change;
    }
}

void temporary_biff_check() {
    struct Kind {
        int kind;
        const char* key;
    };
    const Kind kinds[] = {{1, "biffcheck.new_edoc.labelString"},
                          {2, "biffcheck.new_pdoc.labelString"},
                          {0, "biffcheck.err_sdoc.labelString"}};
    std::string lines[3];
    int n = 0;
    for (const Kind& k : kinds) {
        a_bif_i q{};
        q.topf = static_cast<short>(k.kind);
        if (Get_A_a_bif_i(&q)) lines[n++] = apl(k.key);
    }
    if (n != LastNumBiffItems) {
        if (BiffWindowIsSet) Destroy_W(LastBiffWindowId);
        BiffWindowIsSet = 0;
        if (n > 0) {
            Create_W(&LastBiffWindowId, 18 - n, 1, n + 2, 80, 0);
            Title_W(LastBiffWindowId, apl("biffcheck.dialogTitle").c_str(), "0110");
            BiffWindowIsSet = 1;
        }
        LastNumBiffItems = n;
    }
    if (n > 0) {
        int active;
        Get_Active_W(&active);
        Active_W(LastBiffWindowId);
        Clear_W(LastBiffWindowId);
        for (int i = 0; i < n; ++i)
            Center_PrintStr(LastBiffWindowId, i + 1, lines[i].c_str());
        Refresh_W();
        if (active != WI_NONE && active != LastBiffWindowId) Active_W(active);
    }
}

void display_board(int type, int relative) {
    Browser* b = tc_reclist::Cr_A_Board_Br(type, 3, 1, 14, 78, relative, 0,
                                           apl("boarditem_sel.dialogTitle").c_str(),
                                           apl("boarditem.txt").c_str());
    BrowserSetLabel(b, 1, apl("fkey.input.labelString").c_str(), '1');
    BrowserSetLabel(b, 2, apl("fkey.back.labelString").c_str(), '1');
    BrowserSetLabel(b, 3, "", '0');
    BrowserSelect(b);
    BrowserDelete(b);
}

void haupt_menue() {
    char text[256];
    asc_util::GetAplStrWithLogo(text, "application.name", logostr);
    snprintf(KopfStr, sizeof KopfStr, "%.251s", text);
    int head = 0;
    KopfZeile(&head, apl("mainmenu.dialogTitle").c_str(), 2);
    set_item(0, " ");
    set_item(1, apl("mainmenu.generaldata.labelString"));
    set_item(2, apl("mainmenu.faxdialog.labelString"));
    set_item(3, apl("mainmenu.redboard.labelString"));
    set_item(4, asc_util::GetAplStrWithLogo(text, "mainmenu.copyright.labelString", logostr));
    set_item(5, "");
    MenuRecord* menu = nullptr;
    MCreateMenu(&menu, 4, 1, 5, 0, apl("mainmenu.dialogTitle").c_str(), "0110", Men, "QXP0001");
    MenuDontMark(&menu, 1);
    for (;;) {
        temporary_biff_check();
        temporary_login_check();
        int choice = Menu0(&menu);
        if (choice == 0) {
            if (MaKeSure(apl("application.really_quit.labelString").c_str(), "")) break;
            continue;
        }
        switch (choice) {
        case 2:
            stammdaten_menue(&menu);
            break;
        case 3:
            fax_menue(&menu);
            break;
        case 4:
            display_board(0, 1);
            break;
        case 5:
            asc_util::copyright(logoid, logostr);
            break;
        default:
            break;
        }
    }
    KillMenu(&menu);
    Destroy_Kopfzeile(head);
}

void stammdaten_menue(MenuRecord** parent) {
    const char* keys[] = {
        "generaldata.phonebook.labelString",    "generaldata.phonegroups.labelString",
        "generaldata.companypaper.labelString", "generaldata.alias.labelString",
        "generaldata.printer.labelString",      "generaldata.priority.labelString",
        "generaldata.actions.labelString",      "generaldata.password.labelString"};
    int head = 0;
    KopfZeile(&head, apl("generaldata.dialogTitle").c_str(), 2);
    set_item(0, " ");
    for (int i = 0; i < 8; ++i)
        set_item(i + 1, apl(keys[i]));
    set_item(9, "");
    int row, column;
    sub_position(parent, &row, &column);
    MenuRecord* menu = nullptr;
    MCreateMenu(&menu, row, column, 9, 0, apl("generaldata.dialogTitle").c_str(), "0110", Men,
                "STM0001");
    MenuDontMark(&menu, 1);
    for (;;) {
        redraw_if_resized();
        Update_A_a_login(LoginID);
        int choice = Menu(&menu);
        if (choice == 0) break;
        if (choice >= 2 && choice <= 9) run(generaldata_actions[choice], &menu, choice);
    }
    KillMenu(&menu);
    Destroy_Kopfzeile(head);
}

void fax_menue(MenuRecord** parent) {
    int head = 0;
    KopfZeile(&head, apl("faxdialog.dialogTitle").c_str(), 2);
    set_item(0, " ");
    set_item(1, apl("faxdialog.edoc.labelString"));
    set_item(2, apl("faxdialog.pdoc.labelString"));
    set_item(3, apl("faxdialog.sdoc.labelString"));
    set_item(4, "");
    int row, column;
    sub_position(parent, &row, &column);
    MenuRecord* menu = nullptr;
    MCreateMenu(&menu, row, column, 4, 0, apl("faxdialog.dialogTitle").c_str(), "0110", Men,
                "FAXD001");
    MenuDontMark(&menu, 1);
    for (;;) {
        temporary_biff_check();
        temporary_login_check();
        int choice = Menu(&menu);
        if (choice == 0) break;
        if (choice >= 2 && choice <= 4) run(fax_actions[choice], &menu, choice);
    }
    KillMenu(&menu);
    Destroy_Kopfzeile(head);
}

int mymenu(int count, int preselect, int row, int column, const char* help_id) {
    if (preselect > 0) {
        ItemText t;
        memcpy(t, Men[0], sizeof t);
        memcpy(Men[0], Men[preselect], sizeof t);
        memcpy(Men[preselect], t, sizeof t);
    }
    Men[count][0] = '\0';
    MenuRecord* menu = nullptr;
    MCreateMenu(&menu, row - 1, column - 2, 1, 1, "", "0000", Men, help_id);
    int item = Menu(&menu);
    KillMenu(&menu);
    if (item == 0) return -1;
    if (preselect > 0) {
        if (item == preselect + 1) return 0;
        if (item == 1) return preselect;
    }
    return item - 1;
}

int yes_no(int preselect, int row, int column, const char* help_id) {
    set_item(0, apl("txt.no.labelString"));
    set_item(1, apl("txt.yes.labelString"));
    return mymenu(2, preselect, row, column, help_id);
}

int no_yes(int preselect, int row, int column, const char* help_id) {
    set_item(0, apl("txt.yes.labelString"));
    set_item(1, apl("txt.no.labelString"));
    return mymenu(2, preselect, row, column, help_id);
}

} // namespace tc_mainmenu
