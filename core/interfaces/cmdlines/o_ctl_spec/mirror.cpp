// The mirror commands: every entry of one omega table copied from the
// omega of one host (source) to the omega of another (dest), both lists
// walked together in key order; -d removes what only dest has.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/rpcsettings.h"
#include "cmdsel.h"
#include "o_ctl.h"
#include "octl_spec.h"

using octl::put;

namespace {

struct Run {
    const char* command = nullptr; // the command word
    const char* word = nullptr;    // the table's word in the texts
    const char* source = nullptr;
    const char* dest = nullptr;
    CLIENT* from = nullptr;
    CLIENT* to = nullptr;
    bool remove = false, status_only = false, verbose = false, differences = false;
    bool home = false, exchange = false; // -r, -x
};

// omega on the named host; a client that cannot be created ends with 1.
CLIENT* remote_o_clnt(const char* host) {
    CLIENT* c = qx_clnt_create(host, OMEGA_PROG_BASE, 1);
    if (!c) {
        clnt_pcreateerror(host);
        exit(1);
    }
    return c;
}

// What a table contributes to the walk.
template <class R> struct Table {
    int (*compare)(const R&, const R&);
    std::string (*key)(const R&);           // as the listing shows it
    bool (*write)(R&, CLIENT*);              // true: stored
    bool (*remove)(R&, CLIENT*);             // true: removed
    void (*adjust)(R&, const Run&) = nullptr; // before a write
    void (*after)(const R&, const Run&) = nullptr; // after a write
};

// The chain's records, copied: the stubs' answers are overwritten by the
// next call of the same procedure, and source and dest use the same.
template <class O> auto records(O* o) {
    std::vector<std::remove_reference_t<decltype(o->list->rec)>> v;
    for (auto* n = o->list; n; n = n->next)
        v.push_back(n->rec);
    return v;
}

template <class R>
void walk(const Run& run, const Table<R>& t, std::vector<R>& from, std::vector<R>& to,
          const char* word, const char* delete_note) {
    size_t s = 0, d = 0;
    while (s < from.size() || d < to.size()) {
        int cmp = s == from.size() ? 1 : d == to.size() ? -1 : t.compare(from[s], to[d]);
        if (run.differences) {
            if (cmp < 0) printf("%s : new in source\n", t.key(from[s]).c_str());
            else if (cmp > 0) printf("%s : not in source\n", t.key(to[d]).c_str());
            else if (run.verbose) printf("%s : old \n", t.key(from[s]).c_str());
        }
        if (cmp <= 0) {
            if (!run.status_only) {
                R rec = from[s];
                if (t.adjust) t.adjust(rec, run);
                if (!t.write(rec, run.to)) {
                    fflush(stdout);
                    fprintf(stderr, "error in o_put_%s (%s)\n", word, t.key(from[s]).c_str());
                    exit(35);
                }
                if (t.after) t.after(from[s], run);
            }
            s++;
        } else if (run.remove && !run.status_only) {
            if (run.verbose) printf("%s\n", delete_note);
            if (!t.remove(to[d], run.to)) {
                fflush(stdout);
                fprintf(stderr, "error in o_del_%s (%s)\n", word, t.key(to[d]).c_str());
            }
        }
        if (cmp >= 0) d++;
    }
}

void mirror_usage(const Run& run, const char* extra) {
    const char* w = run.word;
    fprintf(stderr, "usage : %s [ <options> ] source dest\n\n", run.command);
    if (strcmp(w, "group") == 0)
        fprintf(stderr, "Mirror all group and groupl entries from omega\nhost source to omega host dest.\n");
    else
        fprintf(stderr, "Mirror all %s entries from omega host source\nto omega host dest.\n", w);
    fprintf(stderr, "\noptions:\n  -d deletes %s entries in dest which are not\n     present in source\n", w);
    if (run.home)
        fprintf(stderr, "  -r keep 'home routing' alpha\n     if routing_alpha = source change to dest\n");
    fprintf(stderr, "  -t list only the status (implies -V)\n  -v verbose operation\n"
                    "  -V like -v but list only differences\n");
    if (extra) fprintf(stderr, "%s\n", extra);
    fprintf(stderr, "\n");
    exit(35);
}

// The options and the two hosts; refused before any connection.  home and
// exchange name the options the table has (-r, -x).
Run options(int argc, char** argv, const char* word, bool home, const char* exchange) {
    Run run;
    run.command = argv[0];
    run.word = word;
    run.home = home;
    std::string letters = std::string("dtvV") + (home ? "r" : "") + (exchange ? "x" : "");
    bool r = false;
    optind = 1;
    for (int c; (c = utGetopt(argc, argv, letters.c_str())) != -1;) {
        switch (c) {
        case 'd': run.remove = true; break;
        case 't': run.status_only = run.differences = true; break;
        case 'v': run.verbose = run.differences = true; break;
        case 'V': run.differences = true; break;
        case 'r': r = true; break;
        case 'x': run.exchange = true; break;
        default: mirror_usage(run, exchange);
        }
    }
    if (argc - optind != 2) mirror_usage(run, exchange);
    run.home = r;
    run.source = argv[optind];
    run.dest = argv[optind + 1];
    if (strcmp(run.source, run.dest) == 0) {
        fprintf(stderr, "%s: source must not be equal to dest!\n", run.command);
        exit(35);
    }
    run.from = remote_o_clnt(run.source);
    run.to = remote_o_clnt(run.dest);
    return run;
}

template <class R, class O>
void mirror(int argc, char** argv, const char* word, bool home, const char* exchange,
            O* (*list)(CLIENT*), const Table<R>& t) {
    Run run = options(argc, argv, word, home, exchange);
    auto from = records(o_ok(run.from, list(run.from)));
    auto to = records(o_ok(run.to, list(run.to)));
    if (run.verbose) {
        printf("source (%s) : %d %s entries\n", run.source, static_cast<int>(from.size()), word);
        printf("destination (%s) : %d %s entries\n", run.dest, static_cast<int>(to.size()), word);
    }
    walk(run, t, from, to, word, "delete entry");
    if (run.verbose) printf("o_mir_%s complete\n", word);
}

// Host names as the 35-character fields hold them.
bool is_host(const char* field, const char* host) {
    return strncmp(field, host, 35) == 0;
}

// -x: a field naming source names dest and the other way round.
void swap_host(char (&field)[36], const Run& run, const char* what) {
    if (is_host(field, run.source)) {
        put(field, run.dest);
        if (run.verbose) printf("exchange %s: source -> dest\n", what);
    } else if (is_host(field, run.dest)) {
        put(field, run.source);
        if (run.verbose) printf("exchange %s: dest -> source\n", what);
    }
}

template <auto Field, class R> int by(const R& a, const R& b) {
    return strcmp(a.*Field, b.*Field);
}
template <auto Field, class R> std::string text_of(const R& r) {
    return r.*Field;
}
template <class R, bool_t* (*Put)(R*, CLIENT*)> bool store(R& r, CLIENT* c) {
    return *o_ok(c, Put(&r, c));
}
template <auto Field, class R, bool_t* (*Del)(char*, CLIENT*)> bool drop(R& r, CLIENT* c) {
    return *o_ok(c, Del(r.*Field, c));
}
template <class O, O* (*List)(void*, CLIENT*)> O* whole(CLIENT* c) {
    return List(nullptr, c);
}

// ---- the line record, in its versioned form ----

o_get_faxl_new_ll_o* lines(CLIENT* c) {
    static o_get_faxl_new_ll_i rq;
    rq.vers = 1;
    rq.o_get_faxl_new_ll_i_u.v1.hwfeat = 0;
    rq.o_get_faxl_new_ll_i_u.v1.outversion = 1;
    return o_get_faxl_new_ll_1(&rq, c);
}
char* lineid(o_faxl_new& l) {
    return l.vers == 1 ? l.o_faxl_new_u.v1.lineid : l.o_faxl_new_u.v0.lineid;
}
char (&line_alpha(o_faxl_new& l))[36] {
    return l.vers == 1 ? l.o_faxl_new_u.v1.alphaid : l.o_faxl_new_u.v0.alphaid;
}

// ---- group members ----

std::string member_key(const o_groupl& m) {
    return std::string(m.groupid) + "," + m.userid + "@" + m.alphaid;
}
int by_member(const o_groupl& a, const o_groupl& b) {
    int c = strcmp(a.alphaid, b.alphaid);
    return c ? c : strcmp(a.userid, b.userid);
}

void mirror_members(const o_group& g, const Run& run) {
    str10 id{};
    put(id, g.groupid);
    auto from = records(o_ok(run.from, o_get_groupl_ll_1(id, run.from)));
    auto to = records(o_ok(run.to, o_get_groupl_ll_1(id, run.to)));
    if (run.verbose) {
        printf("source (%s,%s) : %d groupl entries\n", run.source, g.groupid, static_cast<int>(from.size()));
        printf("dest (%s,%s) : %d groupl entries\n", run.dest, g.groupid, static_cast<int>(to.size()));
    }
    Table<o_groupl> t{by_member, member_key, store<o_groupl, o_put_groupl_1>,
                      [](o_groupl& m, CLIENT* c) -> bool { return *o_ok(c, o_del_groupl_1(&m, c)); },
                      [](o_groupl& m, const Run& r) {
                          if (r.exchange) swap_host(m.alphaid, r, "alphaid");
                      }};
    walk(run, t, from, to, "groupl", "delete groupl entry");
}

} // namespace

