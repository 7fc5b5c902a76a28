// User, login and user-configuration commands: logins, passwords and
// rights, alpha's user records and the directory's user entries, the
// deputy and membership tests, and the configuration variables per user.
#include <climits>
#include <initializer_list>
#include <cstdlib>

#include "a_ctl.h"
#include "base/rpcsettings.h"
#include "base/timetext.h"
#include "clients/omega_text.h"
#include "proto/alpha_clnt.h"
#include "stdenv/keyrange.h"

using namespace actl;

namespace {

const char* const ADMIN = "FAXADM";

bool help_first(int argc, char** argv) {
    return argc > 1 && is_help(argv[1]);
}

bool is_admin() {
    return strcmp(user(), ADMIN) == 0;
}

// Copies a password argument and blanks it in the argument vector at once,
// so that process listings do not show it while the command runs.
template <size_t N> void take_secret(char (&field)[N], char* arg) {
    put(field, arg);
    if (arg) memset(arg, 0, strlen(arg));
}

[[noreturn]] void status_exit(long s, const char* unknown, const char* wrong, const char* other) {
    if (s == 6)
        fputs(unknown, stderr);
    else if (s == 8)
        fputs(wrong, stderr);
    else if (s != 0)
        fprintf(stderr, other, static_cast<unsigned long>(s));
    exit(static_cast<int>(s));
}

void print_users(o_user_ll* list, const char* delim) {
    for (; list; list = list->next)
        fprint_o_user(stdout, &list->rec, delim);
}

const char* nl_delim(const char* arg) {
    return strcmp(arg, "\\n") == 0 ? "\n" : arg;
}

void system_users(CLIENT* clnt, o_get_user_llb_i* rq, const char* delim) {
    a_get_system_userlistb_o* r = a_ok(clnt, a_get_system_userlistb_1(rq, clnt));
    print_users(r->list, delim);
}

} // namespace

void a_login_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s [ <password> ]\n", nullptr};
    if (argc > 2 || help_first(argc, argv)) usage(argv[0], u);
    a_login_i rq{};
    if (argc == 2) take_secret(rq.password, argv[1]);
    CLIENT* clnt = user_set(6);
    put(rq.userid, user());
    a_login_o* r = a_ok(clnt, a_login_1(&rq, clnt));
    long s = r->retcode;
    // Only a login that took place prints its id: the 0 of a refused one
    // would read as an id, and "a_ctl logout 0" logs the user out
    // everywhere.
    if (s == 0) {
        printf("%ld\n", static_cast<long>(r->loginid));
        return;
    }
    switch (s) {
    case 1:
        fputs("omega not reachable\n", stderr);
        break;
    case 4:
        fputs("the user is already logged in\n", stderr);
        break;
    case 5:
        fputs("too many logins\n", stderr);
        break;
    default:
        status_exit(s, "unknown user\n", "wrong password!\n", "error number %lu\n");
    }
    exit(static_cast<int>(s));
}

void a_logout_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <loginid>\n", nullptr};
    unsigned long id = 0;
    if (argc != 2 || is_help(argv[1]) || sscanf(argv[1], "%lu", &id) != 1) usage(argv[0], u);
    CLIENT* clnt = user_set(6);
    a_logout_i rq{};
    put(rq.userid, user());
    rq.loginid = static_cast<int>(id);
    a_ok(clnt, a_logout_1(&rq, clnt));
}

void a_che_login_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <loginid>\n", nullptr};
    unsigned long id = 0;
    if (argc != 2 || is_help(argv[1]) || sscanf(argv[1], "%lu", &id) != 1) usage(argv[0], u);
    CLIENT* clnt = plain_set(6);
    int rq = static_cast<int>(id);
    if (!*a_ok(clnt, a_check_login_1(&rq, clnt))) {
        fprintf(stderr, "no such login %lu\n",
                static_cast<unsigned long>(static_cast<uint32_t>(id)));
        exit(4);
    }
}

