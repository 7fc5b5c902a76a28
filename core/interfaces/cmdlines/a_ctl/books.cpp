// Phone-book, recipient-group and reply-address commands: the directory
// data alpha relays to omega for the calling user.
#include <climits>
#include <cstdlib>

#include "a_ctl.h"
#include "base/rpcsettings.h"
#include "base/timetext.h"
#include "clients/omega_text.h"
#include "o_readers.h"
#include "proto/alpha_cmdlib.h"

using namespace actl;

namespace {

// Tests argc first, so it can be called even when the command was given no arguments.
bool help_first(int argc, char** argv) {
    return argc > 1 && is_help(argv[1]);
}

// Host and user of the caller, first in every phone-book and group request.
template <class R> void caller(R* rq) {
    put(rq->userh, alphahost());
    put(rq->useru, user());
}

// The optional delimiter after `fixed` elements.
const char* delim_at(int argc, char** argv, int fixed, const char* dflt) {
    // `fixed` counts the program name too, so it is also the index at which the delimiter would
    // stand. For a_get_tebu it is 2: with "a_get_tebu kunden ," argc is 3 and argv[2] is used,
    // while without the comma argc is 2 and dflt applies.
    return argc > fixed ? argv[fixed] : dflt;
}

// Walks a reply list and hands the record inside each node to print. An empty list prints nothing
// and is no error.
template <class L, class P> void each(L* list, P print) {
    for (; list; list = list->next)
        print(&list->rec);
}

// Does not return, so the handlers use it as a guard and go straight on with the good case. The
// exit status is part of each command's interface and differs between commands.
[[noreturn]] void fail(const char* text, int status) {
    fputs(text, stderr);
    exit(status);
}

// Usage lines shared by the book and entry commands. Those that take only a book use the first
// line, those that also name an entry use both.
const char* const BOOK_ARGS[] = {"  with <tbuchid> = name of telephone directory\n",
                                 "       <telid>   = name of directory entry\n"};

} // namespace

// Prints one phone book. Like the other commands that fetch a single record, it separates the
// fields with newlines by default, while the lists use blanks and so print a record on one line.
void a_get_tebu_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <tbuchid> [ <delimiter> ]\n", BOOK_ARGS[0], nullptr};
    // usage() does not return, so from here on argv[1] exists. The connection is made only after
    // this check, so a wrong call costs no server contact.
    if (argc < 2 || argc > 3 || help_first(argc, argv)) usage(argv[0], u);
    CLIENT* clnt = user_set(6);
    o_get_tebu_i rq{};
    caller(&rq);
    put(rq.tbuchid, argv[1]);
    o_tebu* r = a_ok(clnt, a_get_tebu_1(&rq, clnt));
    // A book that is not found comes back as a record with an empty id, not as a failed call, so
    // this must be tested before printing.
    if (!r->tbuchid[0]) fail("a_get_tebu : entry not found !\n", 4);
    fprint_o_tebu(stdout, r, delim_at(argc, argv, 2, "\n"));
}

namespace {

// Common end of the two list commands, which differ only in how they fill the start position and
// the count.
void books(CLIENT* clnt, o_get_tebu_llb_i* rq, const char* delim) {
    o_get_tebu_llb_o* r = a_ok(clnt, a_get_tebu_llb_1(rq, clnt));
    each(r->list, [&](const o_tebu* b) { fprint_o_tebu(stdout, b, delim); });
}

} // namespace

void a_get_tebu_ll_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s [ <delimiter> ]\n",
                                    "       get list of telephone directories\n", nullptr};
    if (argc > 2 || help_first(argc, argv)) usage(argv[0], u);
    CLIENT* clnt = user_set(8);
    o_get_tebu_llb_i rq{};
    caller(&rq);
    // The start position stays empty from the zeroed request and the count is the largest int, so
    // the whole list is asked for in one call.
    rq.count = INT_MAX;
    books(clnt, &rq, delim_at(argc, argv, 1, " "));
}

