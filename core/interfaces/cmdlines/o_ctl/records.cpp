// The directory record commands: server entries, line groups, lines,
// users, groups, printers, routes, configuration and the single-purpose
// procedures.
#include <unistd.h>

#include <cstdlib>

#include "base/timetext.h"
#include "clients/omega_text.h"
#include "clients/text_form.h"
#include "o_ctl.h"

using namespace octl;
using textform::flag;
using textform::text;
using textform::u16;
using textform::x32;

namespace {

// One record by a text key: "<key> [ <delimiter> ]".
template <size_t N, class R, class Print>
void get_one(int argc, char** argv, const char* synopsis, R* (*proc)(char*, CLIENT*),
             const char* (*key)(const R*), Print print, const char* missing) {
    // The count is tested before argv[1] is touched, and usage() does not return. The synopsis
    // carries the %s for the program name.
    if (argc < 2 || argc > 3 || is_help(argc, argv))
        usage(argv[0], {synopsis, "output to stdout"});
    // N is the longest key in characters, and the extra byte holds the terminator. The 35 of the
    // host-like keys gives a buffer of 36, the 10 of the short ids one of 11.
    char k[N + 1];
    put(k, argv[1]);
    CLIENT* c = omega();
    R* r = o_ok(c, proc(k, c));
    // A missing entry is answered with an empty record, so the call succeeds and o_ok passes it
    // on. key picks the field that tells a real entry from an empty one; if it is empty, the
    // command ends with status 25 and prints no record.
    if (!key(r)[0]) fail(25, missing);
    print(r, one_delim(argc, argv, 2));
}

// A list with no request; the chain's records with the printer.
template <class O, class Print> void print_chain(O* o, Print print, const char* d) {
    // Records come out in the order omega chained them. An empty chain prints nothing, and the
    // command still ends normally.
    for (auto* n = o->list; n; n = n->next)
        print(&n->rec, d);
}

// Deletes by a text key; false is "entry not found".
template <size_t N>
void del_one(int argc, char** argv, const char* synopsis, bool_t* (*proc)(char*, CLIENT*),
             const char* missing) {
    if (argc != 2 || is_help(argc, argv)) usage(argv[0], {synopsis});
    char k[N + 1];
    // put() cuts a longer key to N characters without a message; o_del_config_p therefore tests
    // the length before it comes here.
    put(k, argv[1]);
    CLIENT* c = omega();
    // o_ok has already ended the process if the call failed, so false is omega's own answer that
    // nothing was deleted.
    if (!*o_ok(c, proc(k, c))) fail(25, missing);
}

// Stores a record read from the standard input.
template <class R>
void put_stdin(int argc, char** argv, std::initializer_list<const char*> lines,
               bool (*read)(FILE*, R*), bool_t* (*proc)(R*, CLIENT*), const char* bad,
               const char* refused, int refused_status) {
    // An argument of whatever kind, a request for help included, gets the usage, because the
    // record comes from standard input alone. The heading is printed here since usage() prints
    // just the lines it is given.
    if (argc != 1) {
        fprintf(stderr, "usage : %s\n  with stdin =\n", argv[0]);
        usage(argv[0], lines);
    }
    // Zeroed first, so a field that the reader does not fill goes out as zero or empty and not as
    // stack contents.
    R r{};
    // The record is read completely before omega() connects, so a syntax error ends with status 35
    // and sends nothing.
    if (!read(stdin, &r)) fail(35, bad);
    CLIENT* c = omega();
    // The status is a parameter because the commands differ: o_put_pi_p and o_put_groupl_p end
    // with 5 on a refusal, o_del_groupl_p with 25 and the others with 4.
    if (!*o_ok(c, proc(&r, c))) fail(refused_status, refused);
}

// These wrappers have the record and delimiter signature that get_one and print_chain call, and
// they write to standard output. The print_o functions declared in o_ctl.h have that shape already
// and are passed directly.
void out_alpha(const o_alpha* r, const char* d) { fprint_o_alpha(stdout, r, d); }
void out_theta(const o_theta* r, const char* d) { fprint_o_theta(stdout, r, d); }
void out_faxl(const o_faxl* r, const char* d) { fprint_o_faxl(stdout, r, d); }
void out_user(const o_user* r, const char* d) { fprint_o_user(stdout, r, d); }
void out_groupl(const o_groupl* r, const char* d) { fprint_o_groupl(stdout, r, d); }
void out_printer(const o_printer* r, const char* d) { fprint_o_printer(stdout, r, d); }
void out_route(const o_route* r, const char* d) { fprint_o_route(stdout, r, d); }

// The readers give put_stdin one function type to call. Where a reader lists its fields itself,
// they follow the command's usage text, and && stops at the first line that does not parse; a new
// field must go to the same place in both.
bool read_alpha(FILE* f, o_alpha* r) { return frd_o_alpha(f, r); }
bool read_faxg(FILE* f, o_faxg* r) {
    return text(f, r->typeid_) && text(f, r->comment) && u16(f, &r->linesmin) &&
           u16(f, &r->linesmax) && x32(f, &r->hwfeat) && x32(f, &r->postfeat);
}
bool read_faxl(FILE* f, o_faxl* r) { return frd_o_faxl(f, r); }
bool read_pi(FILE* f, o_pi* r) { return text(f, r->piid) && text(f, r->net); }
// Shared by o_put_groupl_p and o_del_groupl_p, so a change in the order of the lines changes the
// input of both commands.
bool read_groupl(FILE* f, o_groupl* r) {
    return text(f, r->groupid) && text(f, r->alphaid) && text(f, r->userid);
}
bool read_printer(FILE* f, o_printer* r) { return frd_o_printer(f, r); }
bool read_route(FILE* f, o_route* r) {
    return text(f, r->routeid) && text(f, r->comment) && text(f, r->lineid) &&
           text(f, r->absender) && text(f, r->alphaid) && text(f, r->userid) &&
           text(f, r->groupid);
}
bool read_user(FILE* f, o_user* r) {
    return text(f, r->alphaid) && text(f, r->userid) && text(f, r->name) &&
           text(f, r->vertreth) && text(f, r->vertretu) && flag(f, &r->kopie) &&
           text(f, r->barcode) && u16(f, &r->prio);
}

// The answer of the password procedures is the exit status.
[[noreturn]] void admpw_result(int code) {
    // Code 0 prints nothing, 8 has its own text and other codes are shown as a number; the code is
    // then passed to exit(). The cast goes through unsigned so that a negative code is not widened
    // to the size of long: -1 prints as 4294967295.
    if (code == 8)
        fprintf(stderr, "wrong password!\n");
    else if (code != 0)
        fprintf(stderr, "error number %lu\n", static_cast<unsigned long>(static_cast<unsigned>(code)));
    exit(code);
}

// Overwrites a password argument so that process lists do not show it.
void hide(char* arg) {
    // The length stays the same, so the argument remains a terminated string. The text is gone
    // afterwards, so callers must copy it out first.
    memset(arg, 'x', strlen(arg));
}

} // namespace

