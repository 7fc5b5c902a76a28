/*
 * Runs two password dialogs on the terminal: one has omega check the administrator password, the
 * other replaces it. Both are small state loops around a hidden input field, with 1 for the first
 * entry, 2 for the retype, 98 for giving up and 99 for success. The confirmed or new password ends
 * up in adm::AdmPassword, the program-wide copy. The window handles are file-wide so that the
 * helpers can draw and read in them, and go back to 0 when a dialog closes.
 */
#include "admlogin.h"

#include "admutil.h"
#include "oaccess.h"

#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_win.h"
#include "proto/logclient.h"
#include "proto/omega.h"

#include <cstring>

namespace adm_login {

using adm::apl;

namespace {

int login_window = 0;

// typed must hold 21 bytes: up to 20 characters are copied and the terminator goes behind them, at
// index 6 for a password of six letters. The result is the key that ended the field, next or back.
int AdmLogin_AccPassword(char* typed) {
    adm::Field f(login_window, 2, 30, 20, "", "110000000", "LOG0001");
    int k = f.run(true);
    size_t n = strnlen(f.text(), 20);
    memcpy(typed, f.text(), n);
    typed[n] = '\0';
    return k;
}

int password_window = 0;

void password_DisplayThem(int state) {
    Clear_W(password_window);
    PrintStr(password_window, 2, 1,
             apl(state == 1 ? "password.password.labelString"
                            : "password.password_reenter.labelString")
                 .c_str());
    Trick_Refresh(password_window);
}

int password_AccPassword(char* typed) {
    adm::Field f(password_window, 2, 25, 20, "", "110000000", "PAS0001");
    int k = f.run(true);
    size_t n = strnlen(f.text(), 20);
    memcpy(typed, f.text(), n);
    typed[n] = '\0';
    return k;
}

} // namespace

int AdmLogin() {
    Center_Create_W(&login_window, -1, -1, 5, 60, 0);
    Title_W(login_window, apl("login.dialogTitle").c_str(), "0110");
    Active_W(login_window);
    int state = 1;
    char typed[21];
    while (state != 98 && state != 99) {
        Clear_W(login_window);
        PrintStr(login_window, 2, 1, apl("login.password.labelString").c_str());
        Trick_Refresh(login_window);
        int k = AdmLogin_AccPassword(typed);
        if (k == adm::K_NEXT) {
            // A reply of 0 is a match. Without a reply must ends the program, so there is a value
            // to read here.
            int result = *adm::must(o_check_admpw_1(typed, adm::omega_clnt), "o_check_admpw_1");
            if (result == 0) {
                adm::put(adm::AdmPassword, typed);
                state = 99;
            } else {
                writef_log(4, adm::MessageClass, "$quorixadm.log.login_failed_wrong_password:");
                Honor(apl("err.wrong_password.labelString").c_str());
                // One wrong password ends the dialog; this loop gives no second try.
                state = 98;
            }
        } else if (k == adm::K_BACK) {
            state = 98;
        }
    }
    memset(typed, 0, sizeof typed);
    Destroy_W(login_window);
    login_window = 0;
    return state == 99 ? 1 : 0;
}

bool password() {
    Center_Create_W(&password_window, -1, -1, 5, 60, 0);
    Title_W(password_window, apl("password.dialogTitle").c_str(), "0110");
    Active_W(password_window);
    char kept[21] = "", typed[21] = "";
    bool changed = false;
    int state = 1;
    while (state == 1 || state == 2) {
        password_DisplayThem(state);
        int k = password_AccPassword(typed);
        if (k == adm::K_NEXT && state == 1) {
            if (typed[0] == '\0') {
                Honor(apl("err.empty_password.labelString").c_str());
                continue;
            }
            // Kept for the comparison, because the retype overwrites typed. An empty retype cannot
            // match, since an empty first entry was refused above.
            adm::put(kept, typed);
            state = 2;
        } else if (k == adm::K_NEXT) {
            if (strcmp(kept, typed) != 0) {
                Honor(apl("err.bad_password_retype.labelString").c_str());
                // A mismatch starts over at the first entry, whose text then replaces kept.
                state = 1;
            } else {
                state = 99;
            }
        } else if (k == adm::K_BACK) {
            // Back undoes one step: from the retype to the first entry, from there out of the
            // dialog.
            state = state == 2 ? 1 : 98;
        }
    }
    if (state == 99) {
        o_cha_admpw_i q{};
        adm::put(q.newpw, kept);
        if (adm_access::Get_O_o_cha_admpw(&q) == 0) {
            write_log(1, adm::MessageClass, "quorixadm.log.password_change_succeeded");
            adm::put(adm::AdmPassword, kept);
            changed = true;
        } else {
            write_log(2, adm::MessageClass, "quorixadm.log.password_change_failed");
            Honor(apl("err.change_password.labelString").c_str());
        }
        memset(&q, 0, sizeof q);
    }
    memset(kept, 0, sizeof kept);
    memset(typed, 0, sizeof typed);
    Destroy_W(password_window);
    password_window = 0;
    return changed;
}

} // namespace adm_login