void o_mir_alpha_p(int argc, char** argv) {
    Table<o_alpha> t{by<&o_alpha::alphaid>, text_of<&o_alpha::alphaid>, store<o_alpha, o_put_alpha_1>,
                     drop<&o_alpha::alphaid, o_alpha, o_del_alpha_1>,
                     // The source's own entry is a remote one on dest, dest's its own.
                     [](o_alpha& a, const Run& r) {
                         if (is_host(a.alphaid, r.source)) put(a.net, "rrpc");
                         else if (is_host(a.alphaid, r.dest)) put(a.net, "rpc");
                     }};
    mirror(argc, argv, "alpha", false, nullptr, whole<o_get_alpha_ll_o, o_get_alpha_ll_1>, t);
}

void o_mir_faxg_p(int argc, char** argv) {
    Table<o_faxg> t{by<&o_faxg::typeid_>, text_of<&o_faxg::typeid_>, store<o_faxg, o_put_faxg_1>,
                    drop<&o_faxg::typeid_, o_faxg, o_del_faxg_1>};
    mirror(argc, argv, "faxg", false, nullptr, whole<o_get_faxg_ll_o, o_get_faxg_ll_1>, t);
}

// Lines travel in the versioned record: omega no longer serves the older one.
void o_mir_faxl_p(int argc, char** argv) {
    Table<o_faxl_new> t{
        [](const o_faxl_new& a, const o_faxl_new& b) {
            return strcmp(lineid(const_cast<o_faxl_new&>(a)), lineid(const_cast<o_faxl_new&>(b)));
        },
        [](const o_faxl_new& l) { return std::string(lineid(const_cast<o_faxl_new&>(l))); },
        [](o_faxl_new& l, CLIENT* c) { return *o_ok(c, o_put_faxl_new_1(&l, c)) == 0; },
        [](o_faxl_new& l, CLIENT* c) {
            o_del_faxl_new_i rq{};
            rq.vers = 0;
            put(rq.o_del_faxl_new_i_u.v0.lineid, lineid(l));
            return *o_ok(c, o_del_faxl_new_1(&rq, c)) == 0;
        },
        [](o_faxl_new& l, const Run& r) {
            if (r.home && is_host(line_alpha(l), r.source)) {
                put(line_alpha(l), r.dest);
                if (r.verbose) printf("alphaid changed to %s\n", r.dest);
            }
        }};
    mirror(argc, argv, "faxl", true, nullptr, lines, t);
}