// ---- reading one record ----

void o_get_alpha_p(int argc, char** argv) {
    // The plus sign turns the lambda into a plain function pointer. Without it the compiler could
    // not match the lambda to the key parameter of get_one while it deduces R. The other get_one
    // commands need it for the same reason.
    get_one<35>(argc, argv, "usage : %s <alphaid> [ <delimiter> ]", o_get_alpha_1,
                +[](const o_alpha* r) -> const char* { return r->alphaid; }, out_alpha,
                "o_get_alpha : entry not found !");
}
void o_get_theta_p(int argc, char** argv) {
    get_one<35>(argc, argv, "usage : %s <thetaid> [ <delimiter> ]", o_get_theta_1,
                +[](const o_theta* r) -> const char* { return r->thetaid; }, out_theta,
                "o_get_theta entry not found !");
}
void o_get_pi_p(int argc, char** argv) {
    get_one<35>(argc, argv, "usage : %s <piid> [ <delimiter> ]", o_get_pi_1,
                +[](const o_pi* r) -> const char* { return r->piid; }, print_o_pi,
                "o_get_pi_1 entry not found !");
}
void o_get_faxg_p(int argc, char** argv) {
    get_one<10>(argc, argv, "usage : %s <lineid> [ <delimiter> ]", o_get_faxg_1,
                +[](const o_faxg* r) -> const char* { return r->typeid_; }, print_o_faxg,
                "o_get_faxg : entry not found !");
}
void o_get_faxl_p(int argc, char** argv) {
    get_one<10>(argc, argv, "usage : %s <lineid> [ <delimiter> ]", o_get_faxl_1,
                +[](const o_faxl* r) -> const char* { return r->lineid; }, out_faxl,
                "o_get_faxl : entry not found !");
}
void o_get_group_p(int argc, char** argv) {
    get_one<10>(argc, argv, "usage : %s <groupid> [ <delimiter> ]", o_get_group_1,
                +[](const o_group* r) -> const char* { return r->groupid; }, print_o_group,
                "o_get_group_1 : entry not found !");
}
void o_get_pr_p(int argc, char** argv) {
    get_one<10>(argc, argv, "usage : %s <printid> [ <delimiter> ]", o_get_printer_1,
                +[](const o_printer* r) -> const char* { return r->printid; }, out_printer,
                "o_get_printer_1 entry not found !");
}
void o_get_route_p(int argc, char** argv) {
    get_one<10>(argc, argv, "usage : %s <routeid> [ <delimiter> ]", o_get_route_1,
                +[](const o_route* r) -> const char* { return r->routeid; }, out_route,
                "o_get_route entry not found !");
}
// The key typed is a barcode of up to 20 characters, but the answer is a user record, so userid
// and not the barcode decides whether a user was found.
void o_search_bar_p(int argc, char** argv) {
    get_one<20>(argc, argv, "usage : %s <barcode> [ <delimiter> ]", o_search_bar_1,
                +[](const o_user* r) -> const char* { return r->userid; }, out_user,
                "o_search_bar entry not found !");
}

