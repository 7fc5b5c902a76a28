// Distribution lists and forward jobs in this process; the distribution of
// a document and the originator of a received one against a real omega.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "alpha_env.h"
#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "datlib/dat_start.h"
#include "server.h"
#include "stdenv/dbopen.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>; // host, user

// The list in hand-out order: hosts from the front, members from the front.
Pairs pairs_of(const o_verteiler_alpha* list) {
    Pairs out;
    for (const o_verteiler_alpha* h = list; h; h = h->next)
        for (const str10_ll* m = h->users; m; m = m->next)
            out.emplace_back(h->alphaid, m->id);
    return out;
}

bool recent(const std::string& what) {
    for (long i = kzg.count > KZG_SLOTS ? kzg.count - KZG_SLOTS : 0; i < kzg.count; i++)
        if (strstr(kzg.lines[i % KZG_SLOTS], what.c_str())) return true;
    return false;
}

// omega's answer as it comes over the wire: hosts and members in its order.
o_verteiler_alpha* omega_list(const Pairs& pairs) {
    o_verteiler_alpha* head = nullptr;
    o_verteiler_alpha** tail = &head;
    o_verteiler_alpha* last = nullptr;
    for (const auto& [host, user] : pairs) {
        if (!last || host != last->alphaid) {
            last = static_cast<o_verteiler_alpha*>(calloc(1, sizeof(o_verteiler_alpha)));
            snprintf(last->alphaid, sizeof last->alphaid, "%s", host.c_str());
            *tail = last;
            tail = &last->next;
        }
        str10_ll** m = &last->users;
        while (*m)
            m = &(*m)->next;
        *m = static_cast<str10_ll*>(calloc(1, sizeof(str10_ll)));
        snprintf((*m)->id, sizeof(*m)->id, "%s", user.c_str());
    }
    return head;
}

void free_list(o_verteiler_alpha* list) {
    a_vert holder{};
    holder.list = list;
    a_vert* p = static_cast<a_vert*>(malloc(sizeof(a_vert)));
    *p = holder;
    dispose_a_vert(&p);
}

void drain_forward_list() {
    while (forward_list_pending())
        remove_first_forward();
}

TEST(Distribution, AddingThePairTwiceListsItOnce) {
    o_verteiler_alpha* list = nullptr;
    EXPECT_EQ(add_to_verteiler(&list, "h1", "u1"), 1);
    EXPECT_EQ(add_to_verteiler(&list, "h1", "u1"), 0);
    EXPECT_EQ(pairs_of(list), (Pairs{{"h1", "u1"}}));
    free_list(list);
}

TEST(Distribution, OmegasListIsHandedOutNewestFirstAndTheSkippedPairLeftOut) {
    o_verteiler_alpha* omega = omega_list({{"h1", "u1"}, {"h1", "u2"}, {"h2", "u3"}});
    a_vert* job = nullptr;
    ASSERT_EQ(make_a_vert(omega, &job, nullptr, nullptr), job);
    EXPECT_EQ(pairs_of(job->list), (Pairs{{"h2", "u3"}, {"h1", "u2"}, {"h1", "u1"}}));
    ASSERT_NE(job->host, nullptr);
    EXPECT_STREQ(job->host->alphaid, "h2");
    EXPECT_STREQ(job->member->id, "u3");
    EXPECT_TRUE(recent("make_a_vert : entering (u2@h1)"));
    dispose_a_vert(&job);
    EXPECT_EQ(job, nullptr);
    dispose_a_vert(&job); // null: nothing

    make_a_vert(omega, &job, "h1", "u1");
    EXPECT_EQ(pairs_of(job->list), (Pairs{{"h2", "u3"}, {"h1", "u2"}}));
    EXPECT_TRUE(recent("make_a_vert : ignoring (u1@h1)"));
    dispose_a_vert(&job);

    // An empty answer: no recipients and no cursor.
    make_a_vert(nullptr, &job, nullptr, nullptr);
    EXPECT_EQ(job->list, nullptr);
    EXPECT_EQ(job->host, nullptr);
    EXPECT_EQ(job->member, nullptr);
    dispose_a_vert(&job);
    free_list(omega);
}