void a_cha_pw_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s  <userid> <oldpassword> <newpassword>\n",
                                    "       change password for user <userid>\n",
                                    "       if logname = FAXADM :\n",
                                    "         <oldpassword> = FAXADM  password\n", nullptr};
    if (argc != 4) usage(argv[0], u);
    a_cha_pw_i rq{};
    put(rq.userid, argv[1]);
    take_secret(rq.oldpw, argv[2]);
    take_secret(rq.newpw, argv[3]);
    CLIENT* clnt = user_set(6);
    rq.adminpw = is_admin();
    int* r = a_ok(clnt, a_cha_pw_1(&rq, clnt));
    status_exit(*r, "unknown user\n", "wrong password!\n", "error number %lu\n");
}

namespace {

[[noreturn]] void usage_a_cha_userid(int, char** argv) {
    static const char* const u[] = {"Usage:\n %s -s <selection>  <loginId> <userId>\n\n",
                                    "       lets the user faxadm work as the user <userId>\n",
                                    "       in the login <loginId>\n",
                                    "       -s <selection> : only selection 0 is supported\n",
                                    nullptr};
    usage(argv[0], u);
}

} // namespace

void a_cha_userid_p(int argc, char** argv) {
    int selection = 32767;
    int c;
    while ((c = utGetopt(argc, argv, "s:?")) != -1) {
        if (c == 's')
            selection = atoi(optarg);
        else
            usage_a_cha_userid(argc, argv);
    }
    if (selection == 32767) usage_a_cha_userid(argc, argv);
    if (selection != 0) {
        fprintf(stderr, "version %d of %s not supported!\n", selection, argv[0]);
        exit(23);
    }
    if (optind + 1 >= argc || !argv[optind + 1][0]) usage_a_cha_userid(argc, argv);
    char* login = argv[optind];
    char* userid = argv[optind + 1];
    CLIENT* clnt = plain_set(11);
    a_cha_userid_i rq{};
    rq.vers = 0;
    rq.a_cha_userid_i_u.v0.loginid = static_cast<int>(lu(login));
    put(rq.a_cha_userid_i_u.v0.userid, userid);
    a_errcode(argv[0], clnt, a_cha_userid_1(&rq, clnt));
}

void a_get_user_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s [-u] [ UserId [ <delimiter> ] ]\n",
                                    "       -u the actions spelt out (On/Off)\n", nullptr};
    if (argc > 4 || help_first(argc, argv)) usage(argv[0], u);
    int i = 1;
    bool words = argc > 1 && strcmp(argv[1], "-u") == 0;
    if (words) i++;
    const char* id = i < argc ? argv[i] : nullptr;
    const char* delim = i + 1 < argc ? argv[i + 1] : "\n";
    CLIENT* clnt = user_set(6);
    str10 rq{};
    put(rq, id ? id : user());
    char dl[21];
    my_strncpy(dl, delim, 20);
    a_user_rec* r = a_ok(clnt, a_get_user_1(rq, clnt));
    if (!r->userid[0]) {
        fputs("a_get_user : user not found!\n", stderr);
        exit(4);
    }
    if (words)
        print_a_user_2(r, dl);
    else
        fprint_a_user(stdout, r, dl);
}

namespace {

// One user record from the standard input: 22 lines, or 27 with the six
// action bits as words: "On" sets a bit (so does "Ein", the word of files
// written for older versions), anything else clears it.
bool read_user(FILE* f, bool words, a_user_rec* r) {
    unsigned short us = 0;
    int d = 0;
    unsigned long v = 0;
    if (!frdline_s(f, 10, r->userid) || !frdline_s(f, 10, r->printid) ||
        !frdline_s(f, 10, r->lineid) || !frdline_hu(f, &us))
        return false;
    r->defres = static_cast<short>(us);
    for (int& h : r->hinterg) {
        if (!frdline_lu(f, &v)) return false;
        h = static_cast<int>(v);
    }
    if (!frdline_d(f, &d)) return false;
    r->prio = static_cast<short>(d);
    if (words) {
        r->actions = 0;
        for (int bit = 0; bit < 6; bit++) {
            char w[4];
            if (!frdline_s(f, 3, w)) return false;
            if (strcmp(w, "On") == 0 || strcmp(w, "Ein") == 0) r->actions |= 1 << bit;
        }
    } else {
        if (!frdline_lx(f, &v)) return false;
        r->actions = static_cast<int>(v);
    }
    for (int* field : {&r->allow, &r->deny, &r->privdeny}) {
        if (!frdline_lx(f, &v)) return false;
        *field = static_cast<int>(v);
    }
    return frdline_s(f, 20, r->password) && frdline_s(f, 80, r->mailadr) &&
           frdline_s(f, 20, r->voicenst);
}

} // namespace