// A user is named by host and user id together, so get_one with its single text key does not fit.
// The steps are the same, with the delimiter one argument further on.
void o_get_user_p(int argc, char** argv) {
    if (argc < 3 || argc > 4 || is_help(argc, argv))
        usage(argv[0], {"usage : %s <alphaid> <userid> [ <delimiter> ]", "output to stdout"});
    o_get_user_i rq{};
    put(rq.alphaid, argv[1]);
    put(rq.userid, argv[2]);
    CLIENT* c = omega();
    o_user* r = o_ok(c, o_get_user_1(&rq, c));
    if (!r->userid[0]) fail(25, "o_get_user_1 entry not found !");
    out_user(r, one_delim(argc, argv, 3));
}

// A configuration name as typed: one longer than the record's 10
// characters would name another entry once cut, so it is refused.
static void config_name(char (&k)[11], const char* arg) {
    // Exactly 10 characters still pass. With 11, as in "abcdefghijk", the cut key would be
    // "abcdefghij" and name a different entry, so the command ends with status 35 before it
    // connects.
    if (strlen(arg) > 10) fail(35, "configuration name longer than 10 characters: %s", arg);
    put(k, arg);
}

void o_get_config_p(int argc, char** argv) {
    if (argc != 2 || is_help(argc, argv))
        usage(argv[0], {"usage : %s <name>", "output of contents to stdout"});
    str10 k{};
    config_name(k, argv[1]);
    CLIENT* c = omega();
    char* value = o_ok(c, o_get_config_1(k, c));
    // The answer is the bare value with no key beside it, so an empty string is the sign for a
    // missing entry and ends with status 25.
    if (!value[0]) fail(25, "o_get_config_1 : entry not found !");
    printf("%s\n", value);
}

// ---- lists ----

namespace {

// "[ <delimiter> ]" lists without a request.
template <class O, class Print>
void list_all(int argc, char** argv, bool delimiter, O* (*proc)(void*, CLIENT*), Print print,
              const char* fixed) {
    if (argc > 2 || is_help(argc, argv))
        usage(argv[0], {delimiter ? "usage : %s [ <delimiter> ]" : "usage : %s",
                        "output to stdout"});
    // The flag selects the usage text and the source of the delimiter together. When true, the
    // typed one goes through list_delim, which turns backslash and n into a newline and defaults
    // to a blank; when false, fixed is used and argv is not consulted.
    const char* d = delimiter ? list_delim(argc, argv, 1) : fixed;
    CLIENT* c = omega();
    // These procedures take no request, hence the null pointer; the client is the one argument
    // that matters.
    print_chain(o_ok(c, proc(nullptr, c)), print, d);
}

} // namespace

// O is deduced from the procedure, and with it the type of the records in the chain, so pairing a
// procedure with the printer of another record type does not compile.
void o_get_al_ll_p(int argc, char** argv) {
    list_all(argc, argv, false, o_get_alpha_ll_1, out_alpha, " ");
}
void o_get_th_ll_p(int argc, char** argv) {
    list_all(argc, argv, false, o_get_theta_ll_1, out_theta, "");
}
void o_get_pi_ll_p(int argc, char** argv) {
    list_all(argc, argv, true, o_get_pi_ll_1, print_o_pi, " ");
}
void o_get_faxg_ll_p(int argc, char** argv) {
    list_all(argc, argv, false, o_get_faxg_ll_1, print_o_faxg, " ");
}
void o_get_gr_ll_p(int argc, char** argv) {
    list_all(argc, argv, false, o_get_group_ll_1, print_o_group, " ");
}
void o_get_pr_ll_p(int argc, char** argv) {
    list_all(argc, argv, true, o_get_printer_ll_1, out_printer, " ");
}
void o_get_ro_ll_p(int argc, char** argv) {
    if (argc > 2 || is_help(argc, argv)) usage(argv[0], {"usage : %s [ delimiter ]", "output to stdout"});
    CLIENT* c = omega();
    // Not built on list_all, because the delimiter goes out as typed: backslash and n stay two
    // characters here, while list_all would make them a newline.
    print_chain(o_ok(c, o_get_route_ll_1(nullptr, c)), out_route, argc > 1 ? argv[1] : " ");
}
void o_get_u_ll_p(int argc, char** argv) {
    list_all(argc, argv, true, o_get_user_ll_1, out_user, " ");
}

