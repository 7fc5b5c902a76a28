// The send queue in one process on alpha's own tables, with nue and a real
// omega: the dispatch pass, the serializer, the hand-out to lines and the
// booking of their reports.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "alpha_env.h"
#include "send_env.h"
#include "base/qxutil.h"
#include "procs.h"
#include "sendjob.h"
#include "sendqueue.h"
#include "server.h"
#include "datlib/dat_file.h"
#include "stdenv/dbopen.h"

namespace {

using alphatest::with_tables;
using sendtest::journal;
using sendtest::kzg_has;
using sendtest::row;

// A send job's row: fax to number, due now unless next is given.
bool put_job(long faxid, int prio, int pages, const char* number = "0891234", long next = 0,
             int errstat = 0, const char* user = "hans", int nettype = 1) {
    // The record is zeroed first, so a field not set below starts as 0 or empty. A nonzero errstat
    // lets a test place a job in the middle of its life, for example 2 for one already in
    // transmission.
    a_s_rec_new r{};
    r.vers = 1;
    a_s_rec_v1& s = r.a_s_rec_new_u.v1;
    long now = jetzt();
    s.faxid = static_cast<int>(faxid);
    my_strncpy(s.userid, user, 10);
    s.prio = static_cast<short>(prio);
    s.seiten = static_cast<short>(pages);
    // The wanted time is the same for jobs put in the same second, so tests that need an order by
    // wanted time set it afterwards with change().
    s.sollzeit = static_cast<int>(now - 100);
    // Without next, the due time falls between 100 and 51 seconds ago and rises with the document
    // number, wrapping at 50: job 1 gets now - 99, job 49 now - 51, job 50 again now - 100. Jobs
    // put this way are therefore due at once. A next of 0 means "not given" and can't be stored as
    // a time.
    s.nextzeit = static_cast<int>(next ? next : now - 100 + faxid % 50);
    s.errstat = static_cast<short>(errstat);
    s.sollrepc = 8;
    s.nettype = static_cast<short>(nettype);
    // The time-out lies a day ahead, so a job runs into it only when a test moves it back.
    s.timeout = static_cast<int>(now + 86400);
    my_strncpy(s.empfnr, number, 30);
    return db_put_a_s_rec_new(&r) == 0;
}

// Reads the job's stored row, lets f alter it and writes the whole row back, so fields that f
// doesn't touch keep their current values. Returns false if the row can't be attached or written,
// and f doesn't run in the first case.
bool change(long faxid, const std::function<void(a_s_rec_v1&)>& f) {
    a_s_rec_new r{};
    char msg[256] = "";
    if (db_attach_s_rec(faxid, "FAXADM", &r, msg, sizeof msg) != 0) return false;
    f(r.a_s_rec_new_u.v1);
    return db_put_a_s_rec_new(&r) == 0;
}

// Calls the hand-out service directly, as a line would through RPC. The defaults describe a valid
// request of line L1 for fax documents, so a test changes just the argument it is about.
a_get_sendjob_ll_o* ask(int nettype, int count, int request = 1, int action = 1 << 3,
                        const char* line = "L1", int vers = 0) {
    a_get_sendjob_ll_i in{};
    // The version is set apart from the body: the version 0 arm is filled in whatever vers says,
    // which lets a test send a version the service refuses.
    in.vers = vers;
    a_get_sendjob_ll_i_v0& q = in.a_get_sendjob_ll_i_u.v0;
    q.nettype = static_cast<short>(nettype);
    q.count = count;
    q.request = static_cast<short>(request);
    q.action = action;
    my_strncpy(q.lineid, line, 10);
    return static_cast<a_get_sendjob_ll_o*>(alpha::a_get_sendjob_ll_1_svc(&in, nullptr));
}

// Collects the document numbers in the order of the reply's linked list, so comparisons check the
// order of the hand-out as well as its content. A null list gives an empty vector.
std::vector<long> handed(const a_get_sendjob_ll_o* o) {
    std::vector<long> ids;
    for (const a_sendjob_ll* l = o->list; l; l = l->next)
        ids.push_back(l->job.a_sendjob_u.v0.s.faxid);
    return ids;
}

// Books a line's result through the service itself and returns its status: 0 when booked,
// otherwise the refusal code, such as 25 for a job that isn't in transmission. The status is
// copied out of the service's result, so it stays valid after later calls.
short report(long faxid, int errstat, int istrepc, const char* tsi = "", const char* unit = "",
             int charge = 0, int vers = 1) {
    a_put_s_stat_new_i in{};
    in.vers = vers;
    a_put_s_stat_i_v1& r = in.a_put_s_stat_new_i_u.v1;
    r.faxid = static_cast<int>(faxid);
    r.errstat = static_cast<short>(errstat);
    r.istrepc = static_cast<short>(istrepc);
    r.istzeit = static_cast<int>(jetzt());
    my_strncpy(r.empftsi, tsi, 20);
    my_strncpy(r.charge_unit, unit, 10);
    r.charge_value = charge;
    return *static_cast<short*>(alpha::a_put_s_stat_new_1_svc(&in, nullptr));
}

// The tables of a running server: settings, queue, number table.
void boot() {
    // The settings are loaded before the parts that work from them, so a test must call
    // put_config() before boot() for its entry to count. The assignments below then put the
    // dispatcher's globals into a known state: run level 5 with no change pending, the serializer
    // on and no net type marked ready.
    init_config_cache();
    SetupNumberAssignment();
    init_job_list();
    init_nexttime();
    init_pagetime();
    serialize = 1;
    dispatch_active = 1;
    // One dispatch pass releases at most this many jobs; the first test counts on the 50.
    dispatch_limit = 50;
    runlevel = 5;
    pendingrunlevel = 0;
    pendingtime = NEVER;
    sendebereit = 0;
}

// Releases the due jobs and hands them to the lines as in transmission.
bool release() {
    // TriggerSendJobs() marks due jobs as ready but hands out nothing; a test still has to call
    // ask() or get_next_sendjob_new(). The constant true is only a return value and says nothing
    // about how many jobs were released.
    TriggerSendJobs(jetzt());
    return true;
}

// Gives each test an installation of its own with running servers, the user hans who owns the
// jobs, and one number rule. If an assertion in SetUp() fails, gtest skips the test body but still
// calls TearDown(), so the servers are stopped in that case too.
class Queue : public ::testing::Test {
  protected:
    alphatest::Installation inst;
    void TearDown() override { inst.teardown(); }
    void SetUp() override {
        ASSERT_TRUE(inst.start_all(true));
        ASSERT_TRUE(inst.put_user("hans", 16384));
        // This rule is why a job put with 0891234 leaves as A0891234, and why tests that call
        // insert_job_new() themselves pass the number with the A in front.
        ASSERT_TRUE(inst.put_config("DEST0", "FAX:A0891,1"));
    }
    std::string dir() const { return inst.root + "/alpha"; }
};

TEST_F(Queue, DispatchReleasesByBudgetAndSettlesWhatIsOverdue) {
    // with_tables() runs the body on alpha's tables in dir(). The body returns true when its
    // checks held, and 0 is the result the test expects for that.
    ASSERT_EQ(with_tables(dir(),
                          [] {
                              boot();
                              // Sixty due jobs against a limit of 50 per pass: the first pass must
                              // leave ten behind and the second must take them.
                              for (long id = 1; id <= 60; id++)
                                  CHECK(put_job(id, 100, 1));
                              TriggerSendJobs(jetzt());
                              int ready = 0;
                              for (long id = 1; id <= 60; id++)
                                  ready += row(id).ready;
                              // Because due jobs are left over, minNextZeit stays 0, which makes
                              // the next pass due immediately. Were it set to a later time, the
                              // last ten jobs would wait although their time has come.
                              CHECK(ready == 50 && minNextZeit == 0);
                              // sendebereit holds one bit per net type. The jobs have net type 1,
                              // so bit 1, value 2, must be set once some of them are ready.
                              CHECK((sendebereit & 2) != 0);
                              CHECK(strcmp(row(1).alphaid_xmt, "alphahost") == 0);
                              TriggerSendJobs(jetzt());
                              ready = 0;
                              for (long id = 1; id <= 60; id++)
                                  ready += row(id).ready;
                              CHECK(ready == 60);

                              // One fixed time serves both the rows and the pass below, so the due
                              // time of job 73 can be compared exactly instead of within a range.
                              long now = jetzt();
                              CHECK(put_job(70, 100, 1));
                              // The time-out is passed by ten seconds while the job itself is due,
                              // so the pass must cancel it with state 4 rather than release it.
                              CHECK(change(70, [&](a_s_rec_v1& s) { s.timeout = now - 10; }));
                              // State 2 means in transmission. There nextzeit is a deadline for
                              // the line's report, and as it has already passed, the pass must
                              // book state 9.
                              CHECK(put_job(71, 100, 1, "0891234", 0, 2));
                              // State 5 is a finished one and shouldn't have a due time any more.
                              // The pass keeps the state, sets nextzeit to NEVER so the row isn't
                              // met again, and logs the oddity.
                              CHECK(put_job(72, 100, 1, "0891234", 0, 5));
                              // A job due in an hour stays and sets the next due time.
                              CHECK(put_job(73, 100, 1, "0891234", now + 3600));
                              TriggerSendJobs(now);
                              CHECK(row(70).errstat == 4 && row(70).nextzeit == NEVER);
                              CHECK(journal(70).find("$a_job_timeout_reached::") !=
                                    std::string::npos);
                              CHECK(row(71).errstat == 9 && row(71).nextzeit == NEVER);
                              CHECK(journal(71).find("$ES_9:") != std::string::npos);
                              CHECK(row(72).errstat == 5 && row(72).nextzeit == NEVER);
                              CHECK(kzg_has("(S,72) cannot understand nexttime"));
                              CHECK(!row(73).ready && minNextZeit == now + 3600);

                              // Inactive: a due job stays, the reminder at most every 600 s.
                              CHECK(put_job(74, 100, 1));
                              dispatch_active = 0;
                              // Clearing minNextZeit makes the first AlphaDispatch() act. That
                              // call moves it at least 600 seconds ahead, so the second one, made
                              // at once, writes no further reminder.
                              minNextZeit = 0;
                              AlphaDispatch();
                              AlphaDispatch();
                              CHECK(sendtest::kzg_count("DISPATCH INACTIVE") == 1);
                              CHECK(minNextZeit >= now + 600 && !row(74).ready);
                              return true;
                          }),
              0);
}

TEST_F(Queue, RunLevelsShutDownAfterTheLastTransmissionAndLogUsersOut) {
    ASSERT_EQ(with_tables(dir(),
                          [] {
                              boot();
                              init_login_list();
                              // A job in transmission is what holds the shutdown up in the first
                              // half of this test.
                              CHECK(put_job(1, 100, 1, "0891234", 0, 2));
                              long now = jetzt();
                              pendingrunlevel = 2;
                              HandleRunLevel();
                              // The new level takes effect at once, but the request stays pending
                              // because job 1 is still on a line. pendingtime sets the next
                              // attempt about 60 seconds later, and alpha must not stop before
                              // that.
                              CHECK(runlevel == 2 && pendingrunlevel == 2);
                              CHECK(pendingtime >= now + 60 && pendingtime <= jetzt() + 60);
                              CHECK(!stop_alpha);
                              // With job 1 finished nothing is in transmission, so
                              // HandleRunLevel() moves on to level 1 with pendingtime 0. The stop
                              // itself is made by the next AlphaDispatch(), not here.
                              CHECK(change(1, [](a_s_rec_v1& s) { s.errstat = 5; }));
                              HandleRunLevel();
                              CHECK(pendingrunlevel == 1 && pendingtime == 0);
                              AlphaDispatch();
                              CHECK(stop_alpha);
                              // The stop flag is cleared by hand so the same process can go on to
                              // test level 3.
                              stop_alpha = 0;

                              // 120 users and FAXADM; level 3 logs out 50 per pass.
                              for (int i = 0; i <= 120; i++) {
                                  // A login is added by walking to the end entry, writing the user
                                  // into it and passing it to insert_loginentry(). FAXADM goes in
                                  // first and so stands at the head of the list, which the check
                                  // of login_list_head() below relies on.
                                  LoginEntry* e = login_list_head();
                                  while (!is_end_entry(e))
                                      e = e->next;
                                  snprintf(e->userid, sizeof e->userid, "%s",
                                           i == 0 ? "FAXADM" : ("u" + std::to_string(i)).c_str());
                                  char shown[16];
                                  insert_loginentry(e, shown, false);
                              }
                              pendingrunlevel = 3;
                              // A pendingtime of 0 makes the level change due in the first pass.
                              pendingtime = 0;
                              std::vector<long> left;
                              for (int pass = 0; pass < 4; pass++) {
                                  AlphaDispatch();
                                  left.push_back(live_logins());
                                  // Dispatching must be off from the first pass on, not only after
                                  // the last user has been logged out.
                                  CHECK(!dispatch_active);
                              }
                              // The list starts with 121 logins: 121 - 50 = 71, 71 - 50 = 21, then
                              // the last 20 users go. FAXADM isn't logged out, so the fourth pass
                              // finds nothing to do and the count stays at 1.
                              CHECK((left == std::vector<long>{71, 21, 1, 1}));
                              CHECK(strcmp(login_list_head()->userid, "FAXADM") == 0);
                              // The level counts as reached, and the request is cleared, only when
                              // the users are gone.
                              CHECK(runlevel == 3 && pendingrunlevel == 0);
                              return true;
                          }),
              0);
}

TEST_F(Queue, IdleLoginsAreWarnedAndRemoved) {
    // The setting is in hours: 2 gives a limit of 7200 seconds of idle time. It is written before
    // boot() loads the settings.
    ASSERT_TRUE(inst.put_config("LOGTIMEOUT", "2"));
    ASSERT_EQ(with_tables(dir(),
                          [] {
                              boot();
                              init_login_list();
                              long now = jetzt();
                              for (const char* u : {"warned", "gone", "fresh"}) {
                                  LoginEntry* e = login_list_head();
                                  while (!is_end_entry(e))
                                      e = e->next;
                                  strcpy(e->userid, u);
                                  char shown[16];
                                  insert_loginentry(e, shown, false);
                              }
                              LoginEntry* w = login_list_head();
                              // The first user has been idle for 3900 of the 7200 seconds, so less
                              // than an hour is left and a warning is due. The second is 60
                              // seconds over the limit and must go. The third keeps the time of
                              // its login.
                              w->last = now - 3900;
                              w->next->last = now - 7260;
                              LogCheck();
                              CHECK(live_logins() == 2);
                              // The warning also moves the last activity to now - 3600, so the
                              // user has a full hour from the warning to the logout, not just the
                              // 3300 seconds that were left.
                              CHECK(w->warnings == 1 && w->last == now - 7200 + 3600);
                              // After the removal of "gone" its neighbours are linked to each
                              // other, so w->next is now "fresh".
                              CHECK(strcmp(w->next->userid, "fresh") == 0 &&
                                    w->next->warnings == 0);
                              CHECK(kzg_has("logout warning #1 for user warned"));
                              CHECK(kzg_has("login timed out (gone)"));
                              CHECK(nextlogcheck == now + 600);
                              return true;
                          }),
              0);
}

TEST_F(Queue, SerializerOneJobPerNumberAndBusyRetries) {
    ASSERT_EQ(with_tables(dir(),
                          [] {
                              boot();
                              CHECK(put_job(1, 100, 3));
                              CHECK(put_job(2, 100, 4));
                              a_s_rec_v1 a = row(1), b = row(2);
                              long now = jetzt();
                              // The first job for a number is admitted and holds the number until
                              // delete_job() or a finished booking gives it up.
                              CHECK(insert_job_new(&a, "A0891234"));
                              // The second job is refused, and the wait is written into the record
                              // that was passed in: 3 pages ahead at 30 seconds each give 90
                              // seconds. The upper bound uses a fresh jetzt() because the clock
                              // may have moved on since now was taken.
                              CHECK(!insert_job_new(&b, "A0891234"));
                              CHECK(b.nextzeit >= now + 90 && b.nextzeit <= jetzt() + 90);
                              CHECK(journal(2).find("(duplicate recipient, 3 pages ahead)") !=
                                    std::string::npos);
                              // The holder's time-out: 3 pages x 5 x 30 s.
                              long next = 0;
                              update_job(1, &next, false);
                              CHECK(next >= now + 450 && next <= jetzt() + 450);

                              // The default busy sequence and the queue wait.
                              now = jetzt();
                              // The first argument is the number of attempts. Attempt 1 waits 60
                              // seconds, attempt 3 waits 240, and 0 is treated like 1. Attempt 9
                              // gets 1800 seconds, where the growth ends.
                              CHECK(nexttime(1, 0) == now + 60);
                              CHECK(nexttime(3, 0) == now + 240);
                              CHECK(nexttime(9, 0) == now + 1800);
                              CHECK(nexttime(0, 0) == now + 60);
                              // The second argument is the queue length: for the same fifth
                              // attempt a value of 5 leaves the wait at 960 seconds, while 6
                              // brings it down to 300.
                              CHECK(nexttime(5, 6) == now + 300);
                              CHECK(nexttime(5, 5) == now + 960);
                              CHECK(put_usrconf("FAXADM", "BUSY_SEQ", "1, 4 x 30") == 0);
                              // The sequence is read when init_nexttime() runs, so it must be
                              // called again after the setting has changed.
                              init_nexttime();
                              // The entries are minutes: attempt 2 takes the second one, 4 x 60 =
                              // 240 seconds. Attempt 7 lies beyond the end of the list and takes
                              // the last one, 30 x 60 = 1800. The stray "x" doesn't stop the
                              // reading.
                              CHECK(nexttime(2, 0) == now + 240 && nexttime(7, 0) == now + 1800);
                              // The figures of 90 and 450 seconds above rest on these 30 seconds
                              // per page.
                              CHECK(pagetime(1) == 30 && pagetime(9) == 30);
                              return true;
                          }),
              0);
}

// Jobs waiting for one number leave one at a time as the job before them
// finishes: higher priority (its absolute value) first, among equal ones the
// earlier wanted time, among equal times the lower document number.
TEST_F(Queue, JobsToOneNumberLeaveByPriorityThenWantedTime) {
    ASSERT_EQ(
        with_tables(
            dir(),
            [] {
                boot();
                struct Job {
                    long faxid;
                    int prio;
                    long wanted; // seconds before now
                };
                const Job jobs[] = {{2, 100, 100}, {3, 100, 300}, {4, 300, 50},  {5, 100, 300},
                                    {6, -200, 10}, {7, 100, 200}, {8, 100, 400}, {9, 101, 1}};
                // Job 4 has priority 300, job 6 has 200 once its sign is dropped, and job 9 has
                // 101. The others share 100 and go by age: 8 at 400 seconds, then 3 and 5 at 300
                // with the lower number first, then 7 at 200 and 2 at 100.
                const std::vector<long> expected = {4, 6, 9, 8, 3, 5, 7, 2};
                long now = jetzt();
                CHECK(put_job(1, 100, 1));
                a_s_rec_v1 holder = row(1);
                // Job 1 takes the number first, so the eight jobs under test are refused one after
                // the other and have to queue behind it.
                CHECK(insert_job_new(&holder, "A0891234"));
                for (const Job& j : jobs) {
                    CHECK(put_job(j.faxid, j.prio, 1));
                    // The wanted time is changed before the row is read and offered to the
                    // serializer, which orders the waiting jobs by what it is given at that
                    // moment.
                    CHECK(change(j.faxid, [&](a_s_rec_v1& s) {
                        s.sollzeit = static_cast<int>(now - j.wanted);
                    }));
                    a_s_rec_v1 s = row(j.faxid);
                    CHECK(!insert_job_new(&s, "A0891234"));
                }
                // Each finish releases the first waiting job;
                // it comes back through admission and takes
                // the number.
                std::vector<long> order;
                long current = 1;
                for (size_t n = 0; n < std::size(jobs); n++) {
                    // Giving up the number makes the serializer reset the due time of one waiting
                    // job and note it in that job's journal. This note is how the loop below finds
                    // out which job was chosen.
                    delete_job(current);
                    current = 0;
                    // Journal entries stay, so a job that left in an earlier round would match
                    // again; those already in order are skipped. If no new job has the note,
                    // current stays 0 and the check after the loop fails.
                    for (const Job& j : jobs)
                        if (std::find(order.begin(), order.end(), j.faxid) == order.end() &&
                            journal(j.faxid).find("serializer reset nextzeit") != std::string::npos)
                            current = j.faxid;
                    CHECK(current != 0);
                    order.push_back(current);
                    a_s_rec_v1 s = row(current);
                    // The released job must take the number itself, otherwise the next round would
                    // have no holder whose end could release another job.
                    CHECK(insert_job_new(&s, "A0891234"));
                }
                if (order != expected) {
                    std::string got;
                    for (long id : order)
                        got += " " + std::to_string(id);
                    fprintf(stderr, "left in the order%s\n", got.c_str());
                }
                CHECK(order == expected);
                return true;
            }),
        0);
}

TEST_F(Queue, AFinishedJobActivatesTheNextWaitingOneButNotANightJobOutOfTariff) {
    // The cheap period is one minute after midnight: never now.
    ASSERT_TRUE(inst.put_config("RATE1a0", "1234567,0000-0001"));
    ASSERT_EQ(with_tables(dir(),
                          [] {
                              boot();
                              // Jobs 2 and 3 are not due for 5000 seconds, so an earlier due time
                              // can only come from the serializer's release and not from the
                              // passing of time.
                              long later = jetzt() + 5000;
                              CHECK(put_job(1, 100, 1));
                              // The night job has the higher priority and would be next by rank.
                              // Only its tariff keeps it back, which is what makes the release of
                              // job 3 meaningful.
                              CHECK(put_job(2, 300, 1, "0891234", later));
                              CHECK(put_job(3, 100, 1, "0891234", later));
                              CHECK(change(2, [](a_s_rec_v1& s) { s.nachtkz = true; }));
                              a_s_rec_v1 a = row(1), b = row(2), c = row(3);
                              CHECK(insert_job_new(&a, "A0891234"));
                              CHECK(!insert_job_new(&b, "A0891234"));
                              CHECK(!insert_job_new(&c, "A0891234"));
                              a_s_rec_new done{};
                              done.vers = 1;
                              // The row is read again after admission so the booking starts from
                              // the job's stored state.
                              done.a_s_rec_new_u.v1 = row(1);
                              char log[256] = "";
                              // Booking a final state is what gives up the number here; the test
                              // doesn't call delete_job() itself.
                              CHECK(set_finished_parameters(&done, 5, true, log, sizeof log) == 0);
                              // Job 3 is released at once; the night job waits for its tariff.
                              CHECK(row(3).nextzeit == row(3).sollzeit);
                              CHECK(journal(3).find("serializer reset nextzeit") !=
                                    std::string::npos);
                              CHECK(row(2).nextzeit >= later);
                              CHECK(kzg_has("nighttime : delayed until"));
                              CHECK(job_list_size() == 1);
                              return true;
                          }),
              0);
}

TEST_F(Queue, TheNextJobByPriorityNumberAndTime) {
    ASSERT_EQ(
        with_tables(dir(),
                    [] {
                        boot();
                        long now = jetzt();
                        // Job 1 has been due the longest but has the lowest priority, so it must
                        // not come first. Jobs 2 and 3 agree in priority and due time, and 2 is
                        // taken before 3.
                        CHECK(put_job(1, 100, 1, "0891234", now - 500));
                        CHECK(put_job(2, 200, 1, "0891235", now - 10));
                        CHECK(put_job(3, 200, 1, "0891236", now - 10));
                        release();
                        a_s_rec_new r{};
                        // Fetching alone doesn't take the job out of the queue: job 2 is still
                        // ready afterwards and is met again below.
                        CHECK(get_next_sendjob_new(1, &r) == 0 && r.a_s_rec_new_u.v1.faxid == 2);
                        // Voice asked, only fax ready: none, and the bit goes.
                        sendebereit |= 1ul << 4;
                        CHECK(get_next_sendjob_new(4, &r) == 25);
                        CHECK((sendebereit & (1ul << 4)) == 0);
                        CHECK(change(2, [&](a_s_rec_v1& s) { s.timeout = now - 60; }));
                        // A job found past its time-out is cancelled on the spot with state 4 and
                        // the call returns 74 without a job. The caller has to ask again, and the
                        // following call then delivers job 3.
                        CHECK(get_next_sendjob_new(1, &r) == 74 && row(2).errstat == 4);
                        CHECK(get_next_sendjob_new(1, &r) == 0 && r.a_s_rec_new_u.v1.faxid == 3);
                        return true;
                    }),
        0);
}

TEST_F(Queue, ANightJobAskedForOutsideItsTariffIsPutBack) {
    ASSERT_TRUE(inst.put_config("RATE1a0", "1234567,0000-0001"));
    ASSERT_EQ(with_tables(dir(),
                          [] {
                              boot();
                              CHECK(put_job(1, 100, 1));
                              // The job is released while it isn't yet a night job; with the flag
                              // set, the dispatch pass would already have delayed it.
                              release();
                              // The cheap period ended after the release.
                              s_long(SendFd, "FAXID", 1, 1);
                              CHECK(ReadKey(SendFd, 1, 0) == DAT_OK);
                              s_Char(SendFd, "NACHTKZ", 1, 'J');
                              CHECK(RewriteCurrentKey(SendFd) == DAT_OK);
                              CHECK(row(1).ready && row(1).nachtkz);
                              a_s_rec_new r{};
                              // Status 34 means the job was found but not handed out. It loses its
                              // ready mark and gets a due time in the future, so it comes back
                              // through a later dispatch pass.
                              CHECK(get_next_sendjob_new(1, &r) == 34);
                              a_s_rec_v1 s = row(1);
                              CHECK(!s.ready && s.nextzeit > jetzt());
                              CHECK(journal(1).find("$a_dispatch_postponed:") != std::string::npos);
                              return true;
                          }),
              0);
}

TEST_F(Queue, RequestsThatHandNothingOut) {
    ASSERT_EQ(with_tables(dir(),
                          [] {
                              boot();
                              CHECK(put_job(1, 100, 1));
                              release();
                              // Job 1 is ready throughout, so a refusal can't be explained by an
                              // empty queue. Status 23 stands for a wrong version, 24 for a field
                              // out of range or a line id with path characters, 32 for an action
                              // that asks this net type for nothing, and 25 for a valid request
                              // with no job to give.
                              struct Case {
                                  int nettype, count, request, action;
                                  const char* line;
                                  int vers;
                                  short status;
                              } cases[] = {
                                  {1, 5, 1, 1 << 3, "L1", 1, 23},
                                  {0, 5, 1, 1 << 3, "L1", 0, 24},
                                  {9, 5, 1, 1 << 8, "L1", 0, 24},
                                  {1, 5, 0, 1 << 3, "L1", 0, 24},
                                  {1, 5, 4, 1 << 3, "L1", 0, 24},
                                  {1, 5, 1, 0, "L1", 0, 32},
                                  // Bit 8 asks fax lines for nothing.
                                  {1, 5, 1, 1 << 8, "L1", 0, 32},
                                  {1, 0, 1, 1 << 3, "L1", 0, 25},
                                  {1, -1, 1, 1 << 3, "L1", 0, 25},
                                  {1, 5, 1, 1 << 3, "L/../1", 0, 24},
                                  // Commands only: none are queued.
                                  {1, 5, 1, 1 << 5, "L1", 0, 25},
                              };
                              for (const Case& c : cases) {
                                  a_get_sendjob_ll_o* o =
                                      ask(c.nettype, c.count, c.request, c.action, c.line, c.vers);
                                  // A refused request must also leave the reply empty, since a
                                  // line might otherwise walk a list that belongs to no job.
                                  if (o->retcode != c.status || o->count != 0 || o->list) {
                                      fprintf(stderr, "case %d %d %d %d %s: %d\n", c.nettype,
                                              c.count, c.request, c.action, c.line, o->retcode);
                                      return false;
                                  }
                              }
                              // Zone 1 has no route: sent directly by the lines.
                              CHECK(row(1).ready && row(1).errstat == 17);
                              // At run level 2 the service refuses with 28 before it touches a
                              // job, so job 1 is still there when the level is set back to 5.
                              runlevel = 2;
                              CHECK(ask(1, 5)->retcode == 28 && row(1).ready);
                              runlevel = 5;
                              // Bit 4 also asks for fax documents.
                              CHECK(ask(1, 5, 1, 1 << 4)->count == 1);
                              return true;
                          }),
              0);
}

TEST_F(Queue, HandOutMarksTransmissionMapsAndSerializes) {
    // The -3 makes this a rule that rejects: job 4, whose number starts with 0999, must be
    // cancelled by it.
    ASSERT_TRUE(inst.put_config("DEST1", "FAX:A0999,-3"));
    ASSERT_EQ(with_tables(dir(),
                          [] {
                              boot();
                              CHECK(put_job(1, 200, 50, "0891234"));
                              CHECK(put_job(2, 150, 1, "0891234"));
                              CHECK(put_job(3, 100, 1, "nosuchentry"));
                              CHECK(put_job(4, 90, 1, "0999111"));
                              CHECK(put_job(5, 80, 1, "0891299"));
                              release();
                              long now = jetzt();
                              // Asking for a single job takes job 1, the one with the highest
                              // priority, and leaves job 2 to meet a number that is in use.
                              a_get_sendjob_ll_o* o = ask(1, 1);
                              CHECK(o->retcode == 0 && o->count == 1);
                              CHECK((handed(o) == std::vector<long>{1}));
                              const a_sendjob_v0& j = o->list->job.a_sendjob_u.v0;
                              // The reply carries the number as the rule in SetUp() maps it, from
                              // 0891234 to A0891234, and the priority as the user gave it.
                              CHECK(strcmp(j.s.empfnr, "A0891234") == 0 && j.s.prio == 200);
                              CHECK(strcmp(j.alphaid, "alphahost") == 0);
                              a_s_rec_v1 s = row(1);
                              // The hand-out sets state 2, removes the ready mark and notes the
                              // line. Without that a second request could receive the same job.
                              CHECK(s.errstat == 2 && !s.ready && strcmp(s.lineid_xmt, "L1") == 0);
                              // From here on nextzeit is the deadline for the line's report, three
                              // hours ahead. If it passes without one, the dispatch pass books
                              // state 9, as with job 71 in the first test.
                              CHECK(s.nextzeit >= now + 10800 && s.nextzeit <= jetzt() + 10800);
                              CHECK(journal(1).find("$a_dispatch.sending_via_line:: L1") !=
                                    std::string::npos);
                              // 2 waits behind 1; 3 and 4 were cancelled when they were
                              // due; 5 goes.
                              o = ask(1, 5);
                              CHECK((handed(o) == std::vector<long>{5}));
                              // A job refused by the serializer isn't cancelled: it keeps state 17
                              // and its priority, loses only the ready mark, and gets a later due
                              // time.
                              CHECK(row(2).errstat == 17 && !row(2).ready);
                              CHECK(row(2).nextzeit > jetzt() && row(2).prio == 150);
                              CHECK(journal(2).find("duplicate recipient") != std::string::npos);
                              // The two cancelled jobs end in the same state 4 for different
                              // reasons, so only the journal tells them apart: "nosuchentry" gives
                              // no usable number, while 0999111 is a number that a rule rejects.
                              CHECK(row(3).errstat == 4);
                              CHECK(journal(3).find("illegal_phonenumber_request_cancelled") !=
                                    std::string::npos);
                              CHECK(row(4).errstat == 4);
                              CHECK(journal(4).find("rejected_phonenumber_request_cancelled") !=
                                    std::string::npos);
                              // With nothing left to give the request returns 25 and also clears
                              // the bit of net type 1.
                              CHECK(ask(1, 5)->retcode == 25);
                              CHECK((sendebereit & 2) == 0);

                              // Without the serializer two jobs to one number go together.
                              serialize = 0;
                              // The list still holds the numbers of the jobs on the lines, so it
                              // is emptied when the serializer is switched off.
                              drop_job_list();
                              CHECK(put_job(6, 100, 1, "0891777"));
                              CHECK(put_job(7, 100, 1, "0891777"));
                              release();
                              CHECK((handed(ask(1, 5)) == std::vector<long>{6, 7}));
                              return true;
                          }),
              0);
}

TEST_F(Queue, UnreachableOmegaDefersInsteadOfCancelling) {
    ASSERT_EQ(with_tables(dir(),
                          [this] {
                              boot();
                              // One hand-out while omega answers fills the caches.
                              CHECK(put_job(3, 200, 1, "0891555"));
                              release();
                              CHECK(ask(1, 5)->count == 1);
                              // "kunde" is a phone book name that only omega can resolve, while
                              // job 2 carries a plain number. Job 1 has the higher priority, so
                              // its failure comes before the hand-out of job 2.
                              CHECK(put_job(1, 100, 1, "kunde"));
                              CHECK(put_job(2, 90, 1, "0891234"));
                              // Omega is stopped after the jobs are stored and before they are
                              // released, so the lookup for job 1 fails during dispatch or
                              // hand-out.
                              inst.stop_omega();
                              long now = jetzt();
                              release();
                              a_get_sendjob_ll_o* o = ask(1, 5);
                              a_s_rec_v1 s = row(1);
                              // A failed connection says nothing about the recipient. The job
                              // therefore goes back to state 0 with no time of sending and is
                              // tried again after 60 seconds, where an unknown name would have
                              // ended it with state 4.
                              CHECK(s.errstat == 0 && s.istzeit == 0 && s.prio == 100);
                              CHECK(s.nextzeit >= now + 60 && s.nextzeit <= jetzt() + 60);
                              CHECK(journal(1).find("$a_dispatch_postponed:") != std::string::npos);
                              // The next job still goes out (its number needs no omega).
                              CHECK((handed(o) == std::vector<long>{2}));
                              return true;
                          }),
              0);
}

TEST_F(Queue, BookingRetriesLimitsChargesAndOnlyJobsInTransmission) {
    ASSERT_TRUE(inst.put_config("ERR2BUSY", "2"));
    ASSERT_EQ(
        with_tables(dir(),
                    [] {
                        boot();
                        // Brings one job onto the line. The number is built from the document
                        // number, 0891 followed by 2 and the id, so the serializer doesn't hold it
                        // back behind the jobs before it.
                        auto out = [](long id) {
                            CHECK(put_job(id, 100, 1, ("08912" + std::to_string(id)).c_str()));
                            release();
                            a_get_sendjob_ll_o* o = ask(1, 1);
                            CHECK(o->count == 1 && handed(o)[0] == id);
                            return true;
                        };
                        // Busy with attempts 1 after 0: the number's next try.
                        CHECK(out(1));
                        long now = jetzt();
                        // State 1 is busy. The attempts rise from 0 to 1, so the wait is the first
                        // step of the busy sequence, 60 seconds.
                        CHECK(report(1, 1, 1) == 0);
                        a_s_rec_v1 s = row(1);
                        CHECK(s.errstat == 1 && s.istrepc == 1);
                        CHECK(s.prio == 100); // off the line: positive again
                        CHECK(s.nextzeit >= now + 60 && s.nextzeit <= jetzt() + 60);
                        // A second report for the job, now waiting, books nothing.
                        CHECK(report(1, 5, 2) == 25);
                        CHECK(row(1).errstat == 1 && row(1).istrepc == 1);

                        // Repetition limit.
                        CHECK(out(2));
                        // The attempts are set while the job is on the line: two of three are
                        // used, so the third one reported below reaches the limit and busy turns
                        // into the final state 3.
                        CHECK(change(2, [](a_s_rec_v1& r) {
                            r.sollrepc = 3;
                            r.istrepc = 2;
                        }));
                        CHECK(report(2, 1, 3) == 0);
                        CHECK(row(2).errstat == 3 && row(2).nextzeit == NEVER);
                        CHECK(report(2, 1, 4) == 25 && row(2).istrepc == 3);

                        // State 0 with unchanged attempts: the wanted time.
                        // (the serializer would move it to the number's next try)
                        CHECK(out(3));
                        // The serializer is off only for this one booking and is switched on again
                        // at once, because the later parts of the test run with it.
                        serialize = 0;
                        CHECK(report(3, 0, 0) == 0 && row(3).nextzeit == row(3).sollzeit);
                        serialize = 1;

                        // Charges: U 12, V 5, U 3.
                        CHECK(out(4));
                        CHECK(change(4, [](a_s_rec_v1& r) { r.errstat = 2; }));
                        a_put_s_stat_new_i in{};
                        // Reports with state 2 leave the job in transmission, so several charges
                        // can be booked for it one after the other.
                        CHECK(report(4, 2, 0, "", "U", 12) == 0);
                        CHECK(strcmp(row(4).charge_unit, "U") == 0 && row(4).charge_value == 12);
                        // Amounts in different units can't be added: 12 U followed by 5 V gives
                        // INCOMPAT with value 0. The next charge starts afresh, so 3 U results in
                        // 3 and not in 15.
                        CHECK(report(4, 2, 0, "", "V", 5) == 0);
                        CHECK(strcmp(row(4).charge_unit, "INCOMPAT") == 0 &&
                              row(4).charge_value == 0);
                        CHECK(report(4, 2, 0, "", "U", 3) == 0);
                        CHECK(strcmp(row(4).charge_unit, "U") == 0 && row(4).charge_value == 3);
                        (void)in;

                        // ERR2BUSY 2: an error counts two attempts and retries.
                        CHECK(out(5));
                        CHECK(change(5, [](a_s_rec_v1& r) {
                            r.sollrepc = 10;
                            r.istrepc = 3;
                        }));
                        // The report says 0 attempts, but the count is taken from the row: 3 + 2 =
                        // 5. That is below the limit of 10, so state 8 is booked as busy and the
                        // job is tried again.
                        CHECK(report(5, 8, 0) == 0);
                        CHECK(row(5).istrepc == 5 && row(5).errstat == 1);
                        CHECK(journal(5).find("retry_after_error") != std::string::npos);

                        // Bad reports.
                        CHECK(report(999, 5, 1) == 25);
                        // States outside the range, above it with 18 and below it with -1, are
                        // refused with 24, although job 5 exists.
                        CHECK(report(5, 18, 1) == 24 && report(5, -1, 1) == 24);
                        CHECK(report(5, 5, 1, "", "", 0, 0) == 23);
                        return true;
                    }),
        0);
}

// A line's error (states 6 to 10: no line, fault, no carrier, driver
// time-out, device error, the last for a line's time-out too) is final after
// one try of 8 unless ERR2BUSY is set; with ERR2BUSY 1 it is tried again,
// counting one attempt, until the attempts would reach the limit.
// Illegal page data (11) is final either way.
TEST_F(Queue, AnErrorIsFinalUnlessErr2BusyAsksForRetries) {
    constexpr int kFinished = 1 << 30; // the job's finished mark
    // Runs the same table of six states and three attempt counts, 18 jobs in all, once for each
    // setting. The flag only tells the checks what to expect; the setting itself is made by
    // put_config() between the two runs, and boot() reads it.
    auto run = [&](bool retries) {
        return with_tables(dir(), [retries] {
            boot();
            long id = 0;
            for (int state : {6, 7, 8, 9, 10, 11}) {
                for (int before : {0, 6, 7}) {
                    ++id;
                    CHECK(put_job(id, 100, 1, ("08913" + std::to_string(id)).c_str()));
                    release();
                    CHECK(handed(ask(1, 1)) == std::vector<long>{id});
                    // The attempts are set after the hand-out, so they are what the booking finds
                    // in the row. They don't influence whether the job is released.
                    CHECK(change(id, [before](a_s_rec_v1& r) { r.istrepc = short(before); }));
                    CHECK(report(id, state, 0) == 0);
                    a_s_rec_v1 s = row(id);
                    // The limit of 8 comes from put_job(). With 6 attempts before, 6 + 1 = 7 is
                    // still below it and the job is retried; with 7 before, 7 + 1 = 8 reaches it
                    // and the error is final.
                    bool again = retries && state <= 10 && before + 1 < 8;
                    if (again) {
                        CHECK(s.errstat == 1 && s.istrepc == before + 1);
                        CHECK((s.status & kFinished) == 0);
                    } else {
                        // A final error keeps the state the line reported and leaves the attempts
                        // as they were; only a retry counts.
                        CHECK(s.errstat == state && s.istrepc == before);
                        CHECK((s.status & kFinished) != 0);
                    }
                }
            }
            return true;
        });
    };
    EXPECT_EQ(run(false), 0);
    // Written between the runs, because the first one must see the installation without this
    // setting.
    ASSERT_TRUE(inst.put_config("ERR2BUSY", "1"));
    EXPECT_EQ(run(true), 0);
}

TEST_F(Queue, AStationIdUpdatesThePhoneBookAndTheTsiIsCleaned) {
    CLIENT* c = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
    ASSERT_NE(c, nullptr);
    o_put_tebu_i b{};
    strcpy(b.userh, "alphahost");
    strcpy(b.useru, "FAXADM");
    strcpy(b.rec.tbuchid, "common");
    strcpy(b.rec.ownerh, "alphahost");
    strcpy(b.rec.owneru, "FAXADM");
    b.rec.perms[0] = b.rec.perms[1] = b.rec.perms[2] = 63;
    // The phone book is created before the entry that goes into it.
    ASSERT_TRUE(*o_put_tebu_1(&b, c));
    o_put_tebul_i q{};
    strcpy(q.userh, "alphahost");
    strcpy(q.useru, "FAXADM");
    strcpy(q.rec.tbuchid, "common");
    strcpy(q.rec.telid, "kunde");
    // The old station id differs from both ids reported later, so the test can tell an untouched
    // entry from an updated one.
    strcpy(q.rec.tsi, "OLD");
    strcpy(q.rec.phone, "0891234");
    q.rec.nettype = 1;
    ASSERT_TRUE(*o_put_tebul_1(&q, c));
    qx_clnt_destroy(c);
    ASSERT_EQ(
        with_tables(dir(),
                    [] {
                        boot();
                        serialize = 0; // both jobs go to one number
                        for (long id : {1, 2}) {
                            CHECK(put_job(id, 100, 1, "kunde"));
                            release();
                            CHECK(ask(1, 1)->count == 1);
                        }
                        // An id without any digit must not replace the one in the phone book. The
                        // booking itself still succeeds, and job 1 is finished with state 5.
                        CHECK(report(1, 5, 1, "ABCDE") == 0);
                        o_tebul t{};
                        char log[512] = "";
                        CHECK(get_tebul("FAXADM", "common", "kunde", &t, log, sizeof log));
                        CHECK(strcmp(t.tsi, "OLD") == 0);
                        CHECK(row(1).errstat == 5);
                        // The control character \a in the middle is dropped and the rest kept,
                        // blanks included. The cleaned id must show up in the job's row, in the
                        // phone book and in the journal.
                        CHECK(report(2, 5, 1, "+49 89\a 123456") == 0);
                        CHECK(strcmp(row(2).empftsi, "+49 89 123456") == 0);
                        // The entry is fetched again because t still holds what was read before
                        // the second report.
                        CHECK(get_tebul("FAXADM", "common", "kunde", &t, log, sizeof log));
                        CHECK(strcmp(t.tsi, "+49 89 123456") == 0);
                        CHECK(journal(2).find("update_tele: (common:kunde) OLD->+49 89 123456") !=
                              std::string::npos);
                        CHECK(kzg_has("update reply address (common:kunde,+49 89 123456) : ok"));
                        // The update is logged for both forms of the address, the phone book entry
                        // and the number it stands for.
                        CHECK(kzg_has("update reply address (0891234,+49 89 123456) : ok"));
                        return true;
                    }),
        0);
}

// A tmpfs of its own in a private mount namespace: filled to 96 % the
// board shows "SpaceMan", freed again the line goes.
TEST_F(Queue, TheDiskCheckPutsItsLineOnBoardZeroAndTakesItOff) {
    // A child tries out unshare() so the test process keeps its own mount namespace. It leaves
    // with _exit(), which runs none of the exit handlers and flushes none of the buffers inherited
    // from the parent.
    pid_t probe = fork();
    if (probe == 0) _exit(unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    // The start value doesn't decode as a normal exit, so a waitpid() that fails leads to a skip
    // and not to a run without the needed rights.
    int status = 1;
    waitpid(probe, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "no mount namespace (needs root)";
    ASSERT_EQ(with_tables(dir(),
                          [] {
                              // A new namespace may still share mount events with the one it was
                              // copied from. Making the whole tree private keeps the tmpfs mounted
                              // below from appearing in the rest of the system.
                              if (unshare(CLONE_NEWNS) != 0 ||
                                  mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                                  return false;
                              // mkdtemp() writes the chosen name into its argument, so this must
                              // be a writable array and not a pointer to a literal.
                              char where[] = "/tmp/qxdiskXXXXXX";
                              CHECK(mkdtemp(where) != nullptr);
                              CHECK(mount("tmpfs", where, "tmpfs", 0, "size=1m") == 0);
                              // The file system under test is entered as the working directory.
                              // The relative name "fill" below then lands on the small tmpfs and
                              // not on the disk of the installation.
                              CHECK(chdir(where) == 0);
                              boot();
                              init_boards();
                              // Looks for the line on board 0. The result is true only if the line
                              // of "SpaceMan" also has the expected text; no such line gives
                              // false.
                              auto spaceman = [] {
                                  const BoardLine* lines = nullptr;
                                  int n = board_lines(0, &lines);
                                  for (int i = 0; i < n; i++)
                                      if (strcmp(lines[i].user, "SpaceMan") == 0)
                                          return strcmp(lines[i].text, "$a_disk_space_low:") == 0;
                                  return false;
                              };
                              fswarning = 0;
                              // The first check runs on the empty tmpfs and shows that the warning
                              // isn't raised without cause.
                              FileSystemCheck();
                              CHECK(!spaceman() && !fswarning);
                              // Multiplying before dividing keeps the integer result exact to the
                              // byte: 1048576 x 96 / 100 = 1006632.
                              std::string fill(1024 * 1024 * 96 / 100, 'x');
                              alphatest::write_file("fill", fill);
                              FileSystemCheck();
                              CHECK(spaceman() && fswarning);
                              CHECK(kzg_has("FileSystemCheck : disk space low"));
                              // The check sets its own next time well ahead. The test calls
                              // FileSystemCheck() directly and so needn't wait for it.
                              CHECK(nextfscheck > jetzt() + 100);
                              unlink("fill");
                              FileSystemCheck();
                              CHECK(!spaceman() && !fswarning);
                              CHECK(kzg_has("disk space again sufficient"));
                              // A file system can't be unmounted while it is a process's working
                              // directory, so the test leaves it first, then unmounts it and
                              // removes the empty mount point.
                              CHECK(chdir("/") == 0);
                              umount(where);
                              rmdir(where);
                              return true;
                          }),
              0);
}

} // namespace