void a_get_tebu_llb_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <startpos> <count> [ <delimiter> ]\n",
                                    "       get list of telephone directories\n", nullptr};
    if (argc < 3 || argc > 4) usage(argv[0], u);
    CLIENT* clnt = user_set(8);
    o_get_tebu_llb_i rq{};
    caller(&rq);
    put(rq.startpos, argv[1]);
    // A count that is not a number becomes 0 here and is not reported as a syntax error.
    rq.count = static_cast<int>(lu(argv[2]));
    books(clnt, &rq, delim_at(argc, argv, 3, " "));
}

// Reads one book from the standard input, a field per line, and stores it. The whole record is
// read before the connection is made, so incomplete input ends the command with status 2 and
// nothing is sent.
void a_put_tebu_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s\n",
                                    "    line 1 : tbuchid\n",
                                    "    line 2 : comment\n",
                                    "    line 3 : ownerh\n",
                                    "    line 4 : owneru\n",
                                    "    line 5 : ownerg\n",
                                    "    line 6 : owner permissions (hex, 1=read,2=execute)\n",
                                    "    line 7 : group permissions (hex, 4=add, 8=modify)\n",
                                    "    line 8 : world permissions (hex, 10=del,20=perms)\n",
                                    "    line 9 : tbtyp (0 = intern, 1 = extern)\n",
                                    "    line 10 : par[1]\n",
                                    "      ...\n",
                                    "    line 19 : par[10]\n",
                                    "    line 20 : sdcmd\n",
                                    "    line 21 : listhead\n",
                                    nullptr};
    if (argc != 1) usage(argv[0], u);
    o_put_tebu_i rq{};
    if (!frd_o_tebu(stdin, &rq.rec)) {
        fputs("illegal syntax !\n", stderr);
        char next[81];
        // Shows the first line that was not consumed, to help find the place in the input where
        // reading stopped. At the end of the input there is no such line and only the first
        // message appears.
        if (frdline_s(stdin, 80, next)) fprintf(stderr, "next line :\n%s\n", next);
        exit(2);
    }
    CLIENT* clnt = user_set(6);
    // Sets who makes the request. The owner of the book is a different matter: ownerh and owneru
    // stay as they were read into rq.rec.
    caller(&rq);
    if (!*a_ok(clnt, a_put_tebu_1(&rq, clnt))) fail("a_put_tebu returned not ok\n", 3);
}

// Deletes a book in two steps, first its entries, then the book itself. With -1 the first step is
// left out.
void a_del_tebu_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <tbuchid> [ -1 ]\n", BOOK_ARGS[0],
                                    "       -1 : delete the directory only, not its entries\n",
                                    nullptr};
    // strcmp gives a nonzero value for any other text, so a second argument that is not exactly
    // "-1" leads to the usage text instead of a deletion.
    if (argc < 2 || argc > 3 || help_first(argc, argv) || (argc == 3 && strcmp(argv[2], "-1")))
        usage(argv[0], u);
    CLIENT* clnt = user_set(6);
    o_del_tebu_i rq{};
    caller(&rq);
    put(rq.tbuchid, argv[1]);
    // A book whose entries could not all be deleted stays, entries and all.
    if (argc == 2 && a_clear_tebu_lib(clnt, rq.useru, rq.userh, rq.tbuchid) != 0)
        fail("a_del_tebu : not ok\n", 2);
    if (!*a_ok(clnt, a_del_tebu_1(&rq, clnt))) fail("a_del_tebu : not ok\n", 2);
}

void a_get_tebul_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <tbuchid> <telid> [ <delimiter> ]\n", BOOK_ARGS[0],
                                    BOOK_ARGS[1], nullptr};
    if (argc < 3 || argc > 4 || help_first(argc, argv)) usage(argv[0], u);
    CLIENT* clnt = user_set(6);
    o_get_tebul_i rq{};
    caller(&rq);
    put(rq.tbuchid, argv[1]);
    put(rq.telid, argv[2]);
    o_tebul* r = a_ok(clnt, a_get_tebul_1(&rq, clnt));
    // As with books, an empty id in the reply means that there is no such entry.
    if (!r->tbuchid[0]) fail("a_get_tebul : entry not found !\n", 4);
    fprint_o_tebul(stdout, r, delim_at(argc, argv, 3, "\n"));
}

