// The consistency checks: one table read as a whole, each entry's
// references looked up one read call each, findings and corrections
// reported on the standard error stream with the entry after them.
#include "dbcheck.h"

#include <cstdlib>
#include <cstring>

#include "clients/faxl_text.h"
#include "clients/omega_text.h"
#include "o_ctl.h"

namespace octl {

// Checks the tables of omega for references to entries that do not exist, and repairs them when -c
// is given. Each check first settles its arguments through correcting, connects with omega(),
// fetches the whole list and walks it, reporting through say and printing the entry concerned.
// Repairs change the fetched record and store it, or delete the entry by its key. end then turns
// any finding into exit status 3. The wording comes in as a DbcheckTexts, so the same checks can
// speak with two sets of messages.
const DbcheckTexts octl_texts = {
    .database = "database",
    .theta_unknown = "thetahost unknown :",
    .alpha_unknown = "alphahost unknown :",
    .faxg_unknown = "faxg unknown :",
    .faxl_deleted = "FAXL entry has been deleted :",
    .faxl_not_deleted = "error deleting FAXL entry :",
    .reservation_missing = "User (reservation) (%s,%s) does not exist :",
    .reservation_not_deleted = "could not delete static reservation",
    .group_unknown = "GROUP unknown :",
    .user_unknown = "USER unknown :",
    .groupl_deleted = "GROUPL entry has been deleted :",
    .groupl_not_deleted = "error deleting GROUPL entry :",
    .pi_unknown = "pihost unknown :",
    .device_unknown = "fax device unknown !",
    .pi_not_theta = "PI Host <> THETA Host !",
    .device_cannot_print = "fax device has no permission for printing !",
    .line_unknown = "LINEID unknown :",
    .route_user_unknown = "USER unknown  (%s,%s):",
    .route_group_unknown = "GROUP unknown (%s):",
    .no_recipient = "no recipient:",
    .route_not_deleted = "error deleting ROUTE entry :",
    .route_not_corrected = "error correcting ROUTE entry :",
    .user_deleted = "USER entry has been deleted :",
    .alias_not_deleted = "could not delete alias entry",
};

// The second set of messages for the same checks. Some texts are used as printf formats, so their
// placeholders must agree with the first set: reservation_missing and route_user_unknown take two
// strings, route_group_unknown takes one.
const DbcheckTexts octl_spec_texts = {
    .database = "data base",
    .theta_unknown = "unknown thetahost :",
    .alpha_unknown = "unknown alphahost :",
    .faxg_unknown = "unknown faxg :",
    .faxl_deleted = "faxl entry has been deleted :",
    .faxl_not_deleted = "error deleting faxl entry :",
    .reservation_missing = "user (reservation) (%s,%s) does not exist :",
    .reservation_not_deleted = "cannot delete static reservation",
    .group_unknown = "unknown group :",
    .user_unknown = "unknown user :",
    .groupl_deleted = "groupl entry has been deleted :",
    .groupl_not_deleted = "error deleting groupl entry :",
    .pi_unknown = "unknown pihost :",
    .device_unknown = "unknown fax device !",
    .pi_not_theta = "pihost <> thetahost !",
    .device_cannot_print = "fax device does not have permission to print !",
    .line_unknown = "unknown fax line :",
    .route_user_unknown = "unknown user (%s,%s):",
    .route_group_unknown = "unknown group (%s):",
    .no_recipient = "no recipient :",
    .route_not_deleted = "error deleting route entry :",
    .route_not_corrected = "error correction route entry :",
    .user_deleted = "user has been deleted :",
    .alias_not_deleted = "cannot delete alias entry",
};

namespace {

// The argument: none or "-c" (true); "-?" or more than one: the usage, 35;
// anything else: 24.
bool correcting(int argc, char** argv, const DbcheckTexts& t, const char* table, bool output) {
    if (argc > 2 || is_help(argc, argv)) {
        char line[80];
        snprintf(line, sizeof line, "       -c : correct %s %s", table, t.database);
        fprintf(stderr, "usage : %s [ -c ]\n", argv[0]);
        // The usage call ends the process, so the shorter form below is reached only for checks
        // that pass output as false.
        if (output) usage(argv[0], {line, "output to stdout"});
        usage(argv[0], {line});
    }
    // Without an argument the check only reports; nothing is written to omega.
    if (argc == 1) return false;
    if (strcmp(argv[1], "-c") != 0) fail(24, "illegal parameter : %s", argv[1]);
    return true;
}

// The message goes through %s, so a percent sign in it is printed as it stands.
void say(const char* message) {
    fprintf(stderr, "%s\n", message);
}
// The format may hold one or two %s. With one, the null b is passed as a surplus argument, which
// fprintf ignores.
void say(const char* format, const char* a, const char* b = nullptr) {
    fprintf(stderr, format, a, b);
    fputc('\n', stderr);
}

// The network names of alpha and pi entries, in byte order.
void known_net(int, char**) {}
// The table serves only as a list of valid names, so its handler has nothing to do. A new name
// needs its place in the byte order and a higher count in nets.
const utCmdEntry net_rows[] = {{"rpc", known_net}, {"rrpc", known_net}};
const utCmdTable nets{net_rows, 2, nullptr, nullptr};

// Alpha and pi entries: the network name.
template <class R, class List>
bool check_net(List* list, bool fix, bool_t* (*store)(R*, CLIENT*), CLIENT* c,
               void (*print)(FILE*, const R*, const char*)) {
    bool found = false;
    for (auto* n = list->list; n; n = n->next) {
        R& r = n->rec;
        // A name found in the table is valid and the entry is passed over without output.
        if (auswahl(&nets, r.net)) continue;
        found = true;
        say("unknown nettype : %s", r.net);
        if (fix) {
            // The name is changed in the fetched record and the whole record is stored, so the
            // other fields go back as they were read. The entry printed below shows rpc even if
            // storing failed.
            put(r.net, "rpc");
            say(*o_ok(c, store(&r, c)) ? "nettype set to : %s" : "nettype cannot be set to : %s",
                "rpc");
        }
        print(stderr, &r, ";");
    }
    return found;
}

// A finding gives status 3 even if -c has corrected it; only a further run can show that the table
// is now in order. Without findings the function returns to the caller.
void end(bool found) {
    if (found) exit(3);
}

// The fields of a line that the checks use, in either record version.
struct LineView {
    // The pointers lead into the record itself, so writing through them changes what is later
    // stored, and the record must outlive the view. hwallow is a copy, and changing it would not
    // reach the record.
    char* lineid;
    char* thetaid;
    char* alphaid;
    char* typid;
    char* reserveh;
    char* reserveu;
    int hwallow;
};
// Both record versions have the same field names, so one generic lambda serves them. Any version
// other than 1 is read as v0.
LineView view(o_faxl_new& l) {
    auto of = [](auto& r) {
        return LineView{r.lineid, r.thetaid, r.alphaid, r.typid, r.scan_reserveh, r.scan_reserveu,
                        r.hwallow};
    };
    return l.vers == 1 ? of(l.o_faxl_new_u.v1) : of(l.o_faxl_new_u.v0);
}

// The line record of omega by its id; an empty line id when there is none.
o_faxl_new read_line(const char* lineid, CLIENT* c) {
    // The request is in version 1 and asks for version 1 in the answer too.
    o_get_faxl_new_i rq{};
    rq.vers = 1;
    put(rq.o_get_faxl_new_i_u.v1.lineid, lineid);
    rq.o_get_faxl_new_i_u.v1.outversion = 1;
    o_get_faxl_new_o* r = o_ok(c, o_get_faxl_new_1(&rq, c));
    o_faxl_new line = r->rec;
    // A failed lookup is marked by clearing the line id in the returned copy. Callers must test
    // that id before they trust the other fields.
    if (r->retcode != 0) view(line).lineid[0] = '\0';
    return line;
}

} // namespace

void dbcheck_al(int argc, char** argv, const DbcheckTexts& t) {
    bool fix = correcting(argc, argv, t, "alpha", false);
    // Arguments come first in each check, so a usage error is reported without a connection to
    // omega.
    CLIENT* c = omega();
    o_get_alpha_ll_o* list = o_ok(c, o_get_alpha_ll_1(nullptr, c));
    end(check_net<o_alpha>(list, fix, o_put_alpha_1, c, fprint_o_alpha));
}

void dbcheck_pi(int argc, char** argv, const DbcheckTexts& t) {
    bool fix = correcting(argc, argv, t, "pi", false);
    CLIENT* c = omega();
    o_get_pi_ll_o* list = o_ok(c, o_get_pi_ll_1(nullptr, c));
    end(check_net<o_pi>(list, fix, o_put_pi_1, c, fprint_o_pi));
}

// Lines are read, stored and deleted in the versioned record form: omega
// no longer serves the older line record.
void dbcheck_faxl(int argc, char** argv, const DbcheckTexts& t) {
    bool fix = correcting(argc, argv, t, "faxl", true);
    CLIENT* c = omega();
    o_get_faxl_new_ll_i rq{};
    rq.vers = 1;
    rq.o_get_faxl_new_ll_i_u.v1.hwfeat = 0;
    rq.o_get_faxl_new_ll_i_u.v1.outversion = 1;
    o_get_faxl_new_ll_o* list = o_ok(c, o_get_faxl_new_ll_1(&rq, c));
    bool found = false;
    for (auto* n = list->list; n; n = n->next) {
        LineView l = view(n->rec);
        // The references are tried in the order theta, alpha, faxg and the first missing one
        // decides the message; the later lookups are then skipped. Any of them makes the line
        // useless, so it is deleted as a whole.
        const char* gone = !exist_theta(l.thetaid, c)  ? t.theta_unknown
                           : !exist_alpha(l.alphaid, c) ? t.alpha_unknown
                           : !exist_faxg(l.typid, c)    ? t.faxg_unknown
                                                        : nullptr;
        if (gone) {
            say(gone);
            if (fix) {
                o_del_faxl_new_i del{};
                // The delete request is in version 0, which carries the line id used as the key,
                // although the list was read in version 1.
                del.vers = 0;
                put(del.o_del_faxl_new_i_u.v0.lineid, l.lineid);
                // Deleting and storing lines report success as 0, the opposite of the other tables
                // here, whose calls return true.
                say(*o_ok(c, o_del_faxl_new_1(&del, c)) == 0 ? t.faxl_deleted : t.faxl_not_deleted);
            }
        } else if (l.reserveu[0] && !exist_user(l.reserveh, l.reserveu, c)) {
            say(t.reservation_missing, l.reserveh, l.reserveu);
            if (fix) {
                // Clearing through the view empties the fields in n->rec, which is what gets
                // stored. The message above must come first, since it still needs the old names.
                l.reserveh[0] = l.reserveu[0] = '\0';
                say(*o_ok(c, o_put_faxl_new_1(&n->rec, c)) == 0 ? "static reservation has been deleted"
                                                                 : t.reservation_not_deleted);
            }
        } else {
            continue;
        }
        found = true;
        fprint_o_faxl_new(stderr, &n->rec, ";");
    }
    end(found);
}

void dbcheck_grl(int argc, char** argv, const DbcheckTexts& t) {
    bool fix = correcting(argc, argv, t, "groupl", true);
    CLIENT* c = omega();
    char all[11] = "";
    o_get_groupl_ll_o* list = o_ok(c, o_get_groupl_ll_1(all, c));
    bool found = false;
    for (auto* n = list->list; n; n = n->next) {
        o_groupl& m = n->rec;
        // A membership needs both its group and its user. If the group is missing the user is not
        // looked up, and one missing side is enough to delete the entry.
        const char* gone = !exist_group(m.groupid, c)              ? t.group_unknown
                           : !exist_user(m.alphaid, m.userid, c) ? t.user_unknown
                                                                 : nullptr;
        if (!gone) continue;
        found = true;
        say(gone);
        if (fix) say(*o_ok(c, o_del_groupl_1(&m, c)) ? t.groupl_deleted : t.groupl_not_deleted);
        fprint_o_groupl(stderr, &m, ";");
    }
    end(found);
}

void dbcheck_pr(int argc, char** argv, const DbcheckTexts& t) {
    bool fix = correcting(argc, argv, t, "printer", true);
    CLIENT* c = omega();
    o_get_printer_ll_o* list = o_ok(c, o_get_printer_ll_1(nullptr, c));
    bool found = false;
    for (auto* n = list->list; n; n = n->next) {
        o_printer& p = n->rec;
        // Both tests below run, so one printer can bring two messages; the flag makes sure it is
        // deleted and printed only once.
        bool bad = false;
        if (!exist_pi(p.piid, c)) {
            say(t.pi_unknown);
            bad = true;
        }
        if (p.typ == 1) {
            // A fax device: its printid names the line.
            o_faxl_new line = read_line(p.printid, c);
            LineView l = view(line);
            // The order matters: the other fields mean something only once the line was found.
            // Then the line's theta must be the printer's pi, and bit 0x40 must be set in hwallow:
            // 0x41 passes, 0x3f does not.
            const char* why = !l.lineid[0]                   ? t.device_unknown
                              : strcmp(l.thetaid, p.piid) != 0 ? t.pi_not_theta
                              : !(l.hwallow & 0x40)          ? t.device_cannot_print
                                                             : nullptr;
            if (why) {
                say(why);
                bad = true;
            }
        }
        if (!bad) continue;
        found = true;
        if (fix)
            say(*o_ok(c, o_del_printer_1(p.printid, c)) ? "printer entry has been deleted :"
                                                        : "error deleting printer entry :");
        fprint_o_printer(stderr, &p, ";");
    }
    end(found);
}

void dbcheck_ro(int argc, char** argv, const DbcheckTexts& t) {
    bool fix = correcting(argc, argv, t, "route", true);
    CLIENT* c = omega();
    o_get_route_ll_o* list = o_ok(c, o_get_route_ll_1(nullptr, c));
    bool found = false;
    for (auto* n = list->list; n; n = n->next) {
        o_route& r = n->rec;
        // An unknown line condemns the route at once, and its user and group are not looked up.
        // With a known line, user and group are tested independently and each missing one is
        // cleared.
        bool remove = false, correct = false;
        if (r.lineid[0] && !exist_faxl(r.lineid, c)) {
            say(t.line_unknown);
            remove = true;
        } else {
            if (r.userid[0] && !exist_user(r.alphaid, r.userid, c)) {
                say(t.route_user_unknown, r.alphaid, r.userid);
                // The fields are cleared even without -c, in the fetched copy only, because the
                // recipient test below depends on it. The printed entry therefore shows them
                // empty, while the message has named the old values.
                r.alphaid[0] = r.userid[0] = '\0';
                correct = true;
            }
            if (r.groupid[0] && !exist_group(r.groupid, c)) {
                say(t.route_group_unknown, r.groupid);
                r.groupid[0] = '\0';
                correct = true;
            }
        }
        // This catches routes that never had a recipient as well as those that just lost their
        // last one. An unknown user with a valid group leaves a corrected route; with no group the
        // route is removed.
        if (!r.userid[0] && !r.groupid[0]) {
            say(t.no_recipient);
            remove = true;
        }
        if (!remove && !correct) continue;
        found = true;
        // Removal wins over correction, so a route that has both flags set is deleted and not
        // stored first.
        if (fix && remove)
            say(*o_ok(c, o_del_route_1(r.routeid, c)) ? "route entry has been deleted :"
                                                      : t.route_not_deleted);
        else if (fix)
            say(*o_ok(c, o_put_route_1(&r, c)) ? "route entry has been corrected :"
                                               : t.route_not_corrected);
        fprint_o_route(stderr, &r, ";");
    }
    end(found);
}

void dbcheck_user(int argc, char** argv, const DbcheckTexts& t) {
    bool fix = correcting(argc, argv, t, "user", true);
    CLIENT* c = omega();
    o_get_user_ll_o* list = o_ok(c, o_get_user_ll_1(nullptr, c));
    bool found = false;
    for (auto* n = list->list; n; n = n->next) {
        o_user& u = n->rec;
        // A user without its alpha is deleted. Group memberships, reservations and routes that
        // name this user are left alone here; the groupl, faxl and route checks find them
        // afterwards.
        if (!exist_alpha(u.alphaid, c)) {
            say(t.alpha_unknown);
            if (fix) {
                o_del_user_i del{};
                put(del.alphaid, u.alphaid);
                put(del.userid, u.userid);
                say(*o_ok(c, o_del_user_1(&del, c)) ? t.user_deleted : "error deleting USER entry :");
            }
        } else if (u.vertretu[0] &&
                   !(exist_alpha(u.vertreth, c) && exist_user(u.vertreth, u.vertretu, c))) {
            say("alias (%s,%s) does not exist :", u.vertreth, u.vertretu);
            if (fix) {
                // The user record was read before, so a user deleted later in this same run can
                // still leave an alias behind that was checked too early; another run finds it.
                u.vertreth[0] = u.vertretu[0] = '\0';
                say(*o_ok(c, o_put_user_1(&u, c)) ? "alias entry has been deleted" : t.alias_not_deleted);
            }
        } else {
            continue;
        }
        found = true;
        fprint_o_user(stderr, &u, ";");
    }
    end(found);
}

} // namespace octl

// These entry points have the signature of a command table handler and do no more than tie each
// check to the first set of messages.
void o_dbcheck_al_p(int argc, char** argv) {
    octl::dbcheck_al(argc, argv, octl::octl_texts);
}
void o_dbcheck_faxl_p(int argc, char** argv) {
    octl::dbcheck_faxl(argc, argv, octl::octl_texts);
}
void o_dbcheck_grl_p(int argc, char** argv) {
    octl::dbcheck_grl(argc, argv, octl::octl_texts);
}
void o_dbcheck_pi_p(int argc, char** argv) {
    octl::dbcheck_pi(argc, argv, octl::octl_texts);
}
void o_dbcheck_pr_p(int argc, char** argv) {
    octl::dbcheck_pr(argc, argv, octl::octl_texts);
}
void o_dbcheck_ro_p(int argc, char** argv) {
    octl::dbcheck_ro(argc, argv, octl::octl_texts);
}
void o_dbcheck_user_p(int argc, char** argv) {
    octl::dbcheck_user(argc, argv, octl::octl_texts);
}