TEST(Distribution, ForwardListIsFifoAndTheShutdownEndsWithUndeliverableJobs) {
    // Program numbers of our own, so that a nue of an installation running
    // on this machine does not answer the pass below.
    setenv("QUORIXRPCOFFSET", std::to_string(sim::private_offset()).c_str(), 1);
    unsetenv("QUORIXRPCPORT");
    o_verteiler_alpha* omega = omega_list({{"h1", "u1"}, {"h2", "u2"}});
    a_vert *first = nullptr, *second = nullptr;
    make_a_vert(omega, &first, nullptr, nullptr);
    make_a_vert(omega, &second, "h2", "u2");
    EXPECT_FALSE(forward_list_pending());
    EXPECT_EQ(add_a_verteiler(first), first);
    add_a_verteiler(second);
    EXPECT_TRUE(forward_list_pending());
    EXPECT_EQ(forward_list_head(), first);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(forward_members_left(), 3);

    remove_first_forward();
    EXPECT_EQ(forward_list_head(), second);
    EXPECT_EQ(forward_members_left(), 1);
    // No nue here: the pass skips the remote target, and the shut-down
    // ends with the list empty.
    finish_forwards();
    EXPECT_TRUE(recent("nue error, not ok"));
    EXPECT_FALSE(forward_list_pending());
    EXPECT_EQ(forward_members_left(), 0);
    finish_forwards(); // nothing queued: returns at once
    free_list(omega);
}

// The forward list after it has run empty: what is queued then is found
// again, first in first out.  Each step is "+" (queue a job) or "-" (take
// the first one off); the jobs are numbered in the order they were queued.
TEST(Distribution, TheForwardListFindsTheNextJobAfterRunningEmpty) {
    const struct {
        const char* steps;
        std::vector<int> left; // the jobs still queued, first to last
    } cases[] = {
        {"+-+", {2}},   {"+-++", {2, 3}}, {"++--+", {3}}, {"++--++", {3, 4}},
        {"+-+-+", {3}}, {"+-+--+", {3}},  {"-+", {1}},    {"++-+", {2, 3}},
    };
    for (const auto& c : cases) {
        std::vector<a_vert*> jobs;
        for (const char* s = c.steps; *s; ++s) {
            if (*s == '+') {
                auto* v = static_cast<a_vert*>(calloc(1, sizeof(a_vert)));
                jobs.push_back(v);
                add_a_verteiler(v);
            } else {
                remove_first_forward();
            }
        }
        std::vector<int> left;
        for (a_vert* v = forward_list_head(); v && left.size() <= jobs.size(); v = v->next)
            // A freed job's memory may come back for a later one: the
            // latest job at that address is the queued one.
            left.push_back(int(jobs.rend() - std::find(jobs.rbegin(), jobs.rend(), v)));
        EXPECT_EQ(left, c.left) << c.steps;
        EXPECT_EQ(forward_list_pending(), !c.left.empty()) << c.steps;
        drain_forward_list();
    }
}

// ---- against a real omega ------------------------------------------------

class WithOmega : public ::testing::Test {
  protected:
    alphatest::Installation inst;
    CLIENT* o = nullptr;
    void SetUp() override {
        // As in the server: a peer that went away must not end the process,
        // and a handle left by an earlier test in this process is dropped.
        signal(SIGPIPE, SIG_IGN);
        if (omega_clnt_var) qx_clnt_destroy(omega_clnt_var);
        omega_clnt_var = nullptr;
        omega_err_count = 0;
        omega_next_try = 0;
        ASSERT_TRUE(inst.start_all(true));
        o = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
        ASSERT_NE(o, nullptr);
    }
    void TearDown() override {
        drain_forward_list();
        if (o) qx_clnt_destroy(o);
        inst.teardown();
    }
    void put_user(const char* host, const char* user) {
        ASSERT_TRUE(inst.put_o_user(host, user)) << user << "@" << host;
    }
    void put_member(const char* group, const char* host, const char* user) {
        ASSERT_TRUE(inst.put_o_member(group, host, user));
    }
    std::string omega_log() const { return sim::read_file(inst.root + "/omega/logbuch"); }
};

