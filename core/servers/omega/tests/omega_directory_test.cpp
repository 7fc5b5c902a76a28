// omega's directory as a running program: routes, substitutes and the
// distribution list, phone-book permissions, reply addresses, gateway
// users, and what a caller from outside may do.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "omega_fixture.h"

namespace {

using namespace omega_test;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A whole line of the call log, after its time stamp.
bool has_line(const std::string& log, const std::string& line) {
    return has(log, " " + line + "\n");
}

// ---- routes -------------------------------------------------------------------------

o_route_new route(const char* id, const char* line, const char* sender, const char* user) {
    o_route_new r;
    memset(&r, 0, sizeof r);
    r.vers = 1;
    strcpy(r.o_route_new_u.v1.routeid, id);
    strcpy(r.o_route_new_u.v1.lineid, line);
    strcpy(r.o_route_new_u.v1.absender, sender);
    strcpy(r.o_route_new_u.v1.alphaid, "alpha1");
    strcpy(r.o_route_new_u.v1.userid, user);
    return r;
}

short put_route(CLIENT* c, o_route_new r) {
    short* st = o_put_route_new_1(&r, c);
    return st ? *st : -1;
}

// The destination user of a document on line from sender, or "<status>".
std::string apply(CLIENT* c, const char* line, const char* sender) {
    o_apply_route_new_i q;
    memset(&q, 0, sizeof q);
    q.vers = 1;
    strcpy(q.o_apply_route_new_i_u.v1.lineid, line);
    strcpy(q.o_apply_route_new_i_u.v1.tsi, sender);
    o_apply_route_new_o* r = o_apply_route_new_1(&q, c);
    if (!r) return "<no answer>";
    const o_apply_route_new_o_v0& o = r->o_apply_route_new_o_u.v0;
    if (o.retcode != 0) return "<" + std::to_string(o.retcode) + ":" + o.alphaid + ">";
    return o.userid;
}

TEST_F(Omega, RoutesMatchLineAndSenderThenTheWildcardsAndRefuseCollisions) {
    ASSERT_NO_FATAL_FAILURE(start_omega());
    ASSERT_EQ(put_route(clnt, route("R1", "L1", "S1", "u1")), 0);
    ASSERT_EQ(put_route(clnt, route("R2", "L1", "", "u2")), 0);
    ASSERT_EQ(put_route(clnt, route("R3", "", "S1", "u3")), 0);
    ASSERT_EQ(put_route(clnt, route("R4", "", "", "u4")), 0);
    EXPECT_EQ(apply(clnt, "L1", "S1"), "u1");
    EXPECT_EQ(apply(clnt, "L1", "S2"), "u2");
    EXPECT_EQ(apply(clnt, "L2", "S1"), "u3");
    EXPECT_EQ(apply(clnt, "L2", "S2"), "u4");
    EXPECT_EQ(apply(clnt, "l1", "s1"), "u4"); // letter case counts
    EXPECT_TRUE(has(logbuch(), "o_apply_route_new (1,L1,S1) : u1@alpha1, (R1)"));

    // A second route for line and sender is refused; the first stays.
    EXPECT_EQ(put_route(clnt, route("R5", "L1", "S1", "u5")), 31);
    EXPECT_TRUE(has(logbuch(), "o_put_route_new (1,R5) : collision with R1, not ok"));
    EXPECT_EQ(apply(clnt, "L1", "S1"), "u1");
    EXPECT_EQ(put_route(clnt, route("R1", "L1", "S1", "u6")), 0);
    EXPECT_TRUE(has(logbuch(), "o_put_route_new (1,R1) : changed, ok"));
    EXPECT_EQ(apply(clnt, "L1", "S1"), "u6");

    // The first generation finds the same routes.
    o_apply_route_i old;
    memset(&old, 0, sizeof old);
    strcpy(old.lineid, "L2");
    strcpy(old.tsi, "S1");
    o_apply_route_o* o = o_apply_route_1(&old, clnt);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->userid, "u3");

    // Block listing backwards from R3.
    o_get_route_new_ll_i l;
    memset(&l, 0, sizeof l);
    l.vers = 1;
    strcpy(l.o_get_route_new_ll_i_u.v1.startpos, "R3");
    l.o_get_route_new_ll_i_u.v1.count = -2;
    l.o_get_route_new_ll_i_u.v1.outversion = 1;
    o_get_route_new_ll_o* list = o_get_route_new_ll_1(&l, clnt);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> ids;
    for (o_route_new_ll* n = list->list; n; n = n->next)
        ids.push_back(n->rec.o_route_new_u.v1.routeid);
    EXPECT_EQ(ids, (std::vector<std::string>{"R2", "R3"}));