// The group id is the request of this list, so list_all, which sends none, does not fit.
void o_get_grl_ll_p(int argc, char** argv) {
    if (argc != 2 || is_help(argc, argv)) usage(argv[0], {"usage : %s <groupid>", "output to stdout"});
    str10 k{};
    put(k, argv[1]);
    CLIENT* c = omega();
    print_chain(o_ok(c, o_get_groupl_ll_1(k, c)), out_groupl, " ");
}
// Takes the same group id as o_get_grl_ll_p but calls another procedure with another record type,
// so the records need print_o_group_member and not out_groupl.
void o_get_grm_ll_p(int argc, char** argv) {
    if (argc != 2 || is_help(argc, argv)) usage(argv[0], {"usage : %s <groupid>", "output to stdout"});
    str10 k{};
    put(k, argv[1]);
    CLIENT* c = omega();
    print_chain(o_ok(c, o_get_group_member_ll_1(k, c)), print_o_group_member, " ");
}

void o_get_pr_llb_p(int argc, char** argv) {
    if (argc < 3 || argc > 4 || is_help(argc, argv))
        usage(argv[0], {"usage : %s <startpos> <count> [ <delimiter> ]", "output to stdout"});
    o_get_printer_llb_i rq{};
    put(rq.startpos, argv[1]);
    long n;
    // Text that is not a number ends with status 35 before the connection is made. The sign is
    // kept when n is narrowed to the int of the request.
    if (!to_ld(argv[2], &n)) fail(35, "illegal syntax");
    rq.count = static_cast<int>(n);
    CLIENT* c = omega();
    print_chain(o_ok(c, o_get_printer_llb_1(&rq, c)), out_printer, argc > 3 ? argv[3] : " ");
}

// The start position is the full key of a user, host and user id, so three arguments are required.
// The delimiter passes through list_delim, so backslash and n can be typed for a newline, which
// o_get_pr_llb_p does not offer.
void o_get_u_llb_p(int argc, char** argv) {
    if (argc < 4 || argc > 5 || is_help(argc, argv))
        usage(argv[0], {"usage : %s <alphaid> <userid> <count> [ <delimiter> ]",
                        "output to stdout"});
    o_get_user_llb_i rq{};
    put(rq.startalpha, argv[1]);
    put(rq.startuser, argv[2]);
    long n;
    if (!to_ld(argv[3], &n)) fail(35, "illegal syntax");
    rq.count = static_cast<int>(n);
    CLIENT* c = omega();
    print_chain(o_ok(c, o_get_user_llb_1(&rq, c)), out_user, list_delim(argc, argv, 4));
}

void o_get_fxl_ll_p(int argc, char** argv) {
    unsigned long hw = 0;
    // The conversion is reached only when argv[1] exists, since the count is tested first, and it
    // fills hw for the request. The text is read as hex: "1f" asks with 31.
    if (argc < 2 || argc > 3 || is_help(argc, argv) || !to_lx(argv[1], &hw))
        usage(argv[0], {"usage : %s <hwfeat> [ <delimiter> ]",
                        "             <hwfeat> as hex-number",
                        "             <delimiter> arbitrary string as delimiter (default \\n)",
                        "output to stdout"});
    // Although this is a list, it takes the default of the single-record commands, a newline,
    // where list_delim would give a blank.
    const char* d = one_delim(argc, argv, 2);
    int rq = static_cast<int>(hw);
    CLIENT* c = omega();
    o_get_faxl_ll_o* o = o_ok(c, o_get_faxl_ll_1(&rq, c));
    for (auto* n = o->list; n; n = n->next) {
        out_faxl(&n->rec, d);
        // With a newline as delimiter the end of a record would look like the end of a field, so a
        // row of dashes closes each one. The text is compared and not the pointer, so a newline
        // given as an argument gets the dashes too.
        if (strcmp(d, "\n") == 0) printf("-----------------------------------------------------\n");
    }
}

// ---- storing ----

