/*
 * Shows the main menu of the administration program and opens a submenu or mask for the entry
 * chosen. haupt_menue loops until the user confirms the end; the user, server and device menus
 * share submenu, which builds the menu, runs it and hands the choice to a callback. Entry texts go
 * through the shared table Men, which must be filled before the menu is created. Entries whose
 * mask another module provides go through function pointers, and a null one beeps.
 */
#include "admmenu.h"

#include "admlogin.h"
#include "admutil.h"
#include "groupmask.h"
#include "logmon.h"
#include "printermask.h"
#include "servermask.h"
#include "usermask.h"
#include "util.h"

#include "datlib/dat_env.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_win.h"

#include <cstdio>
#include <string>

namespace adm_menu {

using adm::apl;

void (*RouteMask)() = nullptr;
void (*param_menue)(MenuRecord** parent) = nullptr;
void (*FaxlMask)() = nullptr;

namespace {

// Men is shared by the main menu and the submenus, so a submenu overwrites the main menu's texts
// while that menu is still open. A text too long for its entry is cut.
void set_item(int i, const std::string& text) {
    snprintf(Men[i], sizeof Men[i], "%s", text.c_str());
}

void run(void (*action)()) {
    if (action != nullptr)
        action();
    else
        DAT_Beep();
}

} // namespace

void submenu(MenuRecord** parent, const char* title_key, const char* help_id,
             const char* const* keys, int count, void (*open)(MenuRecord** menu, int choice)) {
    int head = 0;
    KopfZeile(&head, apl(title_key).c_str(), 2);
    set_item(0, " ");
    for (int i = 0; i < count; ++i)
        set_item(i + 1, apl(keys[i]));
    set_item(count + 1, "");
    int r, c, h, w;
    Get_Menu_Paras(parent, &r, &c, &h, &w);
    MenuRecord* menu = nullptr;
    // Placed one row below the parent and overlapping its right edge by two columns: a parent at
    // row 4, column 1, 30 wide puts this menu at row 5, column 29. The count takes in the blank
    // first entry but not the empty last one.
    MCreateMenu(&menu, r + 1, c + w - 2, count + 1, 0, apl(title_key).c_str(), "0110", Men,
                help_id);
    MenuDontMark(&menu, 1);
    for (;;) {
        // Choices count from 1 and the blank entry is number 1, so keys[0] comes back as 2. 0
        // means the menu was left.
        int choice = Menu(&menu);
        if (choice == 0) break;
        open(&menu, choice);
    }
    KillMenu(&menu);
    Destroy_Kopfzeile(head);
}

void user_menue(MenuRecord** parent) {
    static const char* const keys[] = {"usermenu.user.labelString", "usermenu.groups.labelString"};
    // The callback captures nothing, which lets it convert to the plain function pointer submenu
    // expects.
    submenu(parent, "usermenu.dialogTitle", "ADM0002", keys, 2, [](MenuRecord**, int choice) {
        if (choice == 2) adm_user::UserMask();
        if (choice == 3) adm_group::GroupMask();
    });
}

void server_menue(MenuRecord** parent) {
    static const char* const keys[] = {"servermenu.alpha.labelString",
                                       "servermenu.theta.labelString", "servermenu.pi.labelString"};
    submenu(parent, "servermenu.dialogTitle", "ADM0003", keys, 3, [](MenuRecord**, int choice) {
        if (choice == 2) adm_server::AlphaMask();
        if (choice == 3) adm_server::ThetaMask();
        if (choice == 4) adm_server::PiMask();
    });
}

void device_menue(MenuRecord** parent) {
    static const char* const keys[] = {"devicemenu.printer.labelString",
                                       "devicemenu.faxdevice.labelString"};
    submenu(parent, "devicemenu.dialogTitle", "ADM0004", keys, 2, [](MenuRecord**, int choice) {
        if (choice == 2) adm_printer::PrinterMask();
        if (choice == 3) run(FaxlMask);
    });
}

void haupt_menue() {
    snprintf(KopfStr, sizeof KopfStr, "%.251s",
             adm::aplf("application.name", adm::logostr).c_str());
    int head = 0;
    KopfZeile(&head, apl("mainmenu.dialogTitle").c_str(), 2);
    const char* keys[] = {"mainmenu.user.labelString",       "mainmenu.server.labelString",
                          "mainmenu.devices.labelString",    "mainmenu.routes.labelString",
                          "mainmenu.parameters.labelString", "mainmenu.monitor.labelString",
                          "mainmenu.password.labelString"};
    set_item(0, " ");
    for (int i = 0; i < 7; ++i)
        set_item(i + 1, apl(keys[i]));
    set_item(8, adm::aplf("mainmenu.copyright.labelString", adm::logostr));
    set_item(9, "");
    MenuRecord* menu = nullptr;
    MCreateMenu(&menu, 4, 1, 9, 0, apl("mainmenu.dialogTitle").c_str(), "0110", Men, "ADM0001");
    MenuDontMark(&menu, 1);
    for (;;) {
        int choice = Menu0(&menu);
        if (choice == 0) {
            if (MaKeSure(apl("common.prog_end.labelString").c_str(),
                         apl("common.really_quit.labelString").c_str()))
                break;
            // Without the confirmation the same menu runs again.
            continue;
        }
        switch (choice) {
        case 2:
            user_menue(&menu);
            break;
        case 3:
            server_menue(&menu);
            break;
        case 4:
            device_menue(&menu);
            break;
        case 5:
            run(RouteMask);
            break;
        case 6:
            // This hook takes the parent menu, so it does not fit run and tests for null itself.
            if (param_menue != nullptr)
                param_menue(&menu);
            else
                DAT_Beep();
            break;
        case 7:
            adm_logmon::monitor_menue(&menu);
            break;
        case 8:
            adm_login::password();
            break;
        case 9:
            asc_util::copyright(adm::logoid, adm::logostr);
            break;
        default:
            break;
        }
    }
    KillMenu(&menu);
    Destroy_Kopfzeile(head);
}

} // namespace adm_menu