void a_get_tebul_ll_p(int argc, char** argv) {
    static const char* const u[] = {
        "usage: %s <bookid> <selection> <startpos> <count>  [ <delimiter> ]\n",
        "  <selection>  : set of nettype (hex), 2 = fax, 4 = telex\n",
        "  <startpos>   : telid of first entry to select\n",
        "  <count>      : number of entries (<0 : backward)\n", nullptr};
    if (argc < 5 || argc > 6 || help_first(argc, argv)) usage(argv[0], u);
    unsigned long set = 0;
    long count = 0;
    // Both numbers are checked before connecting, because silently turning a typing error into 0
    // would give a different list. The selection is hexadecimal and a set of bits: 2 selects fax,
    // 4 telex, and 6 both. The count is read as signed, since a negative one lists backward from
    // the start position.
    if (sscanf(argv[2], "%lx", &set) != 1 || !try_ld(argv[4], &count)) {
        fputs("illegal syntax\n", stderr);
        exit(35);
    }
    CLIENT* clnt = user_set(6);
    o_get_tebul_ll_i rq{};
    caller(&rq);
    put(rq.tbuchid, argv[1]);
    rq.selection = static_cast<int>(set);
    put(rq.startpos, argv[3]);
    rq.count = static_cast<int>(count);
    o_get_tebul_ll_o* r = a_ok(clnt, a_get_tebul_ll_1(&rq, clnt));
    const char* d = delim_at(argc, argv, 5, " ");
    each(r->list, [&](const o_tebul* e) { fprint_o_tebul(stdout, e, d); });
}

void a_put_tebul_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s\n",
                                    "    line 1 : tbuchid\n",
                                    "    line 2 : telid\n",
                                    "    line 3 : comment\n",
                                    "    line 4 : tsi\n",
                                    "    line 5 : phone\n",
                                    "    line 6 : intern (y/n)\n",
                                    "    line 7 : nettype\n",
                                    nullptr};
    if (argc != 1) usage(argv[0], u);
    o_put_tebul_i rq{};
    // Input that cannot be read gives 35 here, but 2 in a_put_tebu. Scripts that test the exit
    // status have to know which command they called.
    if (!frd_o_tebul(stdin, &rq.rec)) fail("illegal input syntax!\n", 35);
    CLIENT* clnt = user_set(6);
    caller(&rq);
    if (!*a_ok(clnt, a_put_tebul_1(&rq, clnt))) fail("a_put_tebul_1 returned not ok\n", 4);
}

void a_del_tebul_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <tbuchid> <telid>\n", BOOK_ARGS[0], BOOK_ARGS[1],
                                    nullptr};
    // Exactly two arguments are needed, so argv[1] can be tested directly, without help_first.
    if (argc != 3 || is_help(argv[1])) usage(argv[0], u);
    CLIENT* clnt = user_set(6);
    o_del_tebul_i rq{};
    caller(&rq);
    put(rq.tbuchid, argv[1]);
    put(rq.telid, argv[2]);
    if (!*a_ok(clnt, a_del_tebul_1(&rq, clnt))) fail("a_del_tebul : not ok\n", 2);
}

