// The phone-book commands: the common station table, phone books and
// their entries, phone groups and their members, rights and lookups.
#include <cstdlib>

#include "clients/omega_text.h"
#include "clients/text_form.h"
#include "o_ctl.h"

using namespace octl;
using textform::text;
using textform::u16;

namespace {

// The five wrappers bind the fprint printers to standard output and give them the one shape that
// print_chain and the handlers call, a record and a delimiter.
void out_tele(const o_tele* r, const char* d) { fprint_o_tele(stdout, r, d); }
void out_tebu(const o_tebu* r, const char* d) { fprint_o_tebu(stdout, r, d); }
void out_tebul(const o_tebul* r, const char* d) { fprint_o_tebul(stdout, r, d); }
void out_tgroup(const o_tgroup* r, const char* d) { fprint_o_tgroup(stdout, r, d); }
void out_tgroupl(const o_tgroupl* r, const char* d) { fprint_o_tgroupl(stdout, r, d); }

// Walks o->list in the order omega returned it and hands each node's rec to the printer. An empty
// list prints nothing and is no error, so a list command ends normally where a single-record
// command would exit with status 25.
template <class O, class Print> void print_chain(O* o, Print print, const char* d) {
    for (auto* n = o->list; n; n = n->next)
        print(&n->rec, d);
}

// The caller's identity into a request with userh and useru.
template <class R> CLIENT* as_caller(R& rq) {
    // The connection comes from caller() and not from omega(), because identity() gives the host
    // and user name that belong to that client. Handlers fill their other fields first; this step
    // writes just userh and useru, which must be char[36] and char[11] or the call does not
    // compile.
    CLIENT* c = caller();
    identity(rq.userh, rq.useru);
    return c;
}

// Negative numbers pass, since o_get_tebul_ll_p documents a count below zero as backward: "-20"
// gives -20. Handlers convert before they connect, so a bad number ends with status 35 and no
// request is sent.
int count_arg(const char* text) {
    long n;
    if (!to_ld(text, &n)) fail(35, "illegal syntax");
    return static_cast<int>(n);
}

// Prints the heading itself and leaves the field lines and the exit with status 35 to usage(), so
// a caller needs no return after it.
[[noreturn]] void stdin_usage(const char* program, std::initializer_list<const char*> lines) {
    fprintf(stderr, "usage : %s\n  with stdin =\n", program);
    usage(program, lines);
}

} // namespace

// The single-record commands here share these steps: check the arguments, fill the request,
// connect, call, test the answer's key. A missing entry comes back as a record with an empty key
// and not as a failed call, so o_ok lets it through and the test on tbuchid turns it into status
// 25.
void o_get_tebu_p(int argc, char** argv) {
    if (argc < 2 || argc > 3 || is_help(argc, argv))
        usage(argv[0], {"usage : %s <tbuchid> [ <delimiter> ]", "output to stdout"});
    o_get_tebu_i rq{};
    put(rq.tbuchid, argv[1]);
    CLIENT* c = as_caller(rq);
    o_tebu* r = o_ok(c, o_get_tebu_1(&rq, c));
    if (!r->tbuchid[0]) fail(25, "o_get_tebu : entry not found !");
    out_tebu(r, one_delim(argc, argv, 2));
}

void o_get_tebu_ll_p(int argc, char** argv) {
    if (argc > 2 || is_help(argc, argv)) usage(argv[0], {"usage : %s [ <delimiter> ]", "output to stdout"});
    o_get_tebu_ll_i rq{};
    CLIENT* c = as_caller(rq);
    // The delimiter is used as typed: a backslash followed by n stays two characters, unlike in
    // the lists that go through list_delim. Without an argument it is a blank.
    print_chain(o_ok(c, o_get_tebu_ll_1(&rq, c)), out_tebu, argc > 1 ? argv[1] : " ");
}

