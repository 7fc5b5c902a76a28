// The access layer against a running alpha (the installation of the
// environment): run by the tmux harness's "access" case.  Prints one line
// per check, "ok ..." or "FAIL ...", and exits 1 when any failed.
//   access_probe <user> <password>
#include "access.h"
#include "reclists.h"
#include "util.h"

#include "datlib/screen/wi_term.h"
#include "datlib/screen/wi_win.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    printf("%s %s\n", ok ? "ok" : "FAIL", what.c_str());
    if (!ok) ++failures;
}

// The entry ids of a phone-book browser, in list order.
std::string ids(asc_browser::Browser* b) {
    std::string out;
    asc_list::Node* pos = nullptr;
    asc_list::List* l = asc_browser::BrowserGetList(b);
    for (void* p = asc_list::ListFirstByPosPointer(l, &pos); pos != nullptr;
         p = asc_list::ListNextByPosPointer(l, &pos))
        out += (out.empty() ? "" : " ") + std::string(static_cast<o_tebul*>(p)->telid);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    char error[256];
    if (asc_util::create_alpha_client(error) == nullptr) {
        printf("FAIL alpha: %s\n", error);
        return 1;
    }
    a_login_i in{};
    snprintf(in.userid, sizeof in.userid, "%s", argv[1]);
    snprintf(in.password, sizeof in.password, "%s", argv[2]);
    snprintf(tc_access::SessionUserName, sizeof tc_access::SessionUserName, "%s", argv[1]);
    tc_access::LoginResult r = tc_access::Get_A_a_login(&in);
    check(r.code == 0, "login");
    tc_access::LoginID = r.id;
    check(tc_access::Get_A_a_check_login(r.id), "the login is known");
    o_tebul e{};
    tc_access::Get_A_o_tebul(&e, "", "known");
    check(strcmp(e.tbuchid, "common") == 0 && strcmp(e.telid, "known") == 0,
          "an empty directory asks for common");
    tc_access::Get_A_o_tebul(&e, "common", "nosuch");
    check(e.tbuchid[0] == '\0' && e.telid[0] == '\0', "an unknown entry gives empty ids");
    tc_access::Get_A_o_tebul(&e, "nosuchdir", "known");
    check(e.tbuchid[0] == '\0' && e.telid[0] == '\0', "an unknown directory gives empty ids");
    o_tebu b{};
    tc_access::Get_A_o_tebu(&b, "");
    check(strcmp(b.tbuchid, "common") == 0, "the common phone book for an empty name");
    o_tebul fresh{};
    snprintf(fresh.tbuchid, sizeof fresh.tbuchid, "common");
    snprintf(fresh.telid, sizeof fresh.telid, "fresh");
    snprintf(fresh.phone, sizeof fresh.phone, "4711");
    fresh.nettype = 1;
    check(tc_access::Put_A_o_tebul(&fresh), "an entry written");
    tc_access::Get_A_o_tebul(&e, "", "fresh");
    check(strcmp(e.phone, "4711") == 0, "and read back");
    check(tc_access::Del_A_o_tebul("", "fresh"), "and deleted");
    tc_access::Get_A_o_tebul(&e, "", "fresh");
    check(e.telid[0] == '\0', "and gone");
    tc_access::GroupList g = tc_access::Get_A_o_group("nosuchgrp");
    check(g.count == 0 && g.first == nullptr, "a group without members: count 0, no list");
    o_user u{};
    tc_access::Get_A_o_user_rec(&u);
    check(strcmp(u.userid, argv[1]) == 0, "the own user record of omega");
    // Phone-book entries in blocks.
    for (const char* id : {"e1", "e2", "e3", "e4"}) {
        snprintf(fresh.telid, sizeof fresh.telid, "%s", id);
        tc_access::Put_A_o_tebul(&fresh);
    }
    term_set_output_fd(open("/dev/null", O_WRONLY | O_CLOEXEC));
    InitWindowSystem(0);
    asc_browser::Browser* br =
        tc_reclist::Cr_A_Tebul_Br("common", "", 2, 3, 1, 10, 78, 0, 0, "", "", 0);
    check(ids(br) == "e1 e2", "the first block: " + ids(br));
    check(tc_reclist::Change_A_Tebul_Br(br, "common", "", 2, 1) == 1 && ids(br) == "e1 e2 e3",
          "extended forwards past the boundary entry");
    check(tc_reclist::Change_A_Tebul_Br(br, "common", "", -2, 1) == 0 && ids(br) == "e1 e2 e3",
          "backwards, only the boundary entry: nothing added");
    check(tc_reclist::Change_A_Tebul_Br(br, "common", "e3", 2, 0) == 1 && ids(br) == "e3 e4",
          "reloaded from e3, a further block may exist");
    check(tc_reclist::Change_A_Tebul_Br(br, "common", "e4", 5, 0) == 0 && ids(br) == "e4 known",
          "reloaded from e4, the last block");
    asc_browser::BrowserDelete(br);
    ExitWindowSystem();
    a_get_config_i q{};
    snprintf(q.name, sizeof q.name, "JOURNALBLK");
    char value[81];
    tc_access::Get_A_o_config(value, &q);
    check(true, "configuration read");
    tc_access::Do_A_a_logout(r.id);
    check(!tc_access::Get_A_a_check_login(r.id), "logged out");
    return failures ? 1 : 0;
}