void o_put_alpha_p(int argc, char** argv) {
    put_stdin<o_alpha>(argc, argv, {"    line 1 : alphaid", "    line 2 : net", "    line 3 : comment"},
                       read_alpha, o_put_alpha_1, "syntax error in input!",
                       "o_put_alpha_1 returned not ok", 4);
}
void o_put_pi_p(int argc, char** argv) {
    put_stdin<o_pi>(argc, argv, {"    line 1 : piid", "    line 2 : net"}, read_pi, o_put_pi_1,
                    "Syntax error in input!", "o_put_pi returned not ok", 5);
}
// These six lines describe what read_faxg parses, and (dez) and (hex) name the base of each
// number; change the two together.
void o_put_faxg_p(int argc, char** argv) {
    put_stdin<o_faxg>(argc, argv,
                      {"    line  1 : typid", "    line  2 : comment", "    line  3 : linesmin    (dez)",
                       "    line  4 : linesmax    (dez)", "    line  5 : hwfeat      (hex)",
                       "    line  6 : postfeat    (hex)"},
                      read_faxg, o_put_faxg_1, "illegal input syntax !",
                      "o_put_faxg_1 returned not ok", 4);
}
// These texts are the description of the input that the user gets to see, so they must stay in the
// order in which frd_o_faxl takes the lines.
void o_put_faxl_p(int argc, char** argv) {
    put_stdin<o_faxl>(argc, argv,
                      {"    line  1 : lineid", "    line  2 : thetaid", "    line  3 : alphaid",
                       "    line  4 : typid", "    line  5 : linenr", "    line  6 : boxid",
                       "    line  7 : localtsi", "    line  8 : postconf (Hex)",
                       "    line  9 : dialout", "    line 10 : hwallow (Hex)",
                       "    line 11 : res (Hex)", "    line 12 : comment", "    line 13 : reserveh",
                       "    line 14 : reserveu", "    line 15 : timeout", "    line 16 : device",
                       "    line 17 : pagewait", "    line 18 : headline"},
                      read_faxl, o_put_faxl_1, "illegal input syntax !",
                      "o_put_faxl_1 returned not ok", 4);
}
void o_put_groupl_p(int argc, char** argv) {
    put_stdin<o_groupl>(argc, argv, {"    line 1 : groupid", "    line 2 : alphaid", "    line 3 : userid"},
                        read_groupl, o_put_groupl_1, "illegal input syntax !",
                        "o_put_groupl_1 returned not ok", 5);
}
void o_put_pr_p(int argc, char** argv) {
    put_stdin<o_printer>(argc, argv,
                         {"    line 1 : printid", "    line 2 : comment", "    line 3 : typ",
                          "    line 4 : piid", "    line 5 : lpfilter", "    line 6 : paper",
                          "    line 7 : pgsplit"},
                         read_printer, o_put_printer_1, "illegal input syntax !",
                         "o_put_printer_1 returned not ok", 4);
}
// The lines follow read_route field by field; all seven are text, so two swapped lines would not
// be caught as a syntax error.
void o_put_route_p(int argc, char** argv) {
    put_stdin<o_route>(argc, argv,
                       {"    line 1 : routeid", "    line 2 : comment", "    line 3 : lineid",
                        "    line 4 : absender", "    line 5 : alphaid", "    line 6 : userid",
                        "    line 7 : groupid"},
                       read_route, o_put_route_1, "illegal input syntax !",
                       "o_put_route_1 returned not ok", 4);
}
void o_put_user_p(int argc, char** argv) {
    put_stdin<o_user>(argc, argv,
                      {"    line 1 : alphaid", "    line 2 : userid", "    line 3 : name",
                       "    line 4 : vertreth", "    line 5 : vertretu", "    line 6 : copy (y/n)",
                       "    line 7 : barcode", "    line 8 : prio"},
                      read_user, o_put_user_1, "illegal input syntax !",
                      "o_put_user_1 returned not ok", 4);
}

// The one field comes from the argument list and not from standard input, so put_stdin is not
// used; whatever else the record holds goes out as zero.
void o_put_theta_p(int argc, char** argv) {
    if (argc != 2 || is_help(argc, argv)) usage(argv[0], {"usage : %s <thetaid>"});
    o_theta r{};
    put(r.thetaid, argv[1]);
    CLIENT* c = omega();
    if (!*o_ok(c, o_put_theta_1(&r, c))) fail(4, "o_put_theta_1 returned not ok");
}
void o_put_group_p(int argc, char** argv) {
    // Arguments after the comment are ignored, so a comment of several words must be quoted: from
    // g1 sales team, just "sales" would be stored.
    if (argc < 3) usage(argv[0], {"usage : %s <groupid> <comment>"});
    o_group r{};
    put(r.groupid, argv[1]);
    put(r.comment, argv[2]);
    CLIENT* c = omega();
    if (!*o_ok(c, o_put_group_1(&r, c))) fail(4, "o_put_group_1 returned not ok");
}
void o_put_config_p(int argc, char** argv) {
    if (argc != 3) usage(argv[0], {"usage : %s <name> <value>"});
    o_config r{};
    // The name is a key and is refused when it is too long, while the value goes through put() and
    // is limited to its field.
    config_name(r.name, argv[1]);
    put(r.value, argv[2]);
    // No argument sets protect; entries stored by this command carry 0.
    r.protect = 0;
    CLIENT* c = omega();
    if (!*o_ok(c, o_put_config_1(&r, c))) fail(4, "o_put_config_1 returned not ok");
}

