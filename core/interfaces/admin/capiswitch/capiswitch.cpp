// capiswitch: turns the lines of the old ISDN board type "brick" into lines
// of the CAPI driver type "capi" (ziriz2ovov) and puts them back from the
// save files it wrote (ruzu2daduv).  One program under both names; the
// dispatcher picks the direction by the name it was started under.
//
// ziriz2ovov saves the group and its lines before it changes anything
// (each file written under a temporary name and renamed), converts the
// lines, and deletes the group last.  While a run is unfinished the marker
// etc/brick_switch.run stands beside the save files: a rerun keeps the save
// files of the run that was cut short, which hold the lines as they were.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "base/qxutil.h"
#include "clients/faxl_text.h"
#include "clients/omega_client.h"
#include "clients/omega_text.h"
#include "cmdsel.h"

namespace {

const char group_name[] = "brick";

struct Paths {
    std::string group, lines, marker;
};

bool paths(Paths* p) {
    const char* root = std::getenv("FAXROOT");
    if (root == nullptr || root[0] == '\0') {
        std::fprintf(stderr, "error, missing FAXROOT\n");
        return false;
    }
    std::string etc = std::string(root) + "/etc/";
    *p = {etc + "brick_faxg.sav", etc + "brick_faxl.sav", etc + "brick_switch.run"};
    return true;
}

bool newer_records() {
    long low = 0, high = 1;
    if (o_get_compat_lib(nullptr, &low, &high) != OCL_OK) high = 1;
    return high > 4;
}

// The line's fields as both record forms hold them.
struct Line {
    char* lineid;
    char* typid;
    short* linenr;
    char* boxid;
    char* device;
};

Line fields(o_faxl_new& l) {
    if (l.vers == 0) {
        o_faxl_v0& v = l.o_faxl_new_u.v0;
        return {v.lineid, v.typid, &v.linenr, v.boxid, v.device};
    }
    o_faxl_v1& v = l.o_faxl_new_u.v1;
    return {v.lineid, v.typid, &v.linenr, v.boxid, v.device};
}

Line fields(o_faxl& v) {
    return {v.lineid, v.typid, &v.linenr, v.boxid, v.device};
}

// Every line, in one record form.
struct Lines {
    bool newer = false;
    std::vector<o_faxl_new> n;
    std::vector<o_faxl> o;
};

int list_lines(Lines* all) {
    all->newer = newer_records();
    if (all->newer) {
        o_get_faxl_new_ll_o got{};
        int rc = o_get_faxl_new_ll_lib(nullptr, 0, &got);
        if (rc != OCL_OK) return rc;
        for (o_faxl_new_ll* p = got.list; p != nullptr; p = p->next)
            all->n.push_back(p->rec);
        o_get_faxl_new_ll_free(&got);
        return OCL_OK;
    }
    o_get_faxl_ll_o got{};
    int rc = o_get_faxl_ll_lib(nullptr, 0, &got);
    if (rc != OCL_OK) return rc;
    for (o_faxl_ll* p = got.list; p != nullptr; p = p->next)
        all->o.push_back(p->rec);
    o_get_faxl_ll_free(&got);
    return OCL_OK;
}

// Writes path through a temporary file renamed over it: 0, or 9.
template <typename Write> int save(const std::string& path, Write write) {
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) {
        std::fprintf(stderr, "Can't open %s, errno = %d\n", tmp.c_str(), errno);
        return 9;
    }
    write(f);
    bool ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "Can't open %s, errno = %d\n", path.c_str(), errno);
        std::remove(tmp.c_str());
        return 9;
    }
    return 0;
}

bool is_brick(const char* typid) {
    return std::strcmp(typid, group_name) == 0;
}

int save_all(const Paths& p, const o_faxg& group, Lines& all) {
    int rc = save(p.group, [&](FILE* f) {
        fprint_o_faxg(f, &group, "\n");
        fprint_o_faxg(stdout, &group, "\n");
    });
    if (rc != 0) return rc;
    return save(p.lines, [&](FILE* f) {
        for (o_faxl_new& l : all.n)
            if (is_brick(fields(l).typid)) {
                fprint_o_faxl_new(f, &l, "\n");
                fprint_o_faxl_new(stdout, &l, " ");
            }
        for (o_faxl& l : all.o)
            if (is_brick(l.typid)) {
                fprint_o_faxl(f, &l, "\n");
                fprint_o_faxl(stdout, &l, " ");
            }
    });
}

// A further channel of a board is deleted; the board's own line becomes a
// capi line 1 with the first word of its device text.  0 or the code.
template <typename Rec> int convert(Rec& rec, bool newer) {
    Line l = fields(rec);
    if (std::strcmp(l.lineid, l.boxid) != 0) {
        int rc = newer ? o_del_faxl_new_lib(nullptr, l.lineid) : o_del_faxl_lib(nullptr, l.lineid);
        if (rc != OCL_OK)
            std::fprintf(stderr, "WARNING: faxline %s not deleted, errorcode %d\n", l.lineid, rc);
        return rc;
    }
    std::snprintf(l.typid, sizeof(str10), "capi");
    *l.linenr = 1;
    char first[sizeof(str30)], rest[sizeof(str30)];
    if (std::sscanf(l.device, "%30s %30[^\n]", first, rest) == 2)
        std::snprintf(l.device, sizeof(str30), "%s", first);
    int rc;
    if constexpr (std::is_same_v<Rec, o_faxl_new>) {
        rc = o_put_faxl_new_lib(nullptr, &rec);
        if (rc != OCL_OK)
            std::fprintf(stderr, "ERROR: o_put_faxl_new %s errorcode %hd\n", l.lineid,
                         static_cast<short>(rc));
    } else {
        rc = o_put_faxl_lib(nullptr, &rec);
        if (rc != OCL_OK)
            std::fprintf(stderr, "ERROR: o_put_faxl %s errorcode %hd\n", l.lineid,
                         static_cast<short>(rc));
    }
    return rc;
}