    // A 20-character line read in version 0 shows its first 10; an output
    // version not served is refused.
    ASSERT_EQ(put_route(clnt, route("R6", "LINE567890ABCDEFGHIJ", "S9", "u7")), 0);
    o_get_route_new_i one;
    memset(&one, 0, sizeof one);
    one.vers = 1;
    strcpy(one.o_get_route_new_i_u.v1.routeid, "R6");
    o_get_route_new_o* got = o_get_route_new_1(&one, clnt);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->retcode, 0);
    EXPECT_STREQ(got->rec.o_route_new_u.v0.lineid, "LINE567890");
    one.o_get_route_new_i_u.v1.outversion = 7;
    got = o_get_route_new_1(&one, clnt);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->retcode, 24);
    EXPECT_TRUE(has(logbuch(), "o_get_route_new (7) : illegal outputversion, not ok"));
    EXPECT_EQ(apply(clnt, "LINE567890ABCDEFGHIJ", "S9"), "u7");
    char r6[11] = "R6";
    o_route* first = o_get_route_1(r6, clnt);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->lineid, "LINE567890");

    // A polling document needs its server: without one the id is dropped.
    o_route_new poll = route("R7", "L7", "", "u8");
    poll.o_route_new_u.v1.pollfaxid = 4711;
    ASSERT_EQ(put_route(clnt, poll), 0);
    one.o_get_route_new_i_u.v1.outversion = 1;
    strcpy(one.o_get_route_new_i_u.v1.routeid, "R7");
    got = o_get_route_new_1(&one, clnt);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->rec.o_route_new_u.v1.pollfaxid, 0);

    // Without the default route the last case finds nothing.
    o_del_route_new_i d;
    memset(&d, 0, sizeof d);
    strcpy(d.o_del_route_new_i_u.v0.routeid, "R4");
    ASSERT_EQ(*o_del_route_new_1(&d, clnt), 0);
    EXPECT_EQ(apply(clnt, "L2", "S2"), "<25:>");
    EXPECT_TRUE(has(logbuch(), "o_apply_route_new (1,L2,S2) : no match"));
    // Without the pair's own route, the line's route for any sender comes
    // before the sender's route on any line.
    char r1[11] = "R1";
    ASSERT_TRUE(*o_del_route_1(r1, clnt));
    EXPECT_EQ(apply(clnt, "L1", "S1"), "u2");

    // The lines of the call log, word for word.
    l.o_get_route_new_ll_i_u.v1.outversion = 5;
    list = o_get_route_new_ll_1(&l, clnt);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->retcode, 24);
    one.vers = 0;
    strcpy(one.o_get_route_new_i_u.v0.routeid, "NONE");
    ASSERT_NE(o_get_route_new_1(&one, clnt), nullptr);
    strcpy(d.o_del_route_new_i_u.v0.routeid, "NONE");
    EXPECT_EQ(*o_del_route_new_1(&d, clnt), 25);
    o_route old_route{};
    strcpy(old_route.routeid, "R8");
    strcpy(old_route.lineid, "L8");
    ASSERT_TRUE(*o_put_route_1(&old_route, clnt));
    ASSERT_NE(o_get_route_ll_1(nullptr, clnt), nullptr);
    ASSERT_NE(o_get_route_1(r1, clnt), nullptr);
    strcpy(old.lineid, "L9");
    strcpy(old.tsi, "S9");
    ASSERT_NE(o_apply_route_1(&old, clnt), nullptr);
    std::string log = logbuch();
    for (const char* line : {
             "o_apply_route_new (1,L1,S1) : u2@alpha1, (R2)",
             "o_apply_route (L2,S1) : u3@alpha1, (R3)",
             "o_apply_route (L9,S9) :  no match, ",
             "o_del_route (R1) : ok",
             "o_get_route_new_ll (5,R3,-2) : not ok",
             "o_get_route_new_ll (1,R3,-2) : 2 entries",
             "o_get_route_new (0,NONE) : not ok",
             "o_get_route_new (0,R6) : ok",
             "o_del_route_new (NONE) : entry not found",
             "o_del_route_new (R4) : ok",
             "o_put_route (R8) : new, ok",
             "o_put_route_new (1,R7) : new, ok",
             "o_get_route_ll : 5 entries",
             "o_get_route (R1) : not ok",
         })
        EXPECT_TRUE(has_line(log, line)) << line << "\n" << log;
}

// ---- substitutes ----------------------------------------------------------------------

void put_user(CLIENT* c, const char* user, const char* substitute, bool copy) {
    o_user u;
    memset(&u, 0, sizeof u);
    strcpy(u.alphaid, "alpha1");
    strcpy(u.userid, user);
    if (substitute[0]) strcpy(u.vertreth, "alpha1");
    strcpy(u.vertretu, substitute);
    u.kopie = copy;
    bool_t* ok = o_put_user_1(&u, c);
    ASSERT_NE(ok, nullptr);
    ASSERT_TRUE(*ok);
}

std::set<std::string> recipients(CLIENT* c, const char* user, const char* group = "") {
    o_make_verteiler_i q;
    memset(&q, 0, sizeof q);
    if (user[0]) strcpy(q.alphaid, "alpha1");
    strcpy(q.userid, user);
    strcpy(q.groupid, group);
    o_make_verteiler_o* r = o_make_verteiler_1(&q, c);
    std::set<std::string> out;
    if (!r) return {"<no answer>"};
    for (o_verteiler_alpha* a = r->list; a; a = a->next)
        for (str10_ll* n = a->users; n; n = n->next)
            out.insert(std::string(n->id) + "@" + a->alphaid);
    EXPECT_EQ(r->ok, !out.empty());
    return out;
}

bool no_cycle(CLIENT* c, const char* user, const char* substitute) {
    o_check_v_cycle_i q;
    memset(&q, 0, sizeof q);
    strcpy(q.x_host, "alpha1");
    strcpy(q.x_user, user);
    strcpy(q.v_host, "alpha1");
    strcpy(q.v_user, substitute);
    bool_t* r = o_check_v_cycle_1(&q, c);
    return r && *r;
}