// Sends a book name and ten parameters, read from eleven input lines, and prints the number that
// comes back.
void a_query_tebu_p(int argc, char** argv) {
    if (argc != 1) {
        fprintf(stderr, "usage: %s\n", argv[0]);
        fprintf(stderr, "    line  1 : tbuchid\n");
        for (int i = 1; i <= 10; i++)
            fprintf(stderr, "    line %2d : parameter %d\n", i + 1, i);
        exit(35);
    }
    CLIENT* clnt = user_set(6);
    a_query_tebu_i rq{};
    // This request names the caller in alphaid and userid, not in userh and useru, so caller()
    // does not fit it.
    put(rq.alphaid, alphahost());
    put(rq.userid, user());
    // lines counts the lines read so far. After the book name it is 1 and the next line goes to
    // par[0]; the tenth parameter goes to par[9] and raises it to 11, which ends the loop. If the
    // book name is missing it stays 0 and the loop does not start. Any value other than 11
    // therefore means that the input was too short.
    int lines = frdline_s(stdin, 10, rq.tbuchid) ? 1 : 0;
    while (lines > 0 && lines < 11 && frdline_s(stdin, 80, rq.par[lines - 1]))
        lines++;
    if (lines != 11) {
        fputs("illegal syntax!\n", stdout);
        exit(35);
    }
    printf("%ld\n", static_cast<long>(*a_ok(clnt, a_query_tebu_1(&rq, clnt))));
}

void a_lookup_tsi_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <tsi> <phonedir> <checkall> [ <delimiter> ]\n",
                                    nullptr};
    if (argc < 4 || argc > 5 || help_first(argc, argv)) usage(argv[0], u);
    // The request has no field for the calling user, so the plain connection set is enough.
    CLIENT* clnt = plain_set(10);
    o_lookup_tsi_i rq{};
    put(rq.tsi, argv[1]);
    put(rq.phonedir, argv[2]);
    // Only the first character of the argument is looked at, to decide between yes and no.
    rq.checkall = char2jn(argv[3][0]) ? 1 : 0;
    o_lookup_tsi_o* r = a_ok(clnt, a_lookup_tsi_1(&rq, clnt));
    // The server's own result code becomes the exit status of the command. The record in the reply
    // is printed only if that code is 0.
    if (r->retcode != 0) {
        fprintf(stderr, "a_lookup_tsi_p : error code %d\n", r->retcode);
        exit(r->retcode);
    }
    fprint_o_tebul(stdout, &r->rec, delim_at(argc, argv, 4, "\n"));
}

void a_get_tele_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s [ -fax | -telex ] [ <delimiter> ]\n",
                                    "       ANACHRONISTIC PROCEDURE!\n", nullptr};
    if (argc > 3 || help_first(argc, argv)) usage(argv[0], u);
    // The set of net types uses the same bits as the selection of a_get_tebul_ll: 6 is 2 for fax
    // plus 4 for telex, so without an option both kinds are listed.
    int set = 6;
    int i = 1;
    if (i < argc && strcmp(argv[i], "-fax") == 0) {
        set = 2;
        i++;
    } else if (i < argc && strcmp(argv[i], "-telex") == 0) {
        set = 4;
        i++;
    }
    // i now points behind the option, if there was one, and at most the delimiter may be left.
    // "-fax ," leaves one argument and passes; two arguments without an option leave two and end
    // in the usage text.
    if (argc - i > 1) usage(argv[0], u);
    const char* d = i < argc ? argv[i] : " ";
    // A delimiter typed as a backslash followed by n arrives as two characters and is turned into
    // a real newline here.
    if (strcmp(d, "\\n") == 0) d = "\n";
    CLIENT* clnt = plain_set(6);
    a_get_tele_o* r = a_ok(clnt, a_get_tele_1(&set, clnt));
    each(r->list, [&](const o_tele* e) { fprint_o_tele(stdout, e, d); });
}

void a_put_tele_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s\n",
                                    "       ANACHRONISTIC PROCEDURE!\n",
                                    "    line 1 : telid\n",
                                    "    line 2 : comment\n",
                                    "    line 3 : tsi\n",
                                    "    line 4 : phone\n",
                                    "    line 5 : intern (j/n)\n",
                                    "    line 6 : nettype\n",
                                    nullptr};
    if (argc != 1) usage(argv[0], u);
    o_tele rec{};
    char intern = 0;
    unsigned short net = 0;
    // The conditions are evaluated from left to right and stop at the first failure, so the fields
    // are read in the order of the input lines. Changing the order of the calls would put lines
    // into the wrong fields.
    if (!frdline_s(stdin, 10, rec.telid) || !frdline_s(stdin, 30, rec.comment) ||
        !frdline_s(stdin, 20, rec.tsi) || !frdline_s(stdin, 30, rec.phone) ||
        !frdline_c(stdin, &intern) || !frdline_hu(stdin, &net))
        fail("illegal input syntax!\n", 3);
    // Only j or J means yes here, as the usage text says; any other letter, y included, is stored
    // as no.
    rec.intern = intern == 'J' || intern == 'j';
    rec.nettype = static_cast<short>(net);
    CLIENT* clnt = plain_set(6);
    if (!*a_ok(clnt, a_put_tele_1(&rec, clnt))) fail("a_put_tele returned not ok !", 4);
}