// Asks for one page instead of the whole list: the request carries the key to start from and the
// number of entries wanted.
void o_get_tebu_llb_p(int argc, char** argv) {
    if (argc < 3 || argc > 4 || is_help(argc, argv))
        usage(argv[0], {"usage : %s <startpos> <count> [ <delimiter> ]", "output to stdout"});
    o_get_tebu_llb_i rq{};
    put(rq.startpos, argv[1]);
    rq.count = count_arg(argv[2]);
    CLIENT* c = as_caller(rq);
    print_chain(o_ok(c, o_get_tebu_llb_1(&rq, c)), out_tebu, argc > 3 ? argv[3] : " ");
}

void o_get_tebul_p(int argc, char** argv) {
    if (argc < 3 || argc > 4 || is_help(argc, argv))
        usage(argv[0], {"usage : %s <tbuchid> <telid> [ <delimiter> ]", "output to stdout"});
    o_get_tebul_i rq{};
    put(rq.tbuchid, argv[1]);
    put(rq.telid, argv[2]);
    // The command has no argument for execute; it asks with 0.
    rq.execute = 0;
    CLIENT* c = as_caller(rq);
    o_tebul* r = o_ok(c, o_get_tebul_1(&rq, c));
    if (!r->tbuchid[0]) fail(25, "o_get_tebul : entry not found !");
    out_tebul(r, one_delim(argc, argv, 3));
}

void o_get_tebul_ll_p(int argc, char** argv) {
    // usage() ends the process, so the code after a call of show() can rely on all four required
    // arguments being there.
    auto show = [&] {
        usage(argv[0], {"usage : %s <bookid> <selection> <startpos> <count>  [ <delimiter> ]",
                        "  <selection>  : set of nettype (hex), 2 = fax, 4 = telex",
                        "  <startpos>   : telid of first entry to select",
                        "  <count>      : number of entries (<0 : backward)", "output to stdout"});
    };
    if (argc < 5 || argc > 6 || is_help(argc, argv)) show();
    o_get_tebul_ll_i rq{};
    put(rq.tbuchid, argv[1]);
    unsigned long sel;
    // The selection is a bit set typed in hex: 2 asks for fax, 4 for telex and 6 (2 + 4) for both.
    // Text that to_lx rejects ends here, so sel has a value when it is used below.
    if (!to_lx(argv[2], &sel)) fail(35, "illegal syntax");
    rq.selection = static_cast<int>(sel);
    put(rq.startpos, argv[3]);
    rq.count = count_arg(argv[4]);
    CLIENT* c = as_caller(rq);
    print_chain(o_ok(c, o_get_tebul_ll_1(&rq, c)), out_tebul, argc > 5 ? argv[5] : " ");
}

void o_get_te_ll_p(int argc, char** argv) {
    // Without an argument both kinds are listed, as 6 is 2 (fax) plus 4 (telex). The conversion in
    // the condition below is reached only when argv[1] exists, because the count is tested first;
    // a selection that is not hex gets the usage text and status 35.
    unsigned long sel = 6;
    if (argc > 3 || is_help(argc, argv) || (argc > 1 && !to_lx(argv[1], &sel)))
        usage(argv[0], {"usage : %s [ selection ]", "      selection (hex)  2 = Fax, 4 = Telex",
                        "output to stdout"});
    int rq = static_cast<int>(sel);
    // The o_tele requests have no userh and useru to fill, so these commands use the plain client
    // and skip as_caller.
    CLIENT* c = omega();
    print_chain(o_ok(c, o_get_tele_ll_1(&rq, c)), out_tele, " ");
}

void o_get_tele_p(int argc, char** argv) {
    if (argc < 2 || argc > 3 || is_help(argc, argv))
        usage(argv[0], {"usage : %s <telid> [ <delimiter> ]", "output to stdout"});
    str10 k{};
    put(k, argv[1]);
    CLIENT* c = omega();
    o_tele* r = o_ok(c, o_get_tele_1(k, c));
    if (!r->telid[0]) fail(25, "o_get_tele_1 entry not found !");
    out_tele(r, one_delim(argc, argv, 2));
}