TEST_F(Omega, SubstitutesCopyReplaceEndCyclesAndStopAfterTenHops) {
    ASSERT_NO_FATAL_FAILURE(start_omega());
    put_user(clnt, "A", "", false);
    put_user(clnt, "CA", "B", true); // keeps a copy
    put_user(clnt, "B", "", false);
    put_user(clnt, "NC", "B", false); // without copy
    put_user(clnt, "E", "F", true);   // a cycle with copies
    put_user(clnt, "F", "E", true);
    // Eleven users in a row without copy, each with a substitute.
    for (int i = 0; i < 11; i++) {
        char u[11], s[11];
        snprintf(u, sizeof u, "N%d", i);
        snprintf(s, sizeof s, "N%d", i + 1);
        put_user(clnt, u, s, false);
    }
    put_user(clnt, "N11", "", false);

    using Set = std::set<std::string>;
    EXPECT_EQ(recipients(clnt, "A"), Set{"A@alpha1"});
    EXPECT_EQ(recipients(clnt, "CA"), (Set{"CA@alpha1", "B@alpha1"}));
    EXPECT_EQ(recipients(clnt, "NC"), Set{"B@alpha1"});
    EXPECT_EQ(recipients(clnt, "E"), (Set{"E@alpha1", "F@alpha1"}));
    // Ten hops without copy still arrive; eleven give up with nobody added.
    EXPECT_EQ(recipients(clnt, "N1"), Set{"N11@alpha1"});
    EXPECT_EQ(recipients(clnt, "N0"), Set{});
    EXPECT_TRUE(has(logbuch(), "add_vertreter_liste (alpha1,N0) : limit \"without copy\" reached"));
    EXPECT_TRUE(has(logbuch(), "o_put_user (CA@alpha1) : new, remote, ok"));

    // A group with A and CA and a request for A as well: A once.
    o_groupl m;
    memset(&m, 0, sizeof m);
    strcpy(m.groupid, "G");
    strcpy(m.alphaid, "alpha1");
    for (const char* u : {"A", "CA"}) {
        strcpy(m.userid, u);
        ASSERT_TRUE(*o_put_groupl_1(&m, clnt));
    }
    EXPECT_EQ(recipients(clnt, "A", "G"), (Set{"A@alpha1", "CA@alpha1", "B@alpha1"}));
    strcpy(m.userid, "GHOST");
    ASSERT_TRUE(*o_put_groupl_1(&m, clnt)); // members are not checked
    char g[11] = "G";
    o_get_group_member_ll_o* names = o_get_group_member_ll_1(g, clnt);
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->count, 3);
    EXPECT_STREQ(names->list->next->next->rec.name, "unknown user");
    o_group grp;
    memset(&grp, 0, sizeof grp);
    strcpy(grp.groupid, "G");
    ASSERT_TRUE(*o_put_group_1(&grp, clnt));
    EXPECT_TRUE(*o_del_group_1(g, clnt));
    EXPECT_TRUE(has(logbuch(), "o_del_group (G) : ok, 3 entries"));
    EXPECT_EQ(recipients(clnt, "", "G"), Set{});

    // The cycle check: through the user asked about, in a circle elsewhere,
    // and a chain with an end.
    EXPECT_FALSE(no_cycle(clnt, "F", "E"));
    EXPECT_TRUE(has(logbuch(), "o_check_v_cycle (F@alpha1 : E@alpha1) : cycle, not ok"));
    EXPECT_FALSE(no_cycle(clnt, "A", "E"));
    EXPECT_TRUE(
        has(logbuch(), "o_check_v_cycle (A@alpha1 : E@alpha1) : cycle at E@alpha1, not ok"));
    EXPECT_TRUE(no_cycle(clnt, "A", "N3"));
    EXPECT_FALSE(no_cycle(clnt, "A", "NOBODY"));
    EXPECT_TRUE(has(logbuch(), "user (alpha1,NOBODY) unknown : not ok"));
}

TEST_F(Omega, SystemUsersAreKeptOnLocalServersAndHiddenFromLists) {
    ASSERT_NO_FATAL_FAILURE(start_omega());
    o_alpha local;
    memset(&local, 0, sizeof local);
    strcpy(local.alphaid, "alpha1");
    strcpy(local.net, "rpc");
    ASSERT_TRUE(*o_put_alpha_1(&local, clnt));
    put_user(clnt, "FAXADM", "", false);
    put_user(clnt, ".winpr", "", false);
    put_user(clnt, "hans", "", false);
    o_user remote;
    memset(&remote, 0, sizeof remote);
    strcpy(remote.alphaid, "far");
    strcpy(remote.userid, "FAXADM");
    ASSERT_TRUE(*o_put_user_1(&remote, clnt));

    o_get_user_ll_o* all = o_get_user_ll_1(nullptr, clnt);
    ASSERT_NE(all, nullptr);
    std::vector<std::string> names;
    for (o_user_ll* n = all->list; n; n = n->next)
        names.push_back(std::string(n->rec.userid) + "@" + n->rec.alphaid);
    EXPECT_EQ(names, (std::vector<std::string>{"FAXADM@alpha1", "hans@alpha1", "FAXADM@far"}));
    auto block = [&](const char* alpha, int count) {
        o_get_user_llb_i q;
        memset(&q, 0, sizeof q);
        strcpy(q.startalpha, alpha);
        q.count = count;
        o_get_user_llb_o* r = o_get_user_llb_1(&q, clnt);
        std::vector<std::string> ids;
        for (o_user_ll* n = r ? r->list : nullptr; n; n = n->next)
            ids.push_back(std::string(n->rec.userid) + "@" + n->rec.alphaid);
        return ids;
    };
    // ".winpr" sorts first on alpha1 and is skipped without counting.
    EXPECT_EQ(block("alpha1", 2), (std::vector<std::string>{"FAXADM@alpha1", "hans@alpha1"}));
    EXPECT_EQ(block("far", -1), (std::vector<std::string>{"hans@alpha1"}));

    o_del_user_i d;
    memset(&d, 0, sizeof d);
    strcpy(d.alphaid, "alpha1");
    strcpy(d.userid, "FAXADM");
    EXPECT_FALSE(*o_del_user_1(&d, clnt));
    EXPECT_TRUE(has(logbuch(), "o_del_user (FAXADM@alpha1) : cannot delete system users, not ok"));
    strcpy(d.alphaid, "far");
    EXPECT_TRUE(*o_del_user_1(&d, clnt));
    EXPECT_TRUE(has(logbuch(), "o_del_user (FAXADM@far) : remote, ok"));
}

// ---- phone books ------------------------------------------------------------------------

o_tebu book(const char* id, unsigned char owner, unsigned char group, unsigned char everybody) {
    o_tebu b;
    memset(&b, 0, sizeof b);
    strcpy(b.tbuchid, id);
    strcpy(b.ownerh, "alpha1");
    strcpy(b.owneru, "owner");
    strcpy(b.ownerg, "G1");
    b.perms[0] = (char)owner;
    b.perms[1] = (char)group;
    b.perms[2] = (char)everybody;
    return b;
}

bool put_book(CLIENT* c, const char* host, const char* user, const o_tebu& b) {
    o_put_tebu_i q;
    memset(&q, 0, sizeof q);
    strcpy(q.userh, host);
    strcpy(q.useru, user);
    q.rec = b;
    bool_t* r = o_put_tebu_1(&q, c);
    return r && *r;
}