void o_mir_group_p(int argc, char** argv) {
    Table<o_group> t{by<&o_group::groupid>, text_of<&o_group::groupid>, store<o_group, o_put_group_1>,
                     drop<&o_group::groupid, o_group, o_del_group_1>, nullptr, mirror_members};
    mirror(argc, argv, "group", false, "  -x eXchange alphaid for source and dest",
           whole<o_get_group_ll_o, o_get_group_ll_1>, t);
}

void o_mir_pi_p(int argc, char** argv) {
    Table<o_pi> t{by<&o_pi::piid>, text_of<&o_pi::piid>, store<o_pi, o_put_pi_1>,
                  drop<&o_pi::piid, o_pi, o_del_pi_1>};
    mirror(argc, argv, "pi", false, nullptr, whole<o_get_pi_ll_o, o_get_pi_ll_1>, t);
}

void o_mir_printer_p(int argc, char** argv) {
    Table<o_printer> t{by<&o_printer::printid>, text_of<&o_printer::printid>,
                       store<o_printer, o_put_printer_1>,
                       drop<&o_printer::printid, o_printer, o_del_printer_1>,
                       [](o_printer& p, const Run& r) {
                           if (r.exchange && is_host(p.piid, r.source)) put(p.piid, r.dest);
                       }};
    mirror(argc, argv, "printer", false, "  -x eXchange piid : source with dest",
           whole<o_get_printer_ll_o, o_get_printer_ll_1>, t);
}