void o_search_tsi_p(int argc, char** argv) {
    if (argc < 2 || argc > 3 || is_help(argc, argv))
        usage(argv[0], {"usage : %s <tsi> [ <delimiter> ]", "output to stdout"});
    str20 k{};
    put(k, argv[1]);
    CLIENT* c = omega();
    o_tele* r = o_ok(c, o_search_tsi_1(k, c));
    // The search key was the tsi, but the hit is judged by telid, the key of the station record:
    // if it is empty, no station matched.
    if (!r->telid[0]) fail(25, "o_search_tsi entry not found !");
    out_tele(r, one_delim(argc, argv, 2));
}

void o_lookup_tsi_p(int argc, char** argv) {
    if (argc < 4 || argc > 5 || is_help(argc, argv))
        usage(argv[0], {"usage : %s <tsi> <phonedir> <checkall> [ <delimiter> ]", "output to stdout"});
    o_lookup_tsi_i rq{};
    put(rq.tsi, argv[1]);
    put(rq.phonedir, argv[2]);
    // Just the first character of the argument counts; char2jn turns it into the yes or no that is
    // sent as 1 or 0.
    rq.checkall = char2jn(argv[3][0]) ? 1 : 0;
    CLIENT* c = omega();
    o_lookup_tsi_o* r = o_ok(c, o_lookup_tsi_1(&rq, c));
    // This procedure reports through retcode and not through an empty key. The code is printed and
    // also becomes the exit status; r->rec is read only when retcode is 0.
    if (r->retcode != 0) {
        fprintf(stderr, "o_lookup_tsi_p : error code %d\n", r->retcode);
        exit(r->retcode);
    }
    out_tebul(&r->rec, one_delim(argc, argv, 4));
}

void o_get_tgroup_p(int argc, char** argv) {
    if (argc < 4 || argc > 5 || is_help(argc, argv))
        usage(argv[0], {"usage : %s <userh> <useru> <groupid> [ <delimiter> ]", "output to stdout"});
    o_get_tgroup_i rq{};
    put(rq.userh, argv[1]);
    put(rq.useru, argv[2]);
    put(rq.groupid, argv[3]);
    CLIENT* c = caller();
    // The check gets the request's fields and not argv, so the names compared are the ones that
    // will be sent, after put() has fitted them to the field sizes. Another user's identity ends
    // here with status 4 unless the caller is FAXADM, so this line must stay ahead of the call.
    check_identity(rq.userh, rq.useru);
    o_tgroup* r = o_ok(c, o_get_tgroup_1(&rq, c));
    if (!r->groupid[0]) fail(25, "o_get_tgroup : entry not found !");
    out_tgroup(r, one_delim(argc, argv, 4));
}

void o_get_tgr_ll_p(int argc, char** argv) {
    if (argc < 3 || argc > 4 || is_help(argc, argv))
        usage(argv[0], {"usage : %s <userh> <useru> [ <delimiter> ]", "output to stdout"});
    o_get_tgroup_ll_i rq{};
    put(rq.userh, argv[1]);
    put(rq.useru, argv[2]);
    CLIENT* c = caller();
    // The same order as in o_get_tgroup_p: connect, check the typed identity, then ask.
    check_identity(rq.userh, rq.useru);
    print_chain(o_ok(c, o_get_tgroup_ll_1(&rq, c)), out_tgroup, argc > 3 ? argv[3] : " ");
}

void o_get_tgr_llb_p(int argc, char** argv) {
    if (argc < 3 || argc > 4 || is_help(argc, argv))
        usage(argv[0], {"usage : %s <startpos> <count> [ <delimiter> ]", "output to stdout"});
    o_get_tgroup_llb_i rq{};
    put(rq.startpos, argv[1]);
    rq.count = count_arg(argv[2]);
    // No identity is typed here; as_caller supplies the caller's own, which leaves nothing for
    // check_identity to compare.
    CLIENT* c = as_caller(rq);
    print_chain(o_ok(c, o_get_tgroup_llb_1(&rq, c)), out_tgroup, argc > 3 ? argv[3] : " ");
}