bool allowed(CLIENT* c, const char* host, const char* user, const char* id, int kind) {
    o_check_perm_i q;
    memset(&q, 0, sizeof q);
    strcpy(q.userh, host);
    strcpy(q.useru, user);
    strcpy(q.tbuchid, id);
    q.permission = (short)kind;
    bool_t* r = o_check_perm_1(&q, c);
    return r && *r;
}

bool put_entry(CLIENT* c, const char* host, const char* user, const char* id, const char* telid,
               const char* comment = "") {
    o_put_tebul_i q;
    memset(&q, 0, sizeof q);
    strcpy(q.userh, host);
    strcpy(q.useru, user);
    strcpy(q.rec.tbuchid, id);
    strcpy(q.rec.telid, telid);
    strcpy(q.rec.comment, comment);
    strcpy(q.rec.tsi, "+49 30 1234567");
    q.rec.nettype = 1;
    bool_t* r = o_put_tebul_1(&q, c);
    return r && *r;
}

// member@alpha1 joins the group G1, the owning group of the books below.
bool join_g1(CLIENT* c) {
    o_groupl m;
    memset(&m, 0, sizeof m);
    strcpy(m.groupid, "G1");
    strcpy(m.alphaid, "alpha1");
    strcpy(m.userid, "member");
    bool_t* r = o_put_groupl_1(&m, c);
    return r && *r;
}