TEST_F(WithOmega, GroupOnTwoHostsGivesOneJobWithBothHostsAndTheRecord) {
    put_user("alphahost", "u1");
    put_user("otherhost", "u3");
    put_member("G", "alphahost", "u1");
    put_member("G", "otherhost", "u3");
    a_s_rec_new send{};
    send.vers = 0; // an older row: the job keeps it in the newer form
    send.a_s_rec_new_u.v0.faxid = 17;
    strcpy(send.a_s_rec_new_u.v0.comment, "report");
    send.a_s_rec_new_u.v0.res = 99;
    a_vert* job = nullptr;
    char log[512] = "";
    ASSERT_TRUE(
        distribute_doc("alphahost", "", "G", 0, &send, nullptr, nullptr, &job, log, sizeof log))
        << log;
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(forward_list_head(), job);
    EXPECT_EQ(job->next, nullptr);
    Pairs got = pairs_of(job->list);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Pairs{{"alphahost", "u1"}, {"otherhost", "u3"}}));
    EXPECT_EQ(job->host, job->list);
    EXPECT_EQ(job->topf, 0);
    EXPECT_EQ(job->s.vers, 1);
    EXPECT_EQ(job->s.a_s_rec_new_u.v1.faxid, 17);
    EXPECT_STREQ(job->s.a_s_rec_new_u.v1.comment, "report");
    EXPECT_EQ(job->s.a_s_rec_new_u.v1.res, 99);
    EXPECT_EQ(job->s.a_s_rec_new_u.v1.timeout, 0);

    // A pool record goes with a pool distribution, queued behind the first.
    a_p_rec pool{};
    pool.faxid = 5;
    strcpy(pool.userid, "u1");
    a_vert* second = nullptr;
    ASSERT_TRUE(distribute_doc("alphahost", "u1", "", 2, nullptr, nullptr, &pool, &second, log,
                               sizeof log));
    EXPECT_EQ(job->next, second);
    EXPECT_EQ(second->topf, 2);
    EXPECT_EQ(second->p.faxid, 5);
    EXPECT_EQ(pairs_of(second->list), (Pairs{{"alphahost", "u1"}}));
    EXPECT_NE(omega_log().find("o_make_verteiler (@alphahost,G)"), std::string::npos);
}

TEST_F(WithOmega, EmptyExpansionDefaultsAndOmegaDownQueuesNothing) {
    a_e_rec_new rec{};
    rec.vers = 1;
    rec.a_e_rec_new_u.v1.faxid = 8;
    struct Case {
        const char* host;
        const char* user;
        const char* group;
        Pairs want;
        const char* line;
    } cases[] = {
        {"otherhost",
         "nobody",
         "",
         {{"otherhost", "nobody"}},
         "$a_distribute.empty_list: defaults to nobody@otherhost"},
        {"otherhost",
         "",
         "NOGROUP",
         {{"alphahost", ""}},
         "$a_distribute.empty_list: defaults to @alphahost"},
    };
    for (const Case& c : cases) {
        a_vert* job = nullptr;
        char log[512] = "";
        ASSERT_TRUE(distribute_doc(c.host, c.user, c.group, 1, nullptr, &rec, nullptr, &job, log,
                                   sizeof log))
            << log;
        EXPECT_EQ(pairs_of(job->list), c.want) << c.user;
        EXPECT_EQ(job->host, job->list);
        EXPECT_EQ(job->member, job->list->users);
        EXPECT_EQ(job->topf, 1);
        EXPECT_EQ(job->e.a_e_rec_new_u.v1.faxid, 8);
        EXPECT_TRUE(recent(c.line)) << c.line;
    }
    EXPECT_EQ(forward_members_left(), 2);

    inst.stop_omega();
    a_vert* job = reinterpret_cast<a_vert*>(1);
    char log[512] = "";
    EXPECT_FALSE(
        distribute_doc("alphahost", "u1", "", 1, nullptr, &rec, nullptr, &job, log, sizeof log));
    EXPECT_EQ(job, nullptr);
    // The handle was open: the call finds omega gone.
    EXPECT_NE(std::string(log).find("omega connection lost, "), std::string::npos) << log;
    EXPECT_EQ(forward_members_left(), 2);
    // A kind without its record is refused before omega is asked.
    EXPECT_FALSE(
        distribute_doc("alphahost", "u1", "", 0, nullptr, &rec, nullptr, &job, log, sizeof log));
}