void o_get_tgrl_ll_p(int argc, char** argv) {
    if (argc < 2 || argc > 3 || is_help(argc, argv))
        usage(argv[0], {"usage : %s <groupid> [ <delimiter> ]", "output to stdout"});
    o_get_tgroupl_ll_i rq{};
    put(rq.groupid, argv[1]);
    // The flag is 0 in this list and in the paged one below; no argument sets it.
    rq.flag = 0;
    CLIENT* c = as_caller(rq);
    print_chain(o_ok(c, o_get_tgroupl_ll_1(&rq, c)), out_tgroupl, argc > 2 ? argv[2] : " ");
}

void o_get_tgrl_llb_p(int argc, char** argv) {
    if (argc < 5 || argc > 6 || is_help(argc, argv))
        usage(argv[0], {"usage : %s <groupid> <startbook> <startentry> <count> [ <delimiter> ]",
                        "output to stdout"});
    o_get_tgroupl_llb_i rq{};
    put(rq.groupid, argv[1]);
    rq.flag = 0;
    // A group member is named by its phone book and its station together, so the start position
    // has two parts.
    put(rq.startbook, argv[2]);
    put(rq.startentry, argv[3]);
    rq.count = count_arg(argv[4]);
    CLIENT* c = as_caller(rq);
    print_chain(o_ok(c, o_get_tgroupl_llb_1(&rq, c)), out_tgroupl, argc > 5 ? argv[5] : " ");
}

void o_put_tebu_p(int argc, char** argv) {
    if (argc != 1) {
        fprintf(stderr, "usage : %s\n  with stdin =\n", argv[0]);
        fprintf(stderr, "    line 1 : tbuchid\n    line 2 : comment\n    line 3 : ownerh\n"
                        "    line 4 : owneru\n    line 5 : ownerg\n"
                        "    line 6 : permissions owner  (1=read,2=execute)\n"
                        "    line 7 : permissions group  (4=add,8=modify)\n"
                        "    line 8 : permissions world  (10=del,20=perms)\n"
                        "    line 9 : tbtyp (0 = internal, 1 = external)\n"
                        "    line 10 : par[1]\n    ...\n    line 19 : par[10]\n"
                        "    line 20 : sdcmd\n    line 21 : listhead\n");
        exit(35);
    }
    o_put_tebu_i rq{};
    // The whole record is read before the connection is made, so a bad line stores nothing.
    if (!frd_o_tebu(stdin, &rq.rec)) {
        fprintf(stderr, "illegal syntax !\n");
        // Helps the user find the place where reading stopped by showing the next unread line, cut
        // to 80 characters so that it fits the buffer with its terminator.
        char next[81];
        if (frdline_s(stdin, 80, next) == 1) fprintf(stderr, "next line :\n%s\n", next);
        exit(35);
    }
    CLIENT* c = as_caller(rq);
    // Two different failures are told apart here. If the call itself fails, o_ok ends the process
    // with 22 or 76; a false answer from a call that worked ends with status 4.
    if (!*o_ok(c, o_put_tebu_1(&rq, c))) fail(4, "o_put_tebu : not ok");
}

void o_put_tebul_p(int argc, char** argv) {
    if (argc != 1)
        stdin_usage(argv[0], {"    line 1 : tebuid", "    line 2 : telid", "    line 3 : comment",
                              "    line 4 : tsi", "    line 5 : phone", "    line 6 : intern",
                              "    line 7 : Nettyp (1 = fax,)"});
    o_put_tebul_i rq{};
    if (!frd_o_tebul(stdin, &rq.rec)) fail(35, "illegal input syntax !");
    CLIENT* c = as_caller(rq);
    if (!*o_ok(c, o_put_tebul_1(&rq, c))) fail(4, "o_put_tebul_1 returned not ok");
}

// Reads the six lines in the order of the usage text. The && chain stops at the first line that
// cannot be read, and then no request is sent.
void o_put_tele_p(int argc, char** argv) {
    if (argc != 1)
        stdin_usage(argv[0], {"    line 1 : telid", "    line 2 : comment", "    line 3 : tsi",
                              "    line 4 : phone", "    line 5 : intern",
                              "    line 6 : nettype (1 = fax,)"});
    o_tele r{};
    char in = 0;
    // intern is true only for the printed form of true, J or j.
    if (!(text(stdin, r.telid) && text(stdin, r.comment) && text(stdin, r.tsi) &&
          text(stdin, r.phone) && frdline_c(stdin, &in) && u16(stdin, &r.nettype)))
        fail(35, "illegal input syntax !");
    r.intern = in == 'J' || in == 'j';
    CLIENT* c = omega();
    if (!*o_ok(c, o_put_tele_1(&r, c))) fail(4, "o_put_tele_1 returned not ok");
}