TEST_F(Omega, PhoneBookPermissionsForOwnerGroupEverybodyAndTheAdministrator) {
    ASSERT_NO_FATAL_FAILURE(start_omega());
    ASSERT_TRUE(join_g1(clnt));
    // The owner may do everything, the group read and delete, everybody
    // else read only in PUB.
    o_tebu priv = book("PRIV", 63, 1 | 16, 0);
    strcpy(priv.par[0], "dropped for a plain phone book");
    ASSERT_TRUE(put_book(clnt, "alpha1", "anyone", priv)); // a new book needs nothing
    ASSERT_TRUE(put_book(clnt, "alpha1", "owner", book("PUB", 63, 0, 1)));

    struct Case {
        const char *host, *user, *book;
        int kind;
        bool allowed;
    } cases[] = {
        {"alpha1", "owner", "PRIV", 5, true},     {"alpha1", "owner", "PRIV", 2, true},
        {"alpha2", "owner", "PRIV", 0, false}, // the owner's name on another server
        {"alpha1", "member", "PRIV", 0, true},    {"alpha1", "member", "PRIV", 4, true},
        {"alpha1", "member", "PRIV", 2, false},   {"alpha1", "stranger", "PRIV", 0, false},
        {"alpha1", "stranger", "PUB", 0, true},   {"alpha1", "stranger", "PUB", 3, false},
        {"anywhere", "FAXADM", "PRIV", 5, true},  {"alpha1", "stranger", "NONE", 5, true},
        {"alpha1", "stranger", "NONE", 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(allowed(clnt, c.host, c.user, c.book, c.kind), c.allowed)
            << c.user << "@" << c.host << " " << c.book << " kind " << c.kind;
    EXPECT_TRUE(has(logbuch(), "o_check_perm (member@alpha1,PRIV,DELETE_ENTRY) : allowed"));

    // Writes under the same rules; a refusal is logged with the sets.
    EXPECT_TRUE(put_entry(clnt, "alpha1", "owner", "PRIV", "e1"));
    EXPECT_FALSE(put_entry(clnt, "alpha1", "member", "PRIV", "e2"));
    std::string log = logbuch();
    EXPECT_TRUE(
        has(log, "permission denied: member@alpha1,2,owner@alpha1,G1 0000003f,00000011,00000000"))
        << log;
    EXPECT_TRUE(has(log, "o_put_tebul (PRIV,e2) : permission denied (ADD)"));
    EXPECT_FALSE(put_book(clnt, "alpha1", "stranger", book("PRIV", 63, 63, 63)));
    EXPECT_TRUE(has(logbuch(), "o_put_tebu (PRIV) : permission denied, not ok"));

    // Reads: a refused reader sees nothing of the book.
    o_get_tebu_i g;
    memset(&g, 0, sizeof g);
    strcpy(g.userh, "alpha1");
    strcpy(g.useru, "stranger");
    strcpy(g.tbuchid, "PRIV");
    o_tebu* seen = o_get_tebu_1(&g, clnt);
    ASSERT_NE(seen, nullptr);
    EXPECT_STREQ(seen->tbuchid, "");
    EXPECT_STREQ(seen->owneru, "");
    strcpy(g.useru, "owner");
    seen = o_get_tebu_1(&g, clnt);
    ASSERT_NE(seen, nullptr);
    EXPECT_STREQ(seen->tbuchid, "PRIV");
    EXPECT_STREQ(seen->par[0], ""); // plain phone books keep no parameters

    // The administrator may replace the book; deleting it takes its entries.
    EXPECT_TRUE(put_entry(clnt, "x", "FAXADM", "PRIV", "e3"));
    o_del_tebu_i d;
    memset(&d, 0, sizeof d);
    strcpy(d.userh, "alpha1");
    strcpy(d.useru, "owner");
    strcpy(d.tbuchid, "PRIV");
    EXPECT_TRUE(*o_del_tebu_1(&d, clnt));
    EXPECT_TRUE(has(logbuch(), "o_del_tebu (PRIV) : ok, 2 entries"));

    // A missing book is told by the lookup's text; the lines word for word.
    EXPECT_FALSE(*o_del_tebu_1(&d, clnt));
    EXPECT_FALSE(put_entry(clnt, "alpha1", "owner", "PRIV", "e4"));
    o_del_tebul_i de;
    memset(&de, 0, sizeof de);
    strcpy(de.userh, "alpha1");
    strcpy(de.useru, "owner");
    strcpy(de.tbuchid, "PUB");
    strcpy(de.telid, "e9");
    EXPECT_FALSE(*o_del_tebul_1(&de, clnt));
    strcpy(de.tbuchid, "PRIV");
    EXPECT_FALSE(*o_del_tebul_1(&de, clnt));
    EXPECT_FALSE(allowed(clnt, "alpha1", "owner", "PUB", 9));
    log = logbuch();
    for (const char* line : {
             "o_del_tebu (PRIV) : tebu (PRIV) unknown : ",
             "o_put_tebul (PRIV,e4) : tebu (PRIV) unknown : ",
             "o_put_tebul (PRIV,e1) : ok",
             "o_del_tebul (PUB,e9) : not found",
             "o_del_tebul (PRIV,e9) : tebu (PRIV) unknown : ",
             "o_check_perm (owner@alpha1,PUB,) : denied",
             "o_check_perm (stranger@alpha1,NONE,CHANGE_PERM) : tebu (NONE) unknown : allowed",
             "o_get_tebu (PRIV) : permission denied",
             "o_get_tebu (PRIV) : ok",
         })
        EXPECT_TRUE(has_line(log, line)) << line << "\n" << log;
}

// Adding an entry and changing one are two rights: an owner (or a group)
// with one of them may do that and not the other, and a refused change
// leaves the stored entry as it was.
TEST_F(Omega, AddingAndChangingEntriesAreSeparateRights) {
    ASSERT_NO_FATAL_FAILURE(start_omega());
    ASSERT_TRUE(join_g1(clnt));
    const unsigned char read = 1, add = 4, modify = 8;
    ASSERT_TRUE(put_book(clnt, "alpha1", "owner", book("OADD", read | add, 0, 0)));
    ASSERT_TRUE(put_book(clnt, "alpha1", "owner", book("OMOD", read | modify, 0, 0)));
    ASSERT_TRUE(put_book(clnt, "alpha1", "owner", book("GADD", 63, read | add, 0)));
    ASSERT_TRUE(put_book(clnt, "alpha1", "owner", book("GMOD", 63, read | modify, 0)));
    auto comment_of = [&](const char* id, const char* telid) {
        o_get_tebul_i g;
        memset(&g, 0, sizeof g);
        strcpy(g.userh, "alpha1");
        strcpy(g.useru, "FAXADM");
        strcpy(g.tbuchid, id);
        strcpy(g.telid, telid);
        o_tebul* e = o_get_tebul_1(&g, clnt);
        return e && strcmp(e->telid, telid) == 0 ? std::string(e->comment) : std::string("(none)");
    };
    for (const char* id : {"OADD", "OMOD", "GADD", "GMOD"})
        ASSERT_TRUE(put_entry(clnt, "alpha1", "FAXADM", id, "old", "as stored")) << id;

    const struct {
        const char *user, *book, *entry;
        bool allowed;
        const char* word; // in the refusal's log line
    } cases[] = {
        {"owner", "OADD", "new", true, ""},        {"owner", "OADD", "old", false, "(MODIFY)"},
        {"owner", "OMOD", "new", false, "(ADD)"},  {"owner", "OMOD", "old", true, ""},
        {"member", "GADD", "new", true, ""},       {"member", "GADD", "old", false, "(MODIFY)"},
        {"member", "GMOD", "new", false, "(ADD)"}, {"member", "GMOD", "old", true, ""},
    };
    for (const auto& c : cases) {
        std::string what = std::string(c.user) + " puts " + c.book + ":" + c.entry;
        EXPECT_EQ(put_entry(clnt, "alpha1", c.user, c.book, c.entry, "written"), c.allowed) << what;
        std::string before = std::string(c.entry) == "old" ? "as stored" : "(none)";
        EXPECT_EQ(comment_of(c.book, c.entry), c.allowed ? "written" : before) << what;
        if (!c.allowed)
            EXPECT_TRUE(has(logbuch(), std::string("o_put_tebul (") + c.book + "," + c.entry +
                                           ") : permission denied " + c.word))
                << what;
    }
}

// The ids of a block listing of phone books or entry groups as a user of
// alpha1 sees them; the reply's count must match its list.
template <class Q, class O, class Id>
std::vector<std::string> block_ids(CLIENT* c, O* (*call)(Q*, CLIENT*), const char* user,
                                   const char* start, int count, Id id_of) {
    Q q;
    memset(&q, 0, sizeof q);
    strcpy(q.userh, "alpha1");
    strcpy(q.useru, user);
    strcpy(q.startpos, start);
    q.count = count;
    O* r = call(&q, c);
    std::vector<std::string> ids;
    for (auto* n = r ? r->list : nullptr; n; n = n->next)
        ids.push_back(id_of(n->rec));
    EXPECT_EQ(r ? r->count : -1, (int)ids.size());
    return ids;
}

TEST_F(Omega, PhoneBooksAndEntryGroupsListInBlocksWithoutWhatTheReaderMayNotSee) {
    ASSERT_NO_FATAL_FAILURE(start_omega());
    // "B" and "TB" only their owner may read.
    for (const char* id : {"A", "B", "C", "D"})
        ASSERT_TRUE(put_book(clnt, "alpha1", "owner", book(id, 63, 0, id[0] == 'B' ? 0 : 1)));
    for (const char* id : {"TA", "TB", "TC", "TD"}) {
        o_put_tgroup_i tg;
        memset(&tg, 0, sizeof tg);
        strcpy(tg.userh, "alpha1");
        strcpy(tg.useru, "owner");
        strcpy(tg.rec.groupid, id);
        strcpy(tg.rec.ownerh, "alpha1");
        strcpy(tg.rec.owneru, "owner");
        tg.rec.perms[0] = 63;
        tg.rec.perms[2] = id[1] == 'B' ? 0 : 1;
        ASSERT_TRUE(*o_put_tgroup_1(&tg, clnt));
    }
    using Ids = std::vector<std::string>;
    struct Case {
        const char* user;
        const char* start;
        int count;
        Ids want;
    } cases[] = {
        {"stranger", "", 10, {"A", "C", "D"}},
        {"owner", "", 10, {"A", "B", "C", "D"}},
        {"stranger", "A", 2, {"A", "C"}},
        {"stranger", "BB", -2, {"A"}},
        {"stranger", "C", -2, {"A", "C"}},
        {"stranger", "Z", -1, {"D"}},
        {"stranger", "B", 0, {}},
        {"owner", "B", 0, {"B"}},
        {"stranger", "B", 1, {"C"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(block_ids(clnt, o_get_tebu_llb_1, c.user, c.start, c.count,
                            [](const o_tebu& b) { return std::string(b.tbuchid); }),
                  c.want)
            << c.user << " " << c.start << " " << c.count;
        std::string start = c.start[0] ? std::string("T") + c.start : "";
        EXPECT_EQ(block_ids(clnt, o_get_tgroup_llb_1, c.user, start.c_str(), c.count,
                            [](const o_tgroup& g) { return std::string(g.groupid + 1); }),
                  c.want)
            << c.user << " T" << c.start << " " << c.count;
    }
}

TEST_F(Omega, EntryGroupsAndTheStationIdentificationSearch) {
    ASSERT_NO_FATAL_FAILURE(start_omega());
    ASSERT_TRUE(put_book(clnt, "alpha1", "owner", book("PUB", 63, 0, 1)));
    ASSERT_TRUE(put_book(clnt, "alpha1", "owner", book("common", 63, 0, 63)));
    ASSERT_TRUE(put_entry(clnt, "alpha1", "owner", "PUB", "mine"));
    ASSERT_TRUE(put_entry(clnt, "alpha1", "owner", "common", "public"));

    // Entries of one book by network type, in blocks that end at the book.
    for (const char* id : {"n1", "n2", "t1"}) {
        o_put_tebul_i q;
        memset(&q, 0, sizeof q);
        strcpy(q.userh, "alpha1");
        strcpy(q.useru, "owner");
        strcpy(q.rec.tbuchid, "PUB");
        strcpy(q.rec.telid, id);
        q.rec.nettype = id[0] == 't' ? 2 : 1;
        ASSERT_TRUE(*o_put_tebul_1(&q, clnt));
    }
    auto entries = [&](int selection, const char* start, int count) {
        o_get_tebul_ll_i q;
        memset(&q, 0, sizeof q);
        strcpy(q.userh, "alpha1");
        strcpy(q.useru, "stranger");
        strcpy(q.tbuchid, "PUB");
        q.selection = selection;
        strcpy(q.startpos, start);
        q.count = count;
        o_get_tebul_ll_o* r = o_get_tebul_ll_1(&q, clnt);
        std::vector<std::string> ids;
        for (o_tebul_ll* n = r ? r->list : nullptr; n; n = n->next)
            ids.push_back(n->rec.telid);
        return ids;
    };
    using Ids = std::vector<std::string>;
    EXPECT_EQ(entries(2, "", 10), (Ids{"mine", "n1", "n2"}));
    EXPECT_EQ(entries(4, "", 10), Ids{"t1"});
    EXPECT_EQ(entries(6, "zzz", -2), (Ids{"n2", "t1"}));
    EXPECT_EQ(entries(6, "n2", 10), (Ids{"n2", "t1"})); // "common" is another book

    // The named book before "common", "common" before the others.
    o_lookup_tsi_i l;
    memset(&l, 0, sizeof l);
    strcpy(l.tsi, "+49 30 1234567");
    strcpy(l.phonedir, "PUB");
    o_lookup_tsi_o* r = o_lookup_tsi_1(&l, clnt);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->retcode, 0);
    EXPECT_STREQ(r->rec.telid, "mine");
    strcpy(l.phonedir, "OTHER");
    r = o_lookup_tsi_1(&l, clnt);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->rec.telid, "public");
    l.tsi[0] = '\0';
    l.checkall = TRUE;
    r = o_lookup_tsi_1(&l, clnt);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->retcode, 25);

    // An entry group owned by "owner": others may only read.
    o_put_tgroup_i tg;
    memset(&tg, 0, sizeof tg);
    strcpy(tg.userh, "alpha1");
    strcpy(tg.useru, "owner");
    strcpy(tg.rec.groupid, "TG");
    strcpy(tg.rec.ownerh, "alpha1");
    strcpy(tg.rec.owneru, "owner");
    tg.rec.perms[0] = 63;
    tg.rec.perms[2] = 1;
    ASSERT_TRUE(*o_put_tgroup_1(&tg, clnt));
    o_put_tgroupl_i add;
    memset(&add, 0, sizeof add);
    strcpy(add.userh, "alpha1");
    strcpy(add.useru, "stranger");
    strcpy(add.rec.groupid, "TG");
    strcpy(add.rec.tbuchid, "PUB");
    strcpy(add.rec.telid, "mine");
    EXPECT_FALSE(*o_put_tgroupl_1(&add, clnt));
    strcpy(add.useru, "owner");
    EXPECT_TRUE(*o_put_tgroupl_1(&add, clnt));
    o_get_tgroupl_ll_i list;
    memset(&list, 0, sizeof list);
    strcpy(list.userh, "alpha1");
    strcpy(list.useru, "stranger");
    strcpy(list.groupid, "TG");
    o_get_tgroupl_ll_o* members = o_get_tgroupl_ll_1(&list, clnt);
    ASSERT_NE(members, nullptr);
    ASSERT_EQ(members->count, 1);
    EXPECT_STREQ(members->list->rec.telid, "mine");
    o_del_tgroup_i del;
    memset(&del, 0, sizeof del);
    strcpy(del.userh, "alpha1");
    strcpy(del.useru, "stranger");
    strcpy(del.groupid, "TG");
    EXPECT_FALSE(*o_del_tgroup_1(&del, clnt));
    strcpy(del.useru, "owner");
    EXPECT_TRUE(*o_del_tgroup_1(&del, clnt));
    EXPECT_TRUE(has(logbuch(), "o_del_tgroup (TG) : ok, 1 entries"));
}

// ---- reply addresses ------------------------------------------------------------------

short put_reply(CLIENT* c, const char* tsi, const char* phone, bool barred) {
    o_put_reply_addr_i q;
    memset(&q, 0, sizeof q);
    q.vers = 0;
    q.o_put_reply_addr_i_u.v0.nettype = 1;
    strcpy(q.o_put_reply_addr_i_u.v0.tsi, tsi);
    strcpy(q.o_put_reply_addr_i_u.v0.phone, phone);
    q.o_put_reply_addr_i_u.v0.barred = barred;
    short* r = o_put_reply_addr_1(&q, c);
    return r ? *r : -1;
}

o_reply_addr_v0 get_reply(CLIENT* c, const char* tsi, short* status) {
    o_get_reply_addr_i q;
    memset(&q, 0, sizeof q);
    q.o_get_reply_addr_i_u.v0.nettype = 1;
    strcpy(q.o_get_reply_addr_i_u.v0.tsi, tsi);
    o_get_reply_addr_o* r = o_get_reply_addr_1(&q, c);
    o_reply_addr_v0 out;
    memset(&out, 0, sizeof out);
    *status = r ? r->retcode : -1;
    if (r) out = r->rec.o_reply_addr_u.v0;
    return out;
}

TEST_F(Omega, ReplyAddressesAreLearntConfirmedAndBarred) {
    ASSERT_NO_FATAL_FAILURE(start_omega());
    EXPECT_EQ(put_reply(clnt, "1234", "0301234", false), 24);
    EXPECT_TRUE(has(logbuch(), "TSI too short, not ok"));
    EXPECT_EQ(put_reply(clnt, "+49 30 1234567", "", false), 33);
    EXPECT_TRUE(has(logbuch(), "missing phone, not ok"));

    // A new pair whose digits match well enough.
    EXPECT_EQ(put_reply(clnt, "+49 30 1234567", "0301234567", false), 0);
    short st = 0;
    o_reply_addr_v0 a = get_reply(clnt, "+49 30 1234567", &st);
    EXPECT_EQ(st, 0);
    EXPECT_STREQ(a.phone, "0301234567");
    EXPECT_EQ(a.count, 1);
    EXPECT_GE(a.match, 300);
    EXPECT_EQ(put_reply(clnt, "+49 30 1234567", "0301234567", false), 0);
    EXPECT_EQ(get_reply(clnt, "+49 30 1234567", &st).count, 2);

    // An unrelated number is not learnt, neither new nor over a better one.
    EXPECT_EQ(put_reply(clnt, "+1 202 888 7777", "0301234567", false), 34);
    EXPECT_TRUE(has(logbuch(), "ignore bad match, not ok"));
    get_reply(clnt, "+1 202 888 7777", &st);
    EXPECT_EQ(st, 25);
    EXPECT_EQ(put_reply(clnt, "+49 30 1234567", "0309999567", false), 34);
    EXPECT_TRUE(has(logbuch(), "ignore lower match, not ok"));

    // Barring: -1, then one lower per report; below -10 the TSI is barred.
    const char* tsi = "+49 40 7654321";
    for (int i = 1; i <= 11; i++) {
        ASSERT_EQ(put_reply(clnt, tsi, "0407654321", true), 0);
        a = get_reply(clnt, tsi, &st);
        EXPECT_EQ(a.count, -i);
        EXPECT_EQ(a.barred, i == 11) << i;
    }
    // A confirmation with the same number lifts the bar.
    EXPECT_EQ(put_reply(clnt, tsi, "0407654321", false), 0);
    a = get_reply(clnt, tsi, &st);
    EXPECT_EQ(a.count, 1);
    EXPECT_FALSE(a.barred);
    EXPECT_GE(a.match, 300);
}

// ---- gateway users ---------------------------------------------------------------------

o_get_gwuser_o* gw_by_address(CLIENT* c, const char* type, const char* address) {
    o_get_gwuser_i q;
    memset(&q, 0, sizeof q);
    q.vers = 3;
    strcpy(q.o_get_gwuser_i_u.v3.gw_type, type);
    strcpy(q.o_get_gwuser_i_u.v3.mailaddr, address);
    q.o_get_gwuser_i_u.v3.outversion = 1;
    return o_get_gwuser_1(&q, c);
}

std::string gw_by_line(CLIENT* c, const char* line) {
    o_get_gwuser_i q;
    memset(&q, 0, sizeof q);
    q.vers = 2;
    strcpy(q.o_get_gwuser_i_u.v2.gw_type, "SMTP");
    strcpy(q.o_get_gwuser_i_u.v2.lineid, line);
    q.o_get_gwuser_i_u.v2.touch = TRUE;
    q.o_get_gwuser_i_u.v2.outversion = 1;
    o_get_gwuser_o* r = o_get_gwuser_1(&q, c);
    if (!r) return "<no answer>";
    if (r->retcode) return "<" + std::to_string(r->retcode) + ">";
    return r->rec.o_gwuser_u.v1.mailaddr;
}

TEST_F(Omega, GatewayUsersAreStoredLowerCaseAndLinesCycleThroughTheirAddresses) {
    // Two addresses of line 12, accessed at 100 and 200.
    ASSERT_EQ(with_library(dir, dir,
                           [] {
                               FileDes* m = nullptr;
                               if (Open("MAILUSER", &m, 0) != 0) _exit(4);
                               struct {
                                   const char* a;
                                   long t;
                               } rows[] = {{"zweite@example.org", 200}, {"erste@example.org", 100}};
                               for (auto& r : rows) {
                                   s_str(m, "TYPEID", 1, "SMTP");
                                   s_str(m, "MAILADDR", 1, r.a);
                                   s_str(m, "LINEID", 1, "12");
                                   s_time(m, "LASTACC", 1, r.t);
                                   WriteKey(m);
                               }
                           }),
              0);
    ASSERT_NO_FATAL_FAILURE(start_omega());
    EXPECT_EQ(gw_by_line(clnt, "12"), "erste@example.org");
    EXPECT_EQ(gw_by_line(clnt, "12"), "zweite@example.org");
    EXPECT_EQ(gw_by_line(clnt, "13"), "<25>");

    o_gwuser u;
    memset(&u, 0, sizeof u);
    u.vers = 1;
    strcpy(u.o_gwuser_u.v1.gw_type, "SMTP");
    strcpy(u.o_gwuser_u.v1.mailaddr, "Hans.Muster@Example.COM");
    strcpy(u.o_gwuser_u.v1.lineid, "30");
    ASSERT_EQ(*o_put_gwuser_1(&u, clnt), 0);
    strcpy(u.o_gwuser_u.v1.mailaddr, "HANS.MUSTER@EXAMPLE.COM");
    ASSERT_EQ(*o_put_gwuser_1(&u, clnt), 0);
    EXPECT_TRUE(has(logbuch(), "o_put_gwuser (1,SMTP,hans.muster@example.com,30) : changed, ok"));
    o_get_gwuser_o* g = gw_by_address(clnt, "SMTP", "hans.MUSTER@example.com");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->retcode, 0);
    EXPECT_STREQ(g->rec.o_gwuser_u.v1.mailaddr, "hans.muster@example.com");
    EXPECT_STREQ(g->rec.o_gwuser_u.v1.lineid, "30");

    o_get_gwuser_ll_i l;
    memset(&l, 0, sizeof l);
    l.vers = 3;
    strcpy(l.o_get_gwuser_ll_i_u.v3.gw_type, "SMTP");
    l.o_get_gwuser_ll_i_u.v3.count = 10;
    l.o_get_gwuser_ll_i_u.v3.outversion = 1;
    o_get_gwuser_ll_o* all = o_get_gwuser_ll_1(&l, clnt);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->count, 3);

    // The first generation's mail users are the type "OMGW".
    o_muser mu;
    memset(&mu, 0, sizeof mu);
    strcpy(mu.mailaddr, "Eva@Example.org");
    strcpy(mu.lineid, "21");
    ASSERT_TRUE(*o_put_muser_1(&mu, clnt));
    char addr[81] = "EVA@example.org";
    o_muser* found = o_get_muser_addr_1(addr, clnt);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->lineid, "21");
    char missing[81] = "nobody@example.org";
    found = o_get_muser_addr_1(missing, clnt);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->mailaddr, "");
    char line21[11] = "21";
    found = o_get_muser_line_1(line21, clnt);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->mailaddr, "eva@example.org");
    o_get_mu_addr_ll_i by_addr;
    memset(&by_addr, 0, sizeof by_addr);
    by_addr.count = 10;
    o_get_mu_ll_o* mus = o_get_muser_addr_ll_1(&by_addr, clnt);
    ASSERT_NE(mus, nullptr);
    ASSERT_EQ(mus->count, 1);
    EXPECT_STREQ(mus->list->rec.mailaddr, "eva@example.org");
    o_get_mu_line_ll_i by_line;
    memset(&by_line, 0, sizeof by_line);
    strcpy(by_line.startpos, "22");
    by_line.count = -10;
    mus = o_get_muser_line_ll_1(&by_line, clnt);
    ASSERT_NE(mus, nullptr);
    ASSERT_EQ(mus->count, 1);
    EXPECT_STREQ(mus->list->rec.lineid, "21");
    g = gw_by_address(clnt, "SMTP", "eva@example.org"); // another gateway type
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->retcode, 25);
}