// ---- the originator of a received document ----------------------------------

using alphatest::with_tables;

TEST_F(WithOmega, OriginatorFromThePhoneBooksWithTheUsersSelection) {
    auto book = [&](const char* id) {
        o_put_tebu_i q;
        memset(&q, 0, sizeof q);
        strcpy(q.userh, "alphahost");
        strcpy(q.useru, "u1");
        strcpy(q.rec.tbuchid, id);
        strcpy(q.rec.ownerh, "alphahost");
        strcpy(q.rec.owneru, "u1");
        q.rec.perms[0] = q.rec.perms[1] = q.rec.perms[2] = 63;
        bool_t* ok = o_put_tebu_1(&q, o);
        ASSERT_TRUE(ok && *ok) << id;
    };
    auto entry = [&](const char* id, const char* telid, const char* tsi, const char* comment) {
        o_put_tebul_i q;
        memset(&q, 0, sizeof q);
        strcpy(q.userh, "alphahost");
        strcpy(q.useru, "u1");
        strcpy(q.rec.tbuchid, id);
        strcpy(q.rec.telid, telid);
        strcpy(q.rec.tsi, tsi);
        strcpy(q.rec.comment, comment);
        q.rec.nettype = 1;
        bool_t* ok = o_put_tebul_1(&q, o);
        ASSERT_TRUE(ok && *ok) << telid;
    };
    book("common");
    book("PRIV");
    entry("common", "acme", "+49 30 1234567", "Acme office");
    entry("PRIV", "acmep", "+49 30 1234567", "Acme, my contact");
    entry("common", "bare", "+49 40 7654321", "");
    struct Case {
        const char* tsi;
        const char* host;
        const char* want;
        const char* line;
    } cases[] = {
        {"12345", "alphahost", "12345", "lookup_orig (12345,u1@alphahost) : 12345"},
        // The user's PHONEDIR (first four characters) names the book first,
        // for the local host only.
        {"+49 30 1234567", "alphahost", "Acme, my contact",
         "lookup_orig (+49 30 1234567,u1@alphahost) : (PRIV:acmep) -> Acme, my contact"},
        {"+49 30 1234567", "otherhost", "Acme office",
         "lookup_orig (+49 30 1234567,u1@otherhost) : (common:acme) -> Acme office"},
        {"+49 40 7654321", "alphahost", "common:bare", "(common:bare) -> common:bare"},
        {"+1 555 000000", "alphahost", "+1 555 000000",
         "lookup_orig (+1 555 000000,u1@alphahost) : +1 555 000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(with_tables(inst.root + "/alpha",
                              [&] {
                                  put_usrconf("u1", "PHONEDIR", "PRIVATE");
                                  char out[31] = "x";
                                  lookup_originator(out, c.tsi, c.host, "u1");
                                  if (strcmp(out, c.want) != 0) {
                                      fprintf(stderr, "got \"%s\"\n", out);
                                      return false;
                                  }
                                  return recent(c.line);
                              }),
                  0)
            << c.tsi << "@" << c.host;
    }
    // Five characters or fewer never reach omega.
    EXPECT_EQ(omega_log().find("o_lookup_tsi (12345"), std::string::npos);
    EXPECT_NE(omega_log().find("o_lookup_tsi (+49 30 1234567,PRIV,"), std::string::npos);
}

} // namespace
