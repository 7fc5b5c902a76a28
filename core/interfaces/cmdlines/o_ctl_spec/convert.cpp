// Routes for gateway users and line groups from a delimited file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clients/nueclient.h"
#include "clients/omega_client.h"
#include "o_ctl.h"
#include "octl_spec.h"

using octl::put;

namespace {

// A line route (line id, no sender) with its use count and collision mark.
struct RouteUse {
    o_route_v0 route;
    int used = 0;
    bool collision = false;
};

void ron_tree(std::vector<RouteUse>& tree, const o_route_v0& r) {
    try {
        tree.push_back({r});
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "malloc error, errno=%d\n", errno);
        exit(1);
    }
}

bool update_tree(std::vector<RouteUse>& tree, const char* lineid, const char* alphaid,
                 const char* userid) {
    for (RouteUse& u : tree) {
        if (strncmp(u.route.lineid, lineid, 10) != 0) continue;
        if (strncmp(u.route.alphaid, alphaid, 35) != 0 || strncmp(u.route.userid, userid, 10) != 0)
            u.collision = true;
        u.used++;
        return true;
    }
    return false;
}

// A route of either version as the older one (the line id cut to 10).
o_route_v0 as_v0(const o_route_new& r) {
    if (r.vers == 0) return r.o_route_new_u.v0;
    const o_route_v1& v = r.o_route_new_u.v1;
    o_route_v0 o{};
    put(o.routeid, v.routeid);
    put(o.comment, v.comment);
    put(o.lineid, v.lineid);
    put(o.absender, v.absender);
    put(o.alphaid, v.alphaid);
    put(o.userid, v.userid);
    put(o.groupid, v.groupid);
    put(o.pollalphaid, v.pollalphaid);
    o.pollfaxid = v.pollfaxid;
    return o;
}

// Blocks of ten: ask(start) answers a list with its status, each further
// block from the last key of the one before, whose repeated entry is
// skipped; take(record) keeps a record and answers its key.  Ends at
// status 25 or when a further block holds at most one entry; another
// status prints the message with it and exits with it.
template <class Ask, class Take> void in_blocks(std::string start, const char* error, Ask ask, Take take) {
    for (bool first = true;; first = false) {
        auto* r = ask(start);
        if (r->retcode == 25) break;
        if (r->retcode != 0) {
            fprintf(stderr, error, r->retcode);
            fputc('\n', stderr);
            exit(r->retcode);
        }
        int n = 0;
        for (auto* e = r->list; e; e = e->next, n++) {
            std::string key = take(e->rec, !first && n == 0 ? start.c_str() : nullptr);
            if (!key.empty()) start = key;
        }
        if (n == 0 || (!first && n <= 1)) break;
    }
}

// Every line route, ten per call from the empty route id on.
std::vector<RouteUse> line_routes(CLIENT* c) {
    std::vector<RouteUse> tree;
    in_blocks(
        "", "o_get_route_new_ll_1 returns EC_%d",
        [&](const std::string& start) {
            o_get_route_new_ll_i rq{};
            rq.vers = 0;
            put(rq.o_get_route_new_ll_i_u.v0.startpos, start.c_str());
            rq.o_get_route_new_ll_i_u.v0.count = 10;
            return o_ok(c, o_get_route_new_ll_1(&rq, c));
        },
        [&](const o_route_new& rec, const char* repeated) {
            o_route_v0 v = as_v0(rec);
            if (repeated && strcmp(repeated, v.routeid) == 0) return std::string();
            if (v.lineid[0] && !v.absender[0]) ron_tree(tree, v);
            return std::string(v.routeid);
        });
    return tree;
}

struct Gwu {
    char lineid[11];
};

// The gateway users of the type, ten per call from line id "0" on.
std::vector<Gwu> gateway_users(CLIENT* c, const char* type) {
    std::vector<Gwu> users;
    in_blocks(
        "0", "o_get_gwu_ll_1 : error code EC_%d",
        [&](const std::string& start) {
            o_get_gwuser_ll_i rq{};
            rq.vers = 1;
            put(rq.o_get_gwuser_ll_i_u.v1.gw_type, type);
            put(rq.o_get_gwuser_ll_i_u.v1.startpos, start.c_str());
            rq.o_get_gwuser_ll_i_u.v1.count = 10;
            rq.o_get_gwuser_ll_i_u.v1.touch = FALSE;
            return o_ok(c, o_get_gwuser_ll_1(&rq, c));
        },
        [&](const o_gwuser& rec, const char* repeated) {
            Gwu g{};
            put(g.lineid, rec.vers == 1 ? rec.o_gwuser_u.v1.lineid : rec.o_gwuser_u.v0.lineid);
            if (repeated && strcmp(repeated, g.lineid) == 0) return std::string();
            users.push_back(g);
            return std::string(g.lineid);
        });
    return users;
}

} // namespace