// The identity can be given as two arguments or left out. Without it the owner named in the record
// is used, which is why the record must be read first. check_identity covers both ways: with no
// arguments, a caller other than FAXADM can store just those groups whose ownerh and owneru are
// his own.
void o_put_tgroup_p(int argc, char** argv) {
    if (argc != 1 && argc != 3)
        stdin_usage(argv[0], {"    line 1 : groupid", "    line 2 : comment", "    line 3 : ownerh",
                              "    line 4 : owneru", "    line 5 : ownerg",
                              "    line 6 : permissions owner  (1=read,2=execute)",
                              "    line 7 : permissions group  (4=add,8=modify)",
                              "    line 8 : permissions world  (10=del,20=perms)"});
    o_put_tgroup_i rq{};
    if (!frd_o_tgroup(stdin, &rq.rec)) fail(35, "illegal syntax !");
    if (argc == 3) {
        put(rq.userh, argv[1]);
        put(rq.useru, argv[2]);
    } else {
        put(rq.userh, rq.rec.ownerh);
        put(rq.useru, rq.rec.owneru);
    }
    CLIENT* c = caller();
    check_identity(rq.userh, rq.useru);
    if (!*o_ok(c, o_put_tgroup_1(&rq, c))) fail(4, "o_put_tgroup : not ok");
}

void o_put_tgroupl_p(int argc, char** argv) {
    if (argc != 1)
        stdin_usage(argv[0], {"    line 1 : userh", "    line 2 : useru", "    line 3 : groupid",
                              "    line 4 : tbuchid", "    line 5 : telid"});
    o_put_tgroupl_i rq{};
    if (!(text(stdin, rq.userh) && text(stdin, rq.useru) && frd_o_tgroupl(stdin, &rq.rec)))
        fail(35, "illegal input syntax!");
    CLIENT* c = caller();
    check_identity(rq.userh, rq.useru);
    if (!*o_ok(c, o_put_tgroupl_1(&rq, c))) fail(4, "o_put_tgroupl returned not ok");
}

void o_del_tebu_p(int argc, char** argv) {
    // strcmp runs only when argc is 3, so argv[2] exists. A second argument other than -1 leaves
    // direct false and gets the usage text.
    bool direct = argc == 3 && strcmp(argv[2], "-1") == 0;
    if (argc < 2 || argc > 3 || is_help(argc, argv) || (argc == 3 && !direct))
        usage(argv[0], {"usage : %s <tbuchid> [ -1 ]", "        option -1 : direct delete in one go",
                        "  delete all entries (if option -1 is not specified)",
                        "  and finally telephone directory itself"});
    o_del_tebu_i rq{};
    put(rq.tbuchid, argv[1]);
    CLIENT* c = as_caller(rq);
    if (!direct) {
        // Empties the book page by page. The start position stays empty, so each pass lists from
        // the beginning and finds what the earlier ones left. With 45 entries that can all be
        // deleted, and full pages, the passes remove 20, 20 and 5; the fourth gets an empty list
        // and leaves the loop.
        for (;;) {
            o_get_tebul_ll_i ll{};
            // Whole fields are copied, so userh, useru and tbuchid must have the same size in the
            // three request types used here.
            memcpy(ll.userh, rq.userh, sizeof ll.userh);
            memcpy(ll.useru, rq.useru, sizeof ll.useru);
            memcpy(ll.tbuchid, rq.tbuchid, sizeof ll.tbuchid);
            // Both kinds, fax (2) and telex (4). With one kind alone, entries of the other would
            // stay in the book without the loop seeing them.
            ll.selection = 6;
            ll.count = 20;
            o_get_tebul_ll_o* list = o_ok(c, o_get_tebul_ll_1(&ll, c));
            if (!list->list) break;
            int deleted = 0;
            // The chain from the list call is still being walked while the delete calls run, so
            // its memory has to outlast them.
            for (auto* n = list->list; n; n = n->next) {
                o_del_tebul_i d{};
                memcpy(d.userh, rq.userh, sizeof d.userh);
                memcpy(d.useru, rq.useru, sizeof d.useru);
                memcpy(d.tbuchid, rq.tbuchid, sizeof d.tbuchid);
                memcpy(d.telid, n->rec.telid, sizeof d.telid);
                // One refused entry does not end the command, since others on the page may still
                // go; the count decides after the page is done.
                if (*o_ok(c, o_del_tebul_1(&d, c))) deleted++;
            }
            // Entries that stay would be listed again on every pass.
            if (deleted == 0) fail(25, "o_del_tebu : not ok");
        }
    }
    // Reached once the book lists no more entries, or at once with -1, where omega gets this
    // single request whatever the book holds.
    if (!*o_ok(c, o_del_tebu_1(&rq, c))) fail(25, "o_del_tebu : not ok");
}

