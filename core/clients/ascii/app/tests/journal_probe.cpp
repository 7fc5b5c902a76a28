// The journal print against a running alpha (the installation of the
// environment), for the tmux harness's "journal" case:
//   journal_probe <user> <password> <kind> build      the journal kept: "doc N"
//   journal_probe <user> <password> <kind> <printer>  printed: "rc R"
// The texts come from LANGUAGE_SEARCHPATH as textclient's do.
#include "access.h"
#include "journal.h"
#include "util.h"

#include "base/rpcsettings.h"
#include "datlib/dat_env.h"
#include "datlib/textdb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    InitEnvironmentFlags();
    read_apl_def("quorixasc");
    char error[256];
    if (asc_util::create_alpha_client(error) == nullptr) {
        printf("alpha: %s\n", error);
        return 1;
    }
    a_login_i in{};
    snprintf(in.userid, sizeof in.userid, "%s", argv[1]);
    snprintf(in.password, sizeof in.password, "%s", argv[2]);
    snprintf(tc_access::SessionUserName, sizeof tc_access::SessionUserName, "%s", argv[1]);
    tc_access::LoginResult r = tc_access::Get_A_a_login(&in);
    if (r.code != 0) {
        printf("login %ld\n", r.code);
        return 1;
    }
    int kind = atoi(argv[3]);
    int rc;
    if (strcmp(argv[4], "build") == 0) {
        long doc = tc_journal::print_journal_2_doc(r.id, kind, asc_util::alpha_clnt, argv[1],
                                                   alphahost());
        printf("doc %ld pages %d\n", doc, tc_journal::journal_pages());
        rc = doc > 0 ? 0 : 1;
    } else {
        rc = tc_journal::a_print_journal_2_pi_lib(r.id, kind, argv[4], asc_util::alpha_clnt,
                                                  argv[1], alphahost());
        printf("rc %d\n", rc);
        rc = rc == 0 ? 0 : 1;
    }
    tc_access::Do_A_a_logout(r.id);
    return rc;
}