// ---- deleting ----

void o_del_user_p(int argc, char** argv) {
    // The key has two parts, so del_one does not fit. At least two arguments are needed, and
    // further ones are ignored.
    if (argc < 3) usage(argv[0], {"usage : %s <alphaid> <userid>"});
    o_del_user_i rq{};
    put(rq.alphaid, argv[1]);
    put(rq.userid, argv[2]);
    CLIENT* c = omega();
    if (!*o_ok(c, o_del_user_1(&rq, c))) fail(25, "o_del_user_1 : entry not found !");
}
void o_del_alpha_p(int argc, char** argv) {
    del_one<35>(argc, argv, "usage : %s <alphaid> ", o_del_alpha_1, "o_del_alpha : entry not found !");
}
void o_del_theta_p(int argc, char** argv) {
    del_one<35>(argc, argv, "usage : %s <thetaid> ", o_del_theta_1,
                "o_del_theta_1 : entry not found !");
}
void o_del_faxg_p(int argc, char** argv) {
    del_one<10>(argc, argv, "usage : %s <lineid>", o_del_faxg_1, "o_del_faxg : entry not found !");
}
void o_del_faxl_p(int argc, char** argv) {
    del_one<10>(argc, argv, "usage : %s <lineid>", o_del_faxl_1, "o_del_faxl : entry not found !");
}
void o_del_group_p(int argc, char** argv) {
    del_one<10>(argc, argv, "usage : %s <groupid>  ", o_del_group_1,
                "o_del_group_1 : entry not found !");
}
void o_del_pr_p(int argc, char** argv) {
    del_one<10>(argc, argv, "usage : %s <printerid> ", o_del_printer_1,
                "o_del_printer_1 : entry not found !");
}
void o_del_route_p(int argc, char** argv) {
    del_one<10>(argc, argv, "usage : %s <routeid>", o_del_route_1, "o_del_route : entry not found !");
}
void o_del_config_p(int argc, char** argv) {
    // This is a length test alone: k is thrown away and del_one copies the argument again. It must
    // come first, because del_one would cut an 11-character name to 10 and delete the entry of
    // that shorter name. Wrong counts and requests for help pass through to the usage in del_one.
    if (argc == 2 && !is_help(argc, argv)) {
        char k[11];
        config_name(k, argv[1]);
    }
    del_one<10>(argc, argv, "usage : %s <name> ", o_del_config_1, "o_del_config : entry not found !");
}
// A delete that runs through put_stdin, because its procedure takes a whole record and answers yes
// or no just as a store does. The three lines are the full key of the membership, and a false
// answer becomes status 25.
void o_del_groupl_p(int argc, char** argv) {
    put_stdin<o_groupl>(argc, argv, {"    line 1 : groupid", "    line 2 : alphaid", "    line 3 : userid"},
                        read_groupl, o_del_groupl_1, "illegal input syntax !",
                        "o_del_groupl_1 : entry not found", 25);
}

// ---- single-purpose procedures ----

void o_apply_ro_p(int argc, char** argv) {
    if (argc != 3 || is_help(argc, argv)) usage(argv[0], {"usage : %s <lineid> <tsi>", "output to stdout"});
    o_apply_route_i rq{};
    put(rq.lineid, argv[1]);
    put(rq.tsi, argv[2]);
    CLIENT* c = omega();
    o_apply_route_o* r = o_ok(c, o_apply_route_1(&rq, c));
    // Three lines are printed whatever the answer holds, so the position tells the field: with
    // just a group set, two empty lines come before it. An answer with all fields empty is not
    // reported as an error.
    printf("%s\n%s\n%s\n", r->alphaid, r->userid, r->groupid);
}

void o_make_v_p(int argc, char** argv) {
    if (argc != 4 || is_help(argc, argv))
        usage(argv[0], {"usage : %s <alphaid> <userid> <groupid>", "output to stdout"});
    o_make_verteiler_i rq{};
    put(rq.alphaid, argv[1]);
    put(rq.userid, argv[2]);
    put(rq.groupid, argv[3]);
    CLIENT* c = omega();
    o_make_verteiler_o* r = o_ok(c, o_make_verteiler_1(&rq, c));
    // ok is tested before the list is walked, so a refusal prints no host heading and ends with
    // status 4.
    if (!r->ok) fail(4, "o_make_verteiler_1 returned not ok");
    // The answer is a chain of hosts, and each host has its own chain of users. A host without
    // users prints just its heading.
    for (auto* a = r->list; a; a = a->next) {
        printf("%s :\n", a->alphaid);
        for (auto* u = a->users; u; u = u->next)
            printf("        %s\n", u->id);
    }
}