void a_del_tele_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <telid>\n", "       ANACHRONISTIC PROCEDURE!\n",
                                    nullptr};
    if (argc != 2 || is_help(argv[1])) usage(argv[0], u);
    CLIENT* clnt = plain_set(6);
    str10 id;
    // Takes the first blank-separated word of the argument, cut to the size of the field, unlike
    // put(), which keeps blanks. a_se_tele reads its id the same way, so both commands find the
    // same entry for the same argument.
    word(id, argv[1]);
    if (!*a_ok(clnt, a_del_tele_1(id, clnt))) fail("a_del_tele_1 : entry not found!\n", 4);
}

void a_se_tele_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <telid> [ <delimiter> ]\n",
                                    "       ANACHRONISTIC PROCEDURE!\n", nullptr};
    if (argc < 2 || argc > 3 || help_first(argc, argv)) usage(argv[0], u);
    CLIENT* clnt = plain_set(6);
    str10 id;
    word(id, argv[1]);
    o_tele* r = a_ok(clnt, a_search_tele_1(id, clnt));
    // An entry that is not found is recognised by its empty telid.
    if (!r->telid[0]) fail("a_search_tele_1 : entry not found!\n", 4);
    fprint_o_tele(stdout, r, delim_at(argc, argv, 2, "\n"));
}

void a_get_tgroup_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s  <groupid> [ <delimiter> ]\n", nullptr};
    if (argc < 2 || argc > 3 || help_first(argc, argv)) usage(argv[0], u);
    CLIENT* clnt = user_set(6);
    o_get_tgroup_i rq{};
    caller(&rq);
    put(rq.groupid, argv[1]);
    o_tgroup* r = a_ok(clnt, a_get_tgroup_1(&rq, clnt));
    // The same convention as for phone books: the reply has an empty groupid if the group does not
    // exist.
    if (!r->groupid[0]) fail("a_get_tgroup : entry not found!\n", 4);
    fprint_o_tgroup(stdout, r, delim_at(argc, argv, 2, "\n"));
}

namespace {

// Common end of the two group lists. The records come in the order in which the server returns
// them; nothing is sorted here.
void groups(CLIENT* clnt, o_get_tgroup_llb_i* rq, const char* delim) {
    o_get_tgroup_llb_o* r = a_ok(clnt, a_get_tgroup_llb_1(rq, clnt));
    each(r->list, [&](const o_tgroup* g) { fprint_o_tgroup(stdout, g, delim); });
}

// The same for the members of one group; the caller must have set the group id in the request.
void members(CLIENT* clnt, o_get_tgroupl_llb_i* rq, const char* delim) {
    o_get_tgroupl_llb_o* r = a_ok(clnt, a_get_tgroupl_llb_1(rq, clnt));
    each(r->list, [&](const o_tgroupl* m) { fprint_o_tgroupl(stdout, m, delim); });
}

} // namespace

void a_get_tgr_ll_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s [ <delimiter> ]\n", nullptr};
    if (argc > 2 || help_first(argc, argv)) usage(argv[0], u);
    CLIENT* clnt = user_set(7);
    o_get_tgroup_llb_i rq{};
    caller(&rq);
    // Together with the empty start position this asks for all groups at once.
    rq.count = INT_MAX;
    groups(clnt, &rq, delim_at(argc, argv, 1, " "));
}