void o_mir_route_p(int argc, char** argv) {
    Table<o_route> t{by<&o_route::routeid>, text_of<&o_route::routeid>, store<o_route, o_put_route_1>,
                     drop<&o_route::routeid, o_route, o_del_route_1>,
                     [](o_route& ro, const Run& r) {
                         if (r.exchange) swap_host(ro.alphaid, r, "alphaid");
                     }};
    mirror(argc, argv, "route", false, "  -x eXchange route : source with dest",
           whole<o_get_route_ll_o, o_get_route_ll_1>, t);
}

void o_mir_tele_p(int argc, char** argv) {
    Table<o_tele> t{by<&o_tele::telid>, text_of<&o_tele::telid>, store<o_tele, o_put_tele_1>,
                    drop<&o_tele::telid, o_tele, o_del_tele_1>};
    mirror(argc, argv, "tele", false, nullptr,
           +[](CLIENT* c) {
               static int every = -1; // every network type
               return o_get_tele_ll_1(&every, c);
           },
           t);
}

void o_mir_theta_p(int argc, char** argv) {
    Table<o_theta> t{by<&o_theta::thetaid>, text_of<&o_theta::thetaid>, store<o_theta, o_put_theta_1>,
                     drop<&o_theta::thetaid, o_theta, o_del_theta_1>};
    mirror(argc, argv, "theta", false, nullptr, whole<o_get_theta_ll_o, o_get_theta_ll_1>, t);
}

void o_mir_user_p(int argc, char** argv) {
    Table<o_user> t{[](const o_user& a, const o_user& b) {
                        int c = strcmp(a.alphaid, b.alphaid);
                        return c ? c : strcmp(a.userid, b.userid);
                    },
                    text_of<&o_user::userid>, store<o_user, o_put_user_1>,
                    [](o_user& u, CLIENT* c) -> bool {
                        o_del_user_i rq{};
                        put(rq.alphaid, u.alphaid);
                        put(rq.userid, u.userid);
                        return *o_ok(c, o_del_user_1(&rq, c));
                    },
                    [](o_user& u, const Run& r) {
                        if (!r.exchange) return;
                        swap_host(u.alphaid, r, "alphaid");
                        swap_host(u.vertreth, r, "vertreth");
                    }};
    mirror(argc, argv, "user", false, "  -x eXchange userid for source and dest",
           whole<o_get_user_ll_o, o_get_user_ll_1>, t);
}