[[noreturn]] void to_capi(int, char**) {
    o_faxg group{};
    int rc = o_get_faxg_lib(nullptr, group_name, &group);
    if (rc == OCL_NOTFOUND) {
        std::fprintf(stderr, "no faxgroup brick, do nothing.\n");
        std::exit(25);
    }
    if (rc != OCL_OK) {
        std::fprintf(stderr, "WARNING: can't read faxgroup brick, errorcode %hd\n",
                     static_cast<short>(rc));
        std::exit(rc);
    }
    Paths p;
    if (!paths(&p)) std::exit(9);
    Lines all;
    if ((rc = list_lines(&all)) != OCL_OK) std::exit(rc);
    struct stat st;
    if (stat(p.marker.c_str(), &st) != 0) {
        if ((rc = save_all(p, group, all)) != 0) std::exit(rc);
        FILE* m = std::fopen(p.marker.c_str(), "w");
        if (m == nullptr) {
            std::fprintf(stderr, "Can't open %s, errno = %d\n", p.marker.c_str(), errno);
            std::exit(9);
        }
        std::fclose(m);
    }
    for (o_faxl_new& l : all.n)
        if (is_brick(fields(l).typid)) {
            int r = convert(l, true);
            if (rc == 0) rc = r;
        }
    for (o_faxl& l : all.o)
        if (is_brick(l.typid)) {
            int r = convert(l, false);
            if (rc == 0) rc = r;
        }
    if (rc == 0) {
        rc = o_del_faxg_lib(nullptr, group_name);
        if (rc != OCL_OK)
            std::fprintf(stderr, "WARNING: faxgroup brick not deleted, errorcode %hd\n",
                         static_cast<short>(rc));
    }
    if (rc == 0) std::remove(p.marker.c_str());
    std::exit(rc);
}

// Whether nothing but blanks is left of the file.
bool at_end(FILE* f) {
    int c;
    while ((c = std::getc(f)) != EOF)
        if (c != '\n' && c != ' ' && c != '\r' && c != '\t') {
            std::ungetc(c, f);
            return false;
        }
    return true;
}

[[noreturn]] void to_brick(int, char**) {
    if (std::getenv("DEBUG") != nullptr) setdebuglevel(5);
    Paths p;
    if (!paths(&p)) std::exit(9);
    FILE* g = std::fopen(p.group.c_str(), "r");
    if (g == nullptr) {
        std::fprintf(stderr, "do nothing\n");
        std::exit(25);
    }
    o_faxg group{};
    bool read = frd_o_faxg(g, &group) == 1;
    std::fclose(g);
    if (!read || std::strcmp(group.typeid_, group_name) != 0) {
        std::fprintf(stderr, "group brick not found, do nothing\n");
        std::exit(25);
    }
    int rc = o_put_faxg_lib(nullptr, &group);
    if (rc == OCL_OK)
        std::fprintf(stderr, "Group %s ok\n", group.typeid_);
    else
        std::fprintf(stderr, "ERROR: o_put_faxg %s errorcode %d\n", group.typeid_, rc);
    if (rc != 0) std::exit(rc);
    FILE* f = std::fopen(p.lines.c_str(), "r");
    if (f == nullptr) std::exit(12);
    bool newer = newer_records();
    while (!at_end(f)) {
        o_faxl_new n{};
        o_faxl o{};
        // A record cut short stops the restore there: nothing of it is stored.
        if (newer ? frd_o_faxl_new(f, &n) != 1 : frd_o_faxl(f, &o) != 1) {
            std::fprintf(stderr, "%s: record cut short\n", p.lines.c_str());
            if (rc == 0) rc = 12;
            break;
        }
        const char* id = newer ? fields(n).lineid : o.lineid;
        int r = newer ? o_put_faxl_new_lib(nullptr, &n) : o_put_faxl_lib(nullptr, &o);
        if (r == OCL_OK) {
            std::fprintf(stderr, "%s ok\n", id);
            if (newer) fprint_o_faxl_new(stdout, &n, " ");
        } else {
            std::fprintf(stderr,
                         newer ? "ERROR: o_put_faxl_new %s errorcode %d\n"
                               : "ERROR: o_put_faxl %s errorcode %d\n",
                         id, r);
            if (rc == 0) rc = r;
        }
    }
    std::fclose(f);
    std::exit(rc);
}

const utCmdEntry rows[] = {
    {"ruzu2daduv", to_brick},
    {"ziriz2ovov", to_capi},
};

} // namespace

int main(int argc, char** argv) {
    utCmdTable table{rows, 2, nullptr, nullptr};
    utSelectCmd(&table, argc, argv);
}