void o_check_v_c_p(int argc, char** argv) {
    if (argc != 5 || is_help(argc, argv)) usage(argv[0], {"usage : %s x_host x_user v_host v_user"});
    o_check_v_cycle_i rq{};
    put(rq.x_host, argv[1]);
    put(rq.x_user, argv[2]);
    put(rq.v_host, argv[3]);
    put(rq.v_user, argv[4]);
    CLIENT* c = omega();
    // A false answer goes to the error stream with status 4, so "ok" on standard output is printed
    // for a true answer alone.
    if (!*o_ok(c, o_check_v_cycle_1(&rq, c))) fail(4, "o_check_v_cycle_1 returned not ok");
    printf("ok\n");
}

void o_check_groupl_p(int argc, char** argv) {
    if (argc != 4 || is_help(argc, argv))
        usage(argv[0], {"usage : %s <groupid> <alphaid> <userid>", "output to stdout"});
    o_groupl rq{};
    put(rq.groupid, argv[1]);
    put(rq.alphaid, argv[2]);
    put(rq.userid, argv[3]);
    CLIENT* c = omega();
    // Both answers are results and not errors, and the command returns normally either way, so a
    // caller has to read the text. The word "not " brings its own blank, which gives "is member"
    // or "is not member".
    bool member = *o_ok(c, o_check_groupl_1(&rq, c));
    printf("'%s@%s' is %smember of group '%s'\n", rq.userid, rq.alphaid, member ? "" : "not ",
           rq.groupid);
}

void o_cha_admpw_p(int argc, char** argv) {
    // is_help is not asked here: two arguments are taken as the old and the new password whatever
    // they contain.
    if (argc != 3) usage(argv[0], {"usage : %s oldpw newpw"});
    o_cha_admpw_i rq{};
    // Both passwords must be in the request before hide() runs; in the other order the x
    // characters would be sent.
    put(rq.oldpw, argv[1]);
    put(rq.newpw, argv[2]);
    hide(argv[1]);
    hide(argv[2]);
    CLIENT* c = omega();
    int code = *o_ok(c, o_cha_admpw_1(&rq, c));
    // Has to stand before admpw_result, which ends the process. The answer is already copied into
    // code and does not depend on the request any more.
    memset(&rq, 0, sizeof rq);
    admpw_result(code);
}

void o_check_admpw_p(int argc, char** argv) {
    if (argc != 2 || is_help(argc, argv)) usage(argv[0], {"usage : %s pw"});
    str20 pw{};
    put(pw, argv[1]);
    // As in o_cha_admpw_p, the copy comes first, because hide() destroys the text of the argument.
    hide(argv[1]);
    CLIENT* c = omega();
    int code = *o_ok(c, o_check_admpw_1(pw, c));
    memset(pw, 0, sizeof pw);
    admpw_result(code);
}

void o_exit_p(int argc, char** argv) {
    if (argc != 1) usage(argv[0], {"usage : %s"});
    CLIENT* c = omega();
    // The result is not used; o_ok is there for its failure check, so reaching the message below
    // means that the call went through.
    o_ok(c, o_exit_1(nullptr, c));
    printf("o_exit_1 called\n");
}

void o_get_compat_p(int argc, char** argv) {
    if (argc != 1)
        usage(argv[0], {"usage : %s", "stdout: low high        (RPC Compatibility Level)"});
    CLIENT* c = omega();
    compat_o* r = o_ok(c, o_get_compat_1(nullptr, c));
    // The values go through unsigned first, as in admpw_result, so a set top bit is not spread
    // over the wider long.
    printf("%lu %lu\n", static_cast<unsigned long>(static_cast<unsigned>(r->low)),
           static_cast<unsigned long>(static_cast<unsigned>(r->high)));
}

void o_get_kzg_p(int argc, char** argv) {
    int interval = 0;
    // interval stays 0 when no argument is given, which selects the single pass below. An argument
    // that sscanf cannot convert gets the usage text.
    if (argc > 2 || is_help(argc, argv) || (argc == 2 && sscanf(argv[1], "%d", &interval) != 1))
        usage(argv[0], {"usage: %s [ <interval> ]"});
    CLIENT* c = omega();
    int start = 0;
    // With an interval of 0 or less, one pass prints the lines and the range, then returns. With a
    // positive one the loop has no end of its own: it runs until a call fails and o_ok exits, or
    // until the process is stopped, and it does not print the range.
    for (;;) {
        o_get_kzg_o* r = o_ok(c, o_get_kzg_1(&start, c));
        for (auto* l = r->lines; l; l = l->next)
            printf("%s\n", l->text);
        if (interval <= 0) {
            printf("first = %ld, next = %ld\n", static_cast<long>(r->first), static_cast<long>(r->end));
            return;
        }
        // The end of this answer becomes the start of the next request, so each pass continues
        // where the last one stopped: after an answer with end 120 the next one asks from 120.
        start = r->end;
        // Output to a pipe or file is fully buffered, so without the flush new lines could sit in
        // the buffer through many intervals before a reader sees them.
        fflush(stdout);
        sleep(static_cast<unsigned>(interval));
    }
}