void a_put_user_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s [ -u ]\n",
                                    "    line 1 : userid\n",
                                    "    line 2 : printid\n",
                                    "    line 3 : lineid\n",
                                    "    line 4 : defres\n",
                                    "    line 5 : hinterg[0]\n",
                                    "      ...\n",
                                    "   line 14 : hinterg[9]\n",
                                    "   line 15 : prio\n",
                                    "   line 16 : actions (hex)\n",
                                    "   line 17 : allow (hex)\n",
                                    "   line 18 : deny (hex)\n",
                                    "   line 19 : privdeny (hex)\n",
                                    "   line 20 : password\n",
                                    "   line 21 : mailadr\n",
                                    "   line 22 : voicenst\n",
                                    "with -u:\n",
                                    "   line 16 : print on sending (On/Off)\n",
                                    "   line 17 : print on error (On/Off)\n",
                                    "   line 18 : print on receipt (On/Off)\n",
                                    "   line 19 : mail on sending (On/Off)\n",
                                    "   line 20 : mail on error (On/Off)\n",
                                    "   line 21 : mail on receipt (On/Off)\n",
                                    "   line 22 - 27 : allow, deny, privdeny, password, mailadr, "
                                    "voicenst\n",
                                    nullptr};
    if (argc > 2 || help_first(argc, argv)) usage(argv[0], u);
    bool words = argc == 2 && strcmp(argv[1], "-u") == 0;
    a_user_rec rec{};
    if (!read_user(stdin, words, &rec)) {
        fputs(words ? "illegal input syntax2!\n" : "illegal input syntax!\n", stderr);
        exit(3);
    }
    CLIENT* clnt = plain_set(6);
    if (!*a_ok(clnt, a_put_user_1(&rec, clnt))) {
        fputs("a_put_user returned not ok !\n", stderr);
        exit(4);
    }
}

void a_del_user_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <userid>\n", nullptr};
    if (argc != 2 || is_help(argv[1])) usage(argv[0], u);
    CLIENT* clnt = user_set(6);
    str10 id;
    word(id, argv[1]);
    if (strcmp(id, user()) != 0 && !is_admin()) {
        fputs("only FAXADM may delete other users!\n", stderr);
        exit(5);
    }
    if (!*a_ok(clnt, a_del_user_1(id, clnt))) {
        fputs("a_del_user returned error!\n", stderr);
        exit(4);
    }
}

void a_get_o_user_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <alphaid> <userid> [ <delimiter> ]\n", nullptr};
    if (argc < 3 || argc > 4 || help_first(argc, argv)) usage(argv[0], u);
    CLIENT* clnt = plain_set(6);
    a_get_o_user_i rq{};
    put(rq.alphaid, argv[1]);
    put(rq.userid, argv[2]);
    o_user_rec* r = a_ok(clnt, a_get_o_user_1(&rq, clnt));
    if (!r->userid[0]) {
        fputs("a_get_o_user_1 entry not found!\n", stderr);
        exit(4);
    }
    fprint_o_user(stdout, r, argc == 4 ? argv[3] : "\n");
}