// ---- callers from outside ----------------------------------------------------------------

TEST_F(Omega, CallersFromOutsideCannotWriteNorBorrowTheAdministratorsRights) {
    std::string outside = sim::outside_address();
    if (outside.empty()) GTEST_SKIP() << "no address besides loopback";
    ASSERT_NO_FATAL_FAILURE(start_omega());
    ASSERT_TRUE(put_book(clnt, "alpha1", "owner", book("PRIV", 63, 0, 0)));
    CLIENT* far = qx_clnt_create(outside.c_str(), OMEGA_PROG_BASE, 1);
    ASSERT_NE(far, nullptr);

    // Reads stay open, but the names in the request carry no rights.
    EXPECT_TRUE(allowed(clnt, "alpha1", "FAXADM", "PRIV", 0));
    EXPECT_FALSE(allowed(far, "alpha1", "FAXADM", "PRIV", 0));
    EXPECT_FALSE(allowed(far, "alpha1", "owner", "PRIV", 0));
    o_get_tebu_i g;
    memset(&g, 0, sizeof g);
    strcpy(g.userh, "alpha1");
    strcpy(g.useru, "FAXADM");
    strcpy(g.tbuchid, "PRIV");
    o_tebu* seen = o_get_tebu_1(&g, far);
    ASSERT_NE(seen, nullptr);
    EXPECT_STREQ(seen->tbuchid, "");

    // Writes are refused and change nothing.
    EXPECT_FALSE(put_entry(far, "alpha1", "FAXADM", "PRIV", "e1"));
    EXPECT_FALSE(put_book(far, "alpha1", "FAXADM", book("NEW", 63, 63, 63)));
    o_user u;
    memset(&u, 0, sizeof u);
    strcpy(u.alphaid, "alpha1");
    strcpy(u.userid, "intruder");
    bool_t* ok = o_put_user_1(&u, far);
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(*ok);
    EXPECT_EQ(put_route(far, route("R1", "", "", "intruder")), 30);
    EXPECT_EQ(put_reply(far, "+49 30 1234567", "0301234567", false), 30);
    std::string log = logbuch();
    EXPECT_TRUE(has(log, "o_put_user : caller " + outside + " not allowed")) << log;
    EXPECT_TRUE(has(log, "permission denied: FAXADM@alpha1,0,owner@alpha1,G1 0000003f,00000000,"
                         "00000000 (caller not trusted)"));
    EXPECT_TRUE(has(log, "o_put_tebul : caller " + outside + " not allowed"));

    o_get_user_i q;
    memset(&q, 0, sizeof q);
    strcpy(q.alphaid, "alpha1");
    strcpy(q.userid, "intruder");
    EXPECT_STREQ(o_get_user_1(&q, clnt)->userid, "");
    EXPECT_EQ(apply(clnt, "L1", "S1"), "<25:>");
    EXPECT_EQ(allowed(clnt, "alpha1", "stranger", "NEW", 5), true); // still missing
    qx_clnt_destroy(far);
}

} // namespace