void o_write_log_p(int argc, char** argv) {
    if (argc != 2 || is_help(argc, argv))
        usage(argv[0], {"usage : %s y/n", "        activate and deactivate server log file"});
    // Just the first character decides. The value needs a variable of its own because the
    // procedure takes its address.
    bool_t on = char2jn(argv[1][0]) ? 1 : 0;
    CLIENT* c = omega();
    // The answer is not looked at; o_ok ends the process if the call itself failed.
    o_ok(c, o_write_log_1(&on, c));
}

void o_hostcheck_p(int argc, char** argv) {
    // Calls with two arguments do not reach omega. The option -d is answered with a hint to the
    // hostcheck command and status 3, and other pairs are a syntax error with status 35.
    if (argc == 3) {
        if (strcmp(argv[1], "-d") == 0)
            fail(3, "local query: call 'hostcheck' instead of 'o_hostcheck -d'");
        fail(35, "%s : error in calling syntax", argv[0]);
    }
    if (argc != 2 || is_help(argc, argv))
        usage(argv[0], {"usage : %s <hostid>", "local query: call 'hostcheck' instead "});
    str35 h{};
    put(h, argv[1]);
    CLIENT* c = omega();
    // The message shows h, the name as it was sent, and not argv[1]. Status 5 keeps this answer
    // apart from a failed call, which o_ok ends with 22 or 76.
    if (!*o_ok(c, o_hostcheck_1(h, c))) {
        fprintf(stderr, "o_hostcheck : %s  is  illegal !\n", h);
        exit(5);
    }
}

void o_get_cf_ll_p(int argc, char** argv) {
    // Needed in two places, the common count test and the stricter one for version 1. usage() puts
    // the program name into both lines that hold a %s.
    auto show = [&] {
        usage(argv[0], {"usage : %s 0 <basename> <pos> <anz> <skipempty>", "  with <basename>   str10",
                        "       <pos>,<anz>  short", "       <skipempty>  y/n",
                        "    or  %s 1 <startpos> <anz> <protect>", "  with <startpos>   str10",
                        "       <anz>        short", "       <protect>    y/n"});
    };
    // Both 5 and 6 pass here because version 0 may leave out skipempty. Version 1 needs exactly 5
    // and tests that again in its own branch.
    if (argc < 5 || argc > 6 || is_help(argc, argv)) show();
    int version;
    if (sscanf(argv[1], "%d", &version) != 1) fail(35, "illegal syntax (parameter version)");
    // Text that is no number has ended above with 35; a number other than 0 or 1, such as 2, ends
    // here with 23.
    if (version != 0 && version != 1) fail(23, "illegal version (allowed: 0,1)");
    o_get_config_ll_i rq{};
    // vers is the selector of the union and tells the encoder which member to send, so it must
    // agree with the branch below that fills v0 or v1.
    rq.vers = version;
    if (version == 0) {
        auto& v = rq.o_get_config_ll_i_u.v0;
        put(v.basename, argv[2]);
        // The format is %hd because pos and anz are shorts; %d would make sscanf write beyond the
        // field.
        if (sscanf(argv[3], "%hd", &v.pos) != 1) fail(35, "illegal syntax (parameter pos)");
        if (sscanf(argv[4], "%hd", &v.anz) != 1) fail(35, "illegal syntax (parameter anz)");
        // The count guards the access to argv[5]; when the argument is left out, skipempty is
        // false.
        v.skipempty = argc > 5 && char2jn(argv[5][0]);
    } else {
        if (argc != 5) show();
        auto& v = rq.o_get_config_ll_i_u.v1;
        put(v.startpos, argv[2]);
        if (sscanf(argv[3], "%hd", &v.anz) != 1) fail(35, "illegal syntax (parameter anz)");
        v.protect = char2jn(argv[4][0]);
    }
    CLIENT* c = omega();
    o_get_config_ll_o* r = o_ok(c, o_get_config_ll_1(&rq, c));
    // A nonzero retcode is printed and becomes the exit status, and neither count nor list is read
    // in that case.
    if (r->retcode != 0) {
        fprintf(stderr, "o_get_cf_ll_p : error code %d\n", r->retcode);
        exit(r->retcode);
    }
    printf("entries: %hd\n", r->count);
    // Names are limited to 10 characters, the same limit config_name enforces, so the padding to
    // 10 puts the values in one column.
    for (auto* n = r->list; n; n = n->next)
        printf("%-10s %s\n", n->rec.name, n->rec.value);
}