void a_put_o_user_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s\n",
                                    "    line 1 : alphaid\n",
                                    "    line 2 : userid\n",
                                    "    line 3 : name\n",
                                    "    line 4 : vertreth\n",
                                    "    line 5 : vertretu\n",
                                    "    line 6 : kopie (y/n)\n",
                                    "    line 7 : barcode\n",
                                    "    line 8 : prio\n",
                                    nullptr};
    if (argc != 1) usage(argv[0], u);
    o_user_rec rec{};
    char copy = 0;
    int prio = 0;
    bool ok = frdline_s(stdin, 35, rec.alphaid) && frdline_s(stdin, 10, rec.userid) &&
              frdline_s(stdin, 30, rec.name) && frdline_s(stdin, 35, rec.vertreth) &&
              frdline_s(stdin, 10, rec.vertretu) && frdline_c(stdin, &copy) &&
              frdline_s(stdin, 20, rec.barcode) && frdline_d(stdin, &prio);
    if (!ok) {
        fputs("illegal input syntax!\n", stderr);
        exit(3);
    }
    rec.kopie = char2jn(copy) ? 1 : 0;
    rec.prio = static_cast<short>(prio);
    CLIENT* clnt = plain_set(6);
    if (!*a_ok(clnt, a_put_o_user_1(&rec, clnt))) {
        fputs("a_put_o_user_1 returned not ok\n", stderr);
        exit(4);
    }
}

void a_get_s_u_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s [ <delimiter> ]\n", nullptr};
    if (argc > 2 || help_first(argc, argv)) usage(argv[0], u);
    CLIENT* clnt = plain_set(6);
    o_get_user_llb_i rq{};
    rq.count = INT_MAX;
    system_users(clnt, &rq, argc == 2 ? nl_delim(argv[1]) : " ");
}

void a_get_s_ub_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <alphaid> <userid> <count> [ <delimiter> ]\n",
                                    nullptr};
    if (argc < 4 || argc > 5 || help_first(argc, argv)) usage(argv[0], u);
    CLIENT* clnt = plain_set(8);
    o_get_user_llb_i rq{};
    put(rq.startalpha, argv[1]);
    put(rq.startuser, argv[2]);
    rq.count = static_cast<int>(lu(argv[3]));
    system_users(clnt, &rq, argc == 5 ? nl_delim(argv[4]) : " ");
}

void a_put_u_perm_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s  <userid> <admpw> <allow> <deny>\n", nullptr};
    if (argc != 5) usage(argv[0], u);
    a_put_u_perm_i rq{};
    put(rq.userid, argv[1]);
    take_secret(rq.admpw, argv[2]);
    unsigned long allow = 0, deny = 0;
    if (sscanf(argv[3], "%lx", &allow) != 1 || sscanf(argv[4], "%lx", &deny) != 1) {
        fputs("syntax error in parameter!\n", stderr);
        exit(35);
    }
    rq.allow = static_cast<int>(allow);
    rq.deny = static_cast<int>(deny);
    CLIENT* clnt = plain_set(6);
    int* r = a_ok(clnt, a_put_u_perm_1(&rq, clnt));
    status_exit(*r, "unknown user\n", "wrong password!\n", "error number %lu\n");
}

void a_che_cycle_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s [ <userid> ] <vertreth> <vertretu>\n", nullptr};
    if (argc < 3 || argc > 4 || help_first(argc, argv)) usage(argv[0], u);
    CLIENT* clnt = user_set(6);
    a_check_cycle_i rq{};
    int i = 1;
    if (argc == 4)
        word(rq.userid, argv[i++]);
    else
        put(rq.userid, user());
    word(rq.vertreth, argv[i]);
    word(rq.vertretu, argv[i + 1]);
    if (!*a_ok(clnt, a_check_cycle_1(&rq, clnt))) {
        fputs("entry would make a deputy cycle!\n", stderr);
        exit(3);
    }
}

void a_check_groupl_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <groupid> <alphaid> <userid>\n", nullptr};
    if (argc != 4) usage(argv[0], u);
    CLIENT* clnt = plain_set(6);
    o_groupl rq{};
    put(rq.groupid, argv[1]);
    put(rq.alphaid, argv[2]);
    put(rq.userid, argv[3]);
    if (!*a_ok(clnt, a_check_groupl_1(&rq, clnt))) fputs("not ", stdout);
    fputs("member\n", stdout);
}