void a_get_tgr_llb_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <startpos> <count> [ <delimiter> ]\n", nullptr};
    if (argc < 3 || argc > 4 || help_first(argc, argv)) usage(argv[0], u);
    CLIENT* clnt = user_set(7);
    o_get_tgroup_llb_i rq{};
    caller(&rq);
    put(rq.startpos, argv[1]);
    rq.count = static_cast<int>(lu(argv[2]));
    groups(clnt, &rq, delim_at(argc, argv, 3, " "));
}

void a_put_tgroup_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s\n",
                                    "    line 1 : groupid\n",
                                    "    line 2 : comment\n",
                                    "    line 3 : ownerh\n",
                                    "    line 4 : owneru\n",
                                    "    line 5 : ownerg\n",
                                    "    line 6 : owner permissions (hex)\n",
                                    "    line 7 : group permissions (hex)\n",
                                    "    line 8 : world permissions (hex)\n",
                                    nullptr};
    if (argc != 1) usage(argv[0], u);
    o_put_tgroup_i rq{};
    // Status 2 stands for input that could not be read, 3 for a record that the server refused.
    if (!frd_o_tgroup(stdin, &rq.rec)) fail("illegal input syntax!\n", 2);
    // The caller acts as itself; the owner fields are stored as read.
    CLIENT* clnt = user_set(6);
    caller(&rq);
    if (!*a_ok(clnt, a_put_tgroup_1(&rq, clnt))) fail("a_put_tgroup returned not ok\n", 3);
}

void a_del_tgroup_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <tgroupid>\n", "       delete recipient group\n",
                                    nullptr};
    if (argc != 2 || is_help(argv[1])) usage(argv[0], u);
    CLIENT* clnt = user_set(6);
    o_del_tgroup_i rq{};
    caller(&rq);
    // Only the group id is sent. Nothing in this command deletes the members one by one, unlike
    // a_del_tebu with its entries.
    put(rq.groupid, argv[1]);
    if (!*a_ok(clnt, a_del_tgroup_1(&rq, clnt))) fail("a_del_tgroup returned : not ok\n", 2);
}

void a_get_tgrl_ll_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <groupid> [ <delimiter> ]\n", nullptr};
    if (argc < 2 || argc > 3 || help_first(argc, argv)) usage(argv[0], u);
    CLIENT* clnt = user_set(7);
    o_get_tgroupl_llb_i rq{};
    caller(&rq);
    put(rq.groupid, argv[1]);
    // Both start fields stay empty, so the listing begins with the first member of the group and
    // has no limit of its own.
    rq.count = INT_MAX;
    members(clnt, &rq, delim_at(argc, argv, 2, " "));
}

void a_get_tgrl_llb_p(int argc, char** argv) {
    // The first string has no newline, so the first two come out as a single usage line.
    static const char* const u[] = {"usage: %s  <groupid> <startbook> ",
                                    "<startentry> <count> [ <delimiter> ]\n", nullptr};
    if (argc < 5 || argc > 6 || help_first(argc, argv)) usage(argv[0], u);
    long count = 0;
    if (!try_ld(argv[4], &count)) fail("illegal syntax\n", 35);
    CLIENT* clnt = user_set(7);
    o_get_tgroupl_llb_i rq{};
    caller(&rq);
    put(rq.groupid, argv[1]);
    // A member is identified by book and entry together, so the start position takes two
    // arguments.
    put(rq.startbook, argv[2]);
    put(rq.startentry, argv[3]);
    rq.count = static_cast<int>(count);
    members(clnt, &rq, delim_at(argc, argv, 5, " "));
}

void a_put_tgroupl_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s\n", "    line 1 : groupid\n",
                                    "    line 2 : tbuchid\n", "    line 3 : telid\n", nullptr};
    if (argc != 1) usage(argv[0], u);
    CLIENT* clnt = user_set(6);
    o_put_tgroupl_i rq{};
    // Reading comes before caller() but after the connection is made, so here a syntax error is
    // noticed only once the connection stands.
    if (!frd_o_tgroupl(stdin, &rq.rec)) fail("illegal input syntax!\n", 2);
    caller(&rq);
    if (!*a_ok(clnt, a_put_tgroupl_1(&rq, clnt))) fail("a_put_tgroupl returned not ok\n", 3);
}

