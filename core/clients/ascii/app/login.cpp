#include "login.h"

#include "access.h"
#include "mainmenu.h"
#include "phonedir.h"
#include "util.h"

#include "datlib/dat_env.h"
#include "datlib/dat_start.h"
#include "datlib/textdb.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_term.h"
#include "datlib/screen/wi_win.h"
#include "proto/initapp.h"
#include "proto/logclient.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace tc_login {

using asc_util::apl;
using namespace tc_access;
using tc_mainmenu::log_user;

a_login_i UserValues{};
int ein_pos = 1;
int MayChangeUser = 0;
int passcount = 0;
int SpecialTerminalType = 0;

namespace {

int login_window = 0;

void DisplayThem() {
    Clear_W(login_window);
    PrintStr(login_window, 2, 1, apl("login.username.labelString").c_str());
    PrintStr(login_window, 2, 20, UserValues.userid);
    PrintStr(login_window, 4, 1, apl("login.password.labelString").c_str());
    Trick_Refresh(login_window);
}

std::atomic<bool> ending{false};

} // namespace

int terminal_type(const char* value) {
    if (value == nullptr) return 0;
    if (strcmp(value, "97801_512") == 0) return 1;
    if (strcmp(value, "97801_1024") == 0) return 2;
    return 0;
}

Login protectedlogin() {
    char title[256];
    asc_util::GetAplStrWithLogo(title, "login.dialogTitle", tc_mainmenu::logostr);
    Center_Create_W(&login_window, -1, -1, 7, 60, 0);
    Title_W(login_window, title, "0110");
    Active_W(login_window);
    char name[11];
    snprintf(UserValues.userid, sizeof UserValues.userid, "%s", piaUserName(name));
    MayChangeUser = piaChangeLogin();
    UserValues.password[0] = '\0';
    ein_pos = MayChangeUser ? 1 : 2;
    Login result{0, -1};
    for (;;) {
        DisplayThem();
        if (ein_pos == 1) {
            int k = asc_util::text_field(login_window, 2, 20, 10, UserValues.userid,
                                         sizeof UserValues.userid, "LOG0001", false);
            ein_pos = k == 1 ? 2 : 98;
        } else if (ein_pos == 2) {
            int k = asc_util::text_field(login_window, 4, 20, 20, UserValues.password,
                                         sizeof UserValues.password, "LOG0002", true);
            if (k == 1)
                ein_pos = 99;
            else
                ein_pos = MayChangeUser ? 1 : 98;
        } else if (ein_pos == 98) {
            SessionUserName[0] = '\0';
            result = {0, -1};
            break;
        } else {
            snprintf(SessionUserName, sizeof SessionUserName, "%s", UserValues.userid);
            snprintf(SessionPassword, sizeof SessionPassword, "%s", UserValues.password);
            LoginResult r = Get_A_a_login(&UserValues);
            result = {r.id, r.code};
            break;
        }
    }
    Destroy_W(login_window);
    login_window = 0;
    return result;
}

namespace {

void session(long id) {
    LoginID = id;
    log_user(1, "quorixasc.log.login_succeeded");
    tc_mainmenu::haupt_menue();
    Do_A_a_logout(LoginID);
    LoginID = 0;
    log_user(1, "quorixasc.log.logout_succeeded");
}

} // namespace

int login_loop(std::string* why) {
    int status = 0;
    bool finished = false;
    while (!finished) {
        Login l = protectedlogin();
        switch (l.code) {
        case 0:
            tc_phonedir::GetPersonalPhonedir();
            session(l.id);
            finished = true;
            break;
        case 4:
            if (!MaKeSure(apl("application.already_logged_err.labelString").c_str(),
                          apl("application.already_logged_quest.labelString").c_str())) {
                // Declined: the other login stays and this one was refused.
                *why = std::string("textclient: not logged in: ") + SessionUserName +
                       " is logged in elsewhere, and that login was kept";
                status = 1;
                finished = true;
                break;
            }
            // Straight after alpha checked the password: the other login
            // of this name is ended, then the same login sent again.
            Do_A_a_logout(0);
            log_user(1, "quorixasc.log.busy_user_interrupted");
            {
                a_login_i again{};
                snprintf(again.userid, sizeof again.userid, "%s", SessionUserName);
                snprintf(again.password, sizeof again.password, "%s", SessionPassword);
                LoginResult r = Get_A_a_login(&again);
                if (r.code == 0) {
                    session(r.id);
                    finished = true;
                }
            }
            break;
        case 6: {
            char text[256];
            Honor(asc_util::GetAplStrWithLogo(text, "application.user_unknown_err1.labelString",
                                              tc_mainmenu::logostr));
            log_user(4, "quorixasc.log.login_failed_user_unknown");
            ++passcount;
            finished = true;
            break;
        }
        case 8:
            Honor(apl("application.wrong_password.labelString").c_str());
            log_user(1, "quorixasc.log.wrong_password_for_user");
            ++passcount;
            break;
        default:
            finished = true;
        }
        if (passcount > 3) {
            log_user(4, "quorixasc.log.login_failed_too_many_retries");
            finished = true;
        }
    }
    memset(SessionPassword, 0, sizeof SessionPassword);
    memset(UserValues.password, 0, sizeof UserValues.password);
    return status;
}

void end_session() {
    bool was = ending.exchange(true);
    if (was) {
        // The other path is ending the program already.
        for (;;)
            pause();
    }
    if (LoginID != 0) { // alpha hands out negative ids too
        a_logout_i q{};
        snprintf(q.userid, sizeof q.userid, "%s", SessionUserName);
        q.loginid = static_cast<int>(LoginID);
        a_logout_1(&q, asc_util::alpha_clnt);
        LoginID = 0;
        log_user(1, "quorixasc.log.session_ended");
    }
    exit_log();
    EndProg();
}

void watch_session_end() {
    // The library's signal watch (set up by StartProg2 for SIGTERM) ends
    // through its end hook: here the session's own end, for SIGINT and
    // SIGHUP as well.
    struct sigaction sa {};
    sigaction(SIGTERM, nullptr, &sa);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    dat_endprog_hook = [] { end_session(); };
    term_input_lost = [] { end_session(); };
}

} // namespace tc_login