void a_check_perm_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <tbuchid> <permission>\n",
                                    "  <permission> : 0 = read entry\n",
                                    "                 1 = execute\n",
                                    "                 2 = add entry\n",
                                    "                 3 = modify entry\n",
                                    "                 4 = delete entry\n",
                                    "                 5 = change permissions\n",
                                    nullptr};
    int perm = -1;
    if (argc != 3 || is_help(argv[1]) || sscanf(argv[2], "%d", &perm) != 1 || perm < 0 || perm > 5)
        usage(argv[0], u);
    CLIENT* clnt = user_set(6);
    o_check_perm_i rq{};
    put(rq.userh, alphahost());
    put(rq.useru, user());
    put(rq.tbuchid, argv[1]);
    rq.permission = static_cast<short>(perm);
    fputs(*a_ok(clnt, a_check_perm_1(&rq, clnt)) ? "allowed\n" : "denied\n", stdout);
}

void a_get_usrconf_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <name>\n", nullptr};
    if (argc != 2 || is_help(argv[1])) usage(argv[0], u);
    CLIENT* clnt = user_set(8);
    char content[81];
    int c = a_get_usrconf_lib(clnt, user(), argv[1], content);
    if (c == 24) {
        fprintf(stderr, "%s too long (old db)\n", argv[1]);
        exit(24);
    }
    if (c != 0) {
        fprintf(stderr, "a_get_usrconf_p : error code %d\n", c);
        exit(c);
    }
    printf("%s\n", content);
}

namespace {

// A write of the newer procedure that got no answer: an older alpha
// (procedure unavailable) takes names of up to 10 characters through its
// older procedure; any other failure ends the command.
void usrconf_fallback(CLIENT* clnt, const char* name) {
    if (rpc_status(clnt) != RPC_PROCUNAVAIL) {
        fprintf(stderr, "not ok, %s\n", clnt_sperrno(static_cast<clnt_stat>(rpc_status(clnt))));
        exit(1);
    }
    if (strlen(name) > 10) {
        fprintf(stderr, "%s too long (old db), not ok\n", name);
        exit(1);
    }
}

// "ok" or "not ok"; a refused write ends with 4.
void usrconf_verdict(bool ok) {
    if (ok) {
        fputs("ok\n", stderr);
        return;
    }
    fputs("not ok\n", stderr);
    exit(4);
}

// alpha keeps the entries of any user id: a gateway keeps its settings
// under a gateway user that need not be one of alpha's users.  An id that
// alpha has no user of is named, so that a mistyped SETUSER shows.
void note_unknown_user(CLIENT* clnt) {
    str10 id{};
    put(id, user());
    a_user_rec* r = a_get_user_1(id, clnt);
    if (r != nullptr && !r->userid[0])
        fprintf(stderr, "note: alpha has no user %s; the entry is kept under that name\n", id);
}

} // namespace

void a_put_usrconf_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <name> <content>\n",
                                    "       <name> may not start with underscore '_'\n", nullptr};
    if (argc != 3 || is_help(argv[1])) usage(argv[0], u);
    CLIENT* clnt = user_set(8);
    a_usrconf_new rq{};
    rq.vers = 1;
    put(rq.a_usrconf_new_u.v1.userid, user());
    put(rq.a_usrconf_new_u.v1.name, argv[1]);
    put(rq.a_usrconf_new_u.v1.content, argv[2]);
    bool_t* r = a_put_usrconf_new_1(&rq, clnt);
    if (r == nullptr) {
        usrconf_fallback(clnt, argv[1]);
        a_put_usrconf_i old{};
        put(old.userid, user());
        put(old.name, argv[1]);
        put(old.content, argv[2]);
        r = a_ok(clnt, a_put_usrconf_1(&old, clnt));
    }
    bool stored = *r;
    if (stored) note_unknown_user(clnt);
    usrconf_verdict(stored);
}

void a_del_usrconf_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <name>\n", nullptr};
    if (argc != 2 || is_help(argv[1])) usage(argv[0], u);
    CLIENT* clnt = user_set(8);
    a_usrconf_new_i rq{};
    rq.vers = 1;
    put(rq.a_usrconf_new_i_u.v1.userid, user());
    put(rq.a_usrconf_new_i_u.v1.name, argv[1]);
    if (bool_t* r = a_del_usrconf_new_1(&rq, clnt)) return usrconf_verdict(*r);
    usrconf_fallback(clnt, argv[1]);
    a_usrconf_i old{};
    put(old.userid, user());
    put(old.name, argv[1]);
    usrconf_verdict(*a_ok(clnt, a_del_usrconf_1(&old, clnt)));
}