void a_del_tgroupl_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <tgroupid> <tbuchid> <telid>\n",
                                    "       delete entry from recipient group\n", nullptr};
    if (argc != 4 || is_help(argv[1])) usage(argv[0], u);
    CLIENT* clnt = user_set(6);
    o_del_tgroupl_i rq{};
    caller(&rq);
    // All three parts are needed to name the member, since the same entry id may occur in several
    // books.
    put(rq.groupid, argv[1]);
    put(rq.tbuchid, argv[2]);
    put(rq.telid, argv[3]);
    if (!*a_ok(clnt, a_del_tgroupl_1(&rq, clnt))) fail("a_del_tgroupl returned not ok\n", 2);
}

namespace {

// Input lines of the reply-address key, shown by the get and the delete command, which read the
// same six fields... one per line.
const char* const RA_LINES[] = {"usage : %s [ <delimiter> ]\n",
                                "    line 1 : 0      (for version 0)\n",
                                "    line 2 : nettype\n",
                                "    line 3 : tsi\n",
                                "    line 4 : userid (only empty entry used, otherwise default)\n",
                                "    line 5 : alphaid\n",
                                nullptr};
// Repeats the key lines by reference and adds those that only storing needs, so a change to the
// common text reaches both lists.
const char* const RA_PUT_LINES[] = {RA_LINES[0],
                                    RA_LINES[1],
                                    RA_LINES[2],
                                    RA_LINES[3],
                                    RA_LINES[4],
                                    RA_LINES[5],
                                    "    line 6 : direntry\n",
                                    "    line 7 : phone\n",
                                    "    line 8 : barred (y/n)\n",
                                    nullptr};

// The key read from the standard input; a user line that is not empty
// stands for the caller on this alpha.
template <class K> CLIENT* ra_connect(K& key) {
    CLIENT* clnt = user_set(10);
    if (key.userid[0]) {
        put(key.userid, user());
        put(key.alphaid, alphahost());
    }
    return clnt;
}

// `text` is a format with one %d for the code. Taking a pointer lets it serve both kinds of reply:
// a bare result code, as from put and delete, and the retcode field inside a larger reply. On 0 it
// returns and the handler goes on.
void ra_status(const char* text, short* r) {
    if (*r != 0) {
        fprintf(stderr, text, *r);
        exit(*r);
    }
}

} // namespace

void a_get_ra_p(int argc, char** argv) {
    if (argc > 2 || help_first(argc, argv)) usage(argv[0], RA_LINES);
    o_get_reply_addr_i rq{};
    if (!frd_o_get_reply_addr_i(stdin, &rq)) fail("illegal input syntax !\n", 35);
    // The request is a union selected by the version line of the input; the key used here is that
    // of version 0.
    CLIENT* clnt = ra_connect(rq.o_get_reply_addr_i_u.v0);
    o_get_reply_addr_o* r = a_ok(clnt, a_get_reply_addr_1(&rq, clnt));
    // Must come before the printing, since the record is meant to be used only with a result code
    // of 0.
    ra_status("a_get_ra_p : error code %d\n", &r->retcode);
    fprint_o_reply_addr(stdout, &r->rec, delim_at(argc, argv, 1, "\n"));
}

void a_put_ra_p(int argc, char** argv) {
    if (argc > 2 || help_first(argc, argv)) usage(argv[0], RA_PUT_LINES);
    o_put_reply_addr_i rq{};
    if (!frd_o_put_reply_addr_i(stdin, &rq)) fail("illegal input syntax !\n", 35);
    CLIENT* clnt = ra_connect(rq.o_put_reply_addr_i_u.v0);
    // The reply is nothing but the result code, so success prints nothing and ends the command
    // normally.
    ra_status("a_put_ra_p : error code %d\n", a_ok(clnt, a_put_reply_addr_1(&rq, clnt)));
}