void o_gwu_to_route_p(int argc, char** argv) {
    if (argc != 4 || octl::is_help(argc, argv))
        octl::usage(argv[0], {"usage : %s <gateway_type> <alphaid> <gateway_user>",
                              "  with gateway_type of gwu table",
                              "       alphaid=alphaid in routing table",
                              "       gateway_user=userid in routing table"});
    char alphaid[36], userid[11];
    put(alphaid, argv[2]);
    put(userid, argv[3]);
    CLIENT* c = octl::omega();
    std::vector<RouteUse> tree = line_routes(c);
    for (const Gwu& g : gateway_users(c, argv[1])) {
        if (update_tree(tree, g.lineid, alphaid, userid)) continue;
        long nr = 0;
        if (int ec = n_get_nr_lib(nullptr, &nr); ec != 0) {
            fprintf(stderr, "nue error EC_%d\n", ec);
            exit(ec);
        }
        char routeid[11];
        snprintf(routeid, sizeof routeid, "_%lx", static_cast<unsigned long>(nr));
        o_route_new found{};
        int ec = o_get_ron_lib(c, routeid, &found);
        if (ec == 25) {
            ec = o_put_ron_lib(c, routeid, "o_gw_to_route", g.lineid, "", alphaid, userid, "", "", 0);
            if (ec != 0) {
                fprintf(stderr, "o_put_route_new_p returns EC_%d\n", ec);
                exit(ec);
            }
            fprintf(stderr, "Info: new route %s for %s\n", routeid, g.lineid);
        } else if (ec == 0) {
            fprintf(stderr, "Warning: automatic routeid exists %s, lineid %s not inserted\n", routeid,
                    g.lineid);
        } else {
            fprintf(stderr, "o_get_ron_lib returns EC_%d\n", ec);
            exit(ec);
        }
    }
    for (RouteUse& u : tree) {
        const o_route_v0& r = u.route;
        if (u.collision)
            fprintf(stderr, "Warning: gwu collision with route %s %s detected\n", r.routeid, r.lineid);
        if (u.used > 1) fprintf(stderr, "Warning: %d gwuser for lineid %s detected\n", u.used, r.lineid);
        if (u.used == 0 && strncmp(r.alphaid, alphaid, 35) == 0 && strncmp(r.userid, userid, 10) == 0) {
            if (int ec = o_del_ron_lib(c, r.routeid); ec != 0) {
                fprintf(stderr, "error deleting route %s: EC_%d\n", r.routeid, ec);
                exit(ec);
            }
            fprintf(stderr, "Info: routeid %s for %s deleted, not in use\n", r.routeid, r.lineid);
        }
    }
}

// ---- line groups from a file ----

namespace {

[[noreturn]] void bad_format(int field, const char* file) {
    fprintf(stderr, "\nERROR arg%d: illegal file format of %s\n", field, file);
    exit(35);
}

// A number filling its field (blanks around it allowed).
bool number(const std::string& text, int base, long min, long max, long* value) {
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    long v = strtol(s, &end, base);
    if (end == s || errno == ERANGE || v < min || v > max) return false;
    while (*end == ' ' || *end == '\t')
        end++;
    if (*end) return false;
    *value = v;
    return true;
}

} // namespace

// Fields: typeid, comment, linesmin, linesmax, hwfeat (hex), postfeat (hex).
// A field that is no number or longer than its record field refuses the
// line; the lines before it stay written.
void o_put_faxg_fl_p(int argc, char** argv) {
    if (argc < 3 || argc > 4 || octl::is_help(argc, argv) ||
        (argc == 4 && strcmp(argv[3], "-debug") != 0))
        octl::usage(argv[0], {"usage : %s <infile> <delimiter>", "  uses table in <file> with <delimiter>",
                              "  to set multiple o_faxg "});
    const char* file = argv[1];
    std::string delim = argv[2];
    bool debug = argc == 4;
    FILE* in = fopen(file, "r");
    if (!in) {
        fprintf(stderr, "ERROR : cannot open file %s\n", file);
        exit(35);
    }
    if (delim.empty()) bad_format(1, file);
    CLIENT* c = nullptr;
    char* buf = nullptr;
    size_t cap = 0;
    for (int nr = 1; getline(&buf, &cap, in) > 0; nr++) {
        std::string line = buf;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (line.find(delim) == std::string::npos) {
            printf("ERROR : No delimiter found in line %d of input-file %s!\n", nr, file);
            fclose(in);
            exit(35);
        }
        std::vector<std::string> f;
        std::string rest = line;
        for (int i = 1; i <= 5; i++) {
            size_t at = rest.find(delim);
            if (at == std::string::npos) bad_format(i, file);
            f.push_back(rest.substr(0, at));
            rest = rest.substr(at + delim.size());
        }
        if (rest.find(delim) != std::string::npos) bad_format(6, file);
        f.push_back(rest);
        o_faxg g{};
        long v[4] = {};
        if (f[0].size() > 10) bad_format(1, file);
        if (f[1].size() > 30) bad_format(2, file);
        if (!number(f[2], 10, -32768, 32767, &v[0])) bad_format(3, file);
        if (!number(f[3], 10, -32768, 32767, &v[1])) bad_format(4, file);
        if (!number(f[4], 16, 0, 0xffffffffL, &v[2])) bad_format(5, file);
        if (!number(f[5], 16, 0, 0xffffffffL, &v[3])) bad_format(6, file);
        put(g.typeid_, f[0].c_str());
        put(g.comment, f[1].c_str());
        g.linesmin = static_cast<short>(v[0]);
        g.linesmax = static_cast<short>(v[1]);
        g.hwfeat = static_cast<int>(static_cast<unsigned>(v[2]));
        g.postfeat = static_cast<int>(static_cast<unsigned>(v[3]));
        if (debug) {
            fprintf(stderr, "line %d, args:", nr);
            for (int i = 0; i < 6; i++) {
                fprintf(stderr, " \"%s\"", f[i].c_str());
                if (i == 2 || i == 3) fprintf(stderr, "=\"%ld\"", v[i - 2]);
                if (i == 4 || i == 5) fprintf(stderr, "=%lx", static_cast<unsigned long>(v[i - 2]));
            }
            fprintf(stderr, "\n");
        }
        if (!c) c = octl::omega();
        if (!*o_ok(c, o_put_faxg_1(&g, c))) {
            fprintf(stderr, "o_put_faxg_1 returned not ok\n");
            exit(4);
        }
    }
    free(buf);
    fclose(in);
}