namespace {

// Ends the listing on status 25 (no further entries) or an error status.
void uc_status(int s) {
    if (s == 25) exit(0);
    if (s != 0) {
        fprintf(stderr, "a_get_uc_ll_p : error code EC_%d\n", s);
        exit(4);
    }
}

} // namespace

void a_get_uc_ll_p(int argc, char** argv) {
    static const char* const u[] = {
        "usage: %s [ -userid <startuserid> ] <startpos> <count> [ <delimiter> ]\n",
        "       <count> = 0 : transmit all records\n", nullptr};
    if (argc < 3 || argc > 6 || help_first(argc, argv)) usage(argv[0], u);
    CLIENT* clnt = user_set(10);
    char startuser[11];
    bool own = true;
    int i = 1;
    if (strcmp(argv[1], "-userid") == 0) {
        if (!is_admin()) {
            fprintf(stderr, "%s: option -userid permitted only for %s!\n", argv[0], ADMIN);
            exit(2);
        }
        my_strncpy(startuser, argv[2], 10);
        own = false;
        i = 3;
    } else {
        my_strncpy(startuser, user(), 10);
    }
    long count = 0;
    if (i + 1 >= argc || !try_ld(argv[i + 1], &count)) usage(argv[0], u);
    const char* name = argv[i];
    const char* delim = i + 2 < argc ? argv[i + 2] : " ";
    bool paging = count == 0;
    long want = paging ? journal_block(clnt) : count;

    a_usrconf_new_ll_i rq{};
    rq.vers = 1;
    auto& v = rq.a_usrconf_new_ll_i_u.v1;
    put(v.userid, startuser);
    put(v.name, name);
    v.count = static_cast<int>(want);
    v.useronly = own;
    a_get_usrconf_new_ll_o* r = a_get_usrconf_new_ll_1(&rq, clnt);
    if (r) {
        for (;;) {
            uc_status(r->retcode);
            long n = 0;
            for (auto* e = r->list; e; e = e->next, n++) {
                const a_usrconf_v1& c = e->conf.a_usrconf_new_u.v1;
                printf("%-10s%s%-30s%s%-80s\n", c.userid, delim, c.name, delim, c.content);
                my_strncpy(v.userid, c.userid, 10);
                my_strncpy(v.name, c.name, 30);
            }
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_usrconf_new_ll_o),
                     reinterpret_cast<char*>(r));
            if (!paging || n < want) return;
            if (!incstr(v.name, 30)) return;
            r = a_ok(clnt, a_get_usrconf_new_ll_1(&rq, clnt));
        }
    }
    if (rpc_status(clnt) != RPC_PROCUNAVAIL) {
        fprintf(stderr, "a_get_uc_ll_p : %s\n",
                clnt_sperrno(static_cast<clnt_stat>(rpc_status(clnt))));
        exit(4);
    }
    if (strlen(name) > 10) {
        fprintf(stderr, "%s too long (old db), not ok\n", name);
        exit(1);
    }
    a_usrconf_ll_i old{};
    put(old.userid, startuser);
    put(old.name, name);
    old.count = static_cast<int>(want);
    old.useronly = own;
    for (;;) {
        a_usrconf_ll_o* o = a_ok(clnt, a_get_usrconf_ll_1(&old, clnt));
        uc_status(o->retcode);
        long n = 0;
        for (auto* e = o->list; e; e = e->next, n++) {
            printf("%-10s%s%-10s%s%-80s\n", e->userid, delim, e->name, delim, e->content);
            my_strncpy(old.userid, e->userid, 10);
            my_strncpy(old.name, e->name, 10);
        }
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_usrconf_ll_o), reinterpret_cast<char*>(o));
        if (!paging || n < want) return;
        if (!incstr(old.name, 10)) return;
    }
}
