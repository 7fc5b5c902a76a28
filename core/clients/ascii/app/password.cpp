/*
 * Changes the password of the logged-in user after checking the old one and having the new one
 * typed twice. password_proc is a loop over pass_pos: each round redraws the mask, reads one
 * hidden field and picks the next step from the key and the comparison. DisplayThem chooses its
 * label by the same pass_pos, so the step must be set before the redraw. The helpers draw in the
 * shared window, which is valid only while password_proc runs.
 */
#include "password.h"

#include "access.h"
#include "mainmenu.h"
#include "util.h"

#include "datlib/textdb.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_win.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace tc_password {

using asc_util::apl;
using namespace tc_access;
using tc_mainmenu::log_user;

int pass_pos = 1;

namespace {

int window = 0;

void DisplayThem() {
    Clear_W(window);
    PrintStr(window, 2, 1, apl("password.username.labelString").c_str());
    // The user whose password changes: the one logged in, whatever name
    // the process runs under (a user with the change-login right may have
    // logged in under another name).
    PrintStr(window, 2, 20, SessionUserName);
    PrintStr(window, 4, 1, apl("password.old_password.labelString").c_str());
    PrintStr(window, 6, 1,
             apl(pass_pos == 3 ? "password.password_reenter.labelString"
                               : "password.new_password.labelString")
                 .c_str());
    Trick_Refresh(window);
}

// One hidden field of width 20 at column 20, empty at the start.
int AccPassword(int row, const char* help_id, char* value, size_t size) {
    value[0] = '\0';
    return asc_util::text_field(window, row, 20, 20, value, size, help_id, true);
}

} // namespace

void password_proc(MenuRecord**, int) {
    Center_Create_W(&window, -1, -1, 9, 60, 0);
    Title_W(window, apl("password.dialogTitle").c_str(), "0110");
    Active_W(window);
    a_cha_pw_i request{};
    // Room for the 20 characters of the field and the closing zero.
    char typed[21] = "";
    pass_pos = 1;
    while (pass_pos != 98 && pass_pos != 99) {
        DisplayThem();
        if (pass_pos == 1) {
            if (AccPassword(4, "PAS0001", typed, sizeof typed) != 1) {
                pass_pos = 98;
            } else if (strcmp(typed, SessionPassword) != 0) {
                // pass_pos stays 1, so the old password is asked for again until it matches or the
                // user leaves with another key.
                Honor(apl("application.wrong_password.labelString").c_str());
                log_user(2, "quorixasc.log.wrong_password_for_user");
            } else {
                snprintf(request.oldpw, sizeof request.oldpw, "%s", typed);
                pass_pos = 2;
            }
        } else if (pass_pos == 2) {
            int k = AccPassword(6, "PAS0002", request.newpw, sizeof request.newpw);
            pass_pos = k == 1 ? 3 : 98;
        } else {
            // typed can be used again here: the old password is already in request.oldpw, and
            // AccPassword empties the buffer first.
            int k = AccPassword(6, "PAS0002", typed, sizeof typed);
            if (k != 1) {
                pass_pos = 2;
            } else if (strcmp(typed, request.newpw) == 0) {
                pass_pos = 99;
            } else {
                Honor(apl("err.bad_password_retype.labelString").c_str());
                // After a mismatch the new password is typed afresh, as either of the two entries
                // may hold the slip.
                pass_pos = 2;
            }
        }
    }
    if (pass_pos == 99) {
        if (Get_A_a_cha_pw(&request) != 0) {
            Honor(apl("err.change_password.labelString").c_str());
            log_user(2, "quorixasc.log.password_change_failed_for");
        } else {
            log_user(1, "quorixasc.log.password_change_succeeded_for");
            // Done only after the change was accepted. Step 1 compares with SessionPassword, so
            // the next dialog in this session expects the new password.
            snprintf(SessionPassword, sizeof SessionPassword, "%s", request.newpw);
        }
    }
    memset(&request, 0, sizeof request);
    memset(typed, 0, sizeof typed);
    Destroy_W(window);
    window = 0;
}

} // namespace tc_password