void o_del_tebul_p(int argc, char** argv) {
    if (argc != 3 || is_help(argc, argv)) usage(argv[0], {"usage : %s <tbuchid> <telid>"});
    o_del_tebul_i rq{};
    put(rq.tbuchid, argv[1]);
    put(rq.telid, argv[2]);
    CLIENT* c = as_caller(rq);
    // A false answer means nothing was deleted. The delete commands map it to 25, the status the
    // get commands use for a missing entry.
    if (!*o_ok(c, o_del_tebul_1(&rq, c))) fail(25, "o_del_tebul : entry not found");
}

void o_del_tele_p(int argc, char** argv) {
    if (argc != 2 || is_help(argc, argv)) usage(argv[0], {"usage : %s <telid> "});
    str10 k{};
    put(k, argv[1]);
    CLIENT* c = omega();
    if (!*o_ok(c, o_del_tele_1(k, c))) fail(25, "o_del_tele_1 : entry not found !");
}

void o_del_tgroup_p(int argc, char** argv) {
    if (argc != 2 || is_help(argc, argv)) usage(argv[0], {"usage : %s <groupid>"});
    o_del_tgroup_i rq{};
    put(rq.groupid, argv[1]);
    CLIENT* c = as_caller(rq);
    if (!*o_ok(c, o_del_tgroup_1(&rq, c))) fail(25, "o_del_tgroup : entry not found");
}

void o_del_tgroupl_p(int argc, char** argv) {
    if (argc != 4 || is_help(argc, argv)) usage(argv[0], {"usage : %s <groupid> <tbuchid> <telid>"});
    o_del_tgroupl_i rq{};
    put(rq.groupid, argv[1]);
    put(rq.tbuchid, argv[2]);
    put(rq.telid, argv[3]);
    CLIENT* c = as_caller(rq);
    if (!*o_ok(c, o_del_tgroupl_1(&rq, c))) fail(25, "o_del_tgroupl : entry not found");
}

void o_check_perm_p(int argc, char** argv) {
    int perm = -1;
    // The numbers 0 to 5 count the rights and are not the values of the permission lines in
    // o_put_tebu_p: add is 2 here but 4 there, delete is 4 here but 10 there. sscanf must convert
    // a number before the range is tested, so plain text gets the usage.
    if (argc != 3 || is_help(argc, argv) || sscanf(argv[2], "%d", &perm) != 1 || perm < 0 || perm > 5)
        usage(argv[0], {"usage : %s <tbuchid> <permission>", "  with <permission> =",
                        "           0 : read entry", "           1 : execute",
                        "           2 : add entry", "           3 : modify entry",
                        "           4 : delete entry", "           5 : change permissions"});
    o_check_perm_i rq{};
    put(rq.tbuchid, argv[1]);
    rq.permission = static_cast<short>(perm);
    CLIENT* c = as_caller(rq);
    // Both answers return normally, so a script has to read the word and not the exit status.
    printf("%s\n", *o_ok(c, o_check_perm_1(&rq, c)) ? "allowed" : "denied");
}