void a_del_ra_p(int argc, char** argv) {
    if (argc > 2 || help_first(argc, argv)) usage(argv[0], RA_LINES);
    o_del_reply_addr_i rq{};
    if (!frd_o_del_reply_addr_i(stdin, &rq)) fail("illegal input syntax !\n", 35);
    CLIENT* clnt = ra_connect(rq.o_del_reply_addr_i_u.v0);
    ra_status("a_del_ra_p : error code %d\n", a_ok(clnt, a_del_reply_addr_1(&rq, clnt)));
}

// Lists reply addresses by one of three search keys. The first argument chooses the key, and with
// it the number and the meaning of the arguments that follow.
void a_get_ra_ll_p(int argc, char** argv) {
    static const char* const u[] = {
        "usage: %s <selection> <parameters> [ <delimiter> ]\n",
        "  <selection> = 1 : <nettype> <tsi> <userid> <alphaid> <count>\n",
        "  <selection> = 2 : <nettype> <lastaccess> <tsi> <count>\n",
        "  <selection> = 3 : <nettype> <barred (y/n)> <tsi> <count>\n", nullptr};
    if (argc < 2) {
        fputs("missing selection\n", stderr);
        usage(argv[0], u);
    }
    if (is_help(argv[1])) usage(argv[0], u);
    int sel = 0;
    // sel starts at 0, so a text that is not a number is reported as "illegal selection: 0", while
    // a number out of range is shown as it was read.
    if (sscanf(argv[1], "%d", &sel) != 1 || sel < 1 || sel > 3) {
        fprintf(stderr, "illegal selection: %d\n", sel);
        usage(argv[0], u);
    }
    o_get_reply_addr_ll_i rq{};
    // The version picks the member of the union that is sent, so it must agree with the branches
    // below: selection 1 fills v0, selection 2 fills v1 and selection 3 fills v2.
    rq.vers = sel - 1;
    int params = sel == 1 ? 5 : 4;
    // Program name and selection make two, then come the parameters and perhaps a delimiter.
    // Selection 1 therefore needs an argc of 7 or 8, the others 6 or 7. After this check the fixed
    // indexes used below exist.
    if (argc != 2 + params && argc != 3 + params) usage(argv[0], u);
    auto& k = rq.o_get_reply_addr_ll_i_u;
    if (sel == 1) {
        k.v0.nettype = static_cast<short>(hu(argv[2]));
        put(k.v0.tsi, argv[3]);
        // User and alpha are taken as typed, as a position in the list; they are not replaced by
        // the caller's own, as ra_connect does.
        put(k.v0.userid, argv[4]);
        put(k.v0.alphaid, argv[5]);
        k.v0.count = static_cast<int>(ld(argv[6]));
    } else if (sel == 2) {
        k.v1.nettype = static_cast<short>(hu(argv[2]));
        k.v1.lastaccess = static_cast<int>(ld(argv[3]));
        put(k.v1.tsi, argv[4]);
        k.v1.count = static_cast<int>(ld(argv[5]));
    } else {
        k.v2.nettype = static_cast<short>(hu(argv[2]));
        k.v2.barred = char2jn(argv[3][0]) ? 1 : 0;
        put(k.v2.tsi, argv[4]);
        k.v2.count = static_cast<int>(ld(argv[5]));
    }
    // The delimiter stands right behind the parameters: argv[7] for selection 1, argv[6] for the
    // other two.
    const char* d = delim_at(argc, argv, 2 + params, " ");
    CLIENT* clnt = plain_set(10);
    o_get_reply_addr_ll_o* r = a_ok(clnt, a_get_reply_addr_ll_1(&rq, clnt));
    ra_status("a_get_ra_ll_p : error code %d\n", &r->retcode);
    // The number of entries goes to the error stream, so the standard output holds nothing but
    // records and can be passed on to another program.
    fprintf(stderr, "entries: %ld\n", static_cast<long>(r->count));
    each(r->list, [&](const o_reply_addr* a) { fprint_o_reply_addr(stdout, a, d); });
}
