// The road under stress: several jobs to one number, a server or a line
// killed in the middle of a transmission.  Each test runs a whole
// installation of its own (FAXROOT, ports, program numbers) on the modem
// simulator; the jobs go to a number that the simulator's remote station
// answers, and every call that carried pages is counted from the
// simulator's captures.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "road.h"

using namespace road;

namespace {

class RoadTest : public ::testing::Test {
  protected:
    std::unique_ptr<Road> r;

    void Up(int scale = 10) {
        r = test_road(QX_SOURCE_DIR, QX_BINARY_DIR, scale);
        ASSERT_TRUE(bring_up(*r));
    }
    void TearDown() override { end_test_road(r, HasFailure()); }

    // A one-page pool document to submit jobs from.
    long Pool() {
        long sendid = 0, poolid = 0;
        EXPECT_TRUE(r->step("a first job",
                            [&] { return r->submit_postscript("5550000", &sendid, &poolid); }));
        a_s_rec_v1 s{};
        EXPECT_TRUE(r->step("sent", [&] { return r->follow_job(sendid, &s); }));
        return r->pool_copy(0, sendid, 1);
    }

    // The calls that carried pages, from the simulator's captures.
    // The reports to alpha that line L1 found no alpha for (its trace).
    long ReportsWithoutAlpha() {
        long n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(r->path("theta/L1/trace"), ec)) {
            std::string text = sim::read_file(e.path().string());
            for (size_t at = 0; (at = text.find("a_put_s_stat", at)) != std::string::npos; ++at)
                ++n;
        }
        return n;
    }
    long Calls() {
        long n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(r->path("sim/capture"), ec)) {
            std::string f = e.path().filename().string();
            if (f.size() > 2 && f.compare(f.size() - 2, 2, ".1") == 0) ++n;
        }
        return n;
    }

    a_s_rec_v1 Job(long id) {
        a_s_rec_v1 s{};
        EXPECT_TRUE(r->send_record(id, &s)) << id;
        return s;
    }

    bool WaitState(long id, const std::function<bool(const a_s_rec_v1&)>& cond, double s) {
        return sim::wait_for(
            [&] {
                a_s_rec_v1 j{};
                return r->send_record(id, &j) && cond(j);
            },
            s);
    }

    // Where the simulator's log has L1's last dial.
    size_t LastDial() {
        size_t at = sim::read_file(r->path("sim/modemsim.log")).rfind("ttyM1: <dial");
        return at == std::string::npos ? 0 : at;
    }
    // The page of a call after the one at `before` is on its way: the
    // simulator has been told to transmit in it.
    bool PageOnItsWay(size_t before) {
        return sim::wait_for(
            [&] {
                std::string log = sim::read_file(r->path("sim/modemsim.log"));
                size_t dial = log.rfind("ttyM1: <dial");
                return dial != std::string::npos && dial > before &&
                       log.find("ttyM1: AT+FDT", dial) != std::string::npos;
            },
            60);
    }

    // A job of the pool document to the remote station, once its page is on
    // its way (in transmission, the simulator told to transmit).
    long JobOnTheLine(long pool) {
        size_t first_call = LastDial();
        long id = r->resubmit(pool, kNumberRemote, 50);
        EXPECT_GT(id, 0);
        EXPECT_TRUE(WaitState(
            id, [](const a_s_rec_v1& s) { return s.errstat == 2; }, 120));
        EXPECT_TRUE(PageOnItsWay(first_call));
        return id;
    }

    // The administrator's busy sequence: a failed try is due again at once.
    void RetryAtOnce() {
        a_put_usrconf_i conf{};
        put(conf.userid, "FAXADM");
        put(conf.name, "BUSY_SEQ");
        put(conf.content, "0");
        bool_t* stored = a_put_usrconf_1(&conf, r->alpha_);
        ASSERT_TRUE(stored != nullptr && *stored);
        ASSERT_NE(a_reload_srvconf_1(nullptr, r->alpha_), nullptr);
    }

    // lambda starts a server again (l_startserver).
    static bool StartServer(const char* name) {
        CLIENT* l = qx_clnt_create("localhost", LAMBDA_PROG_BASE, 1);
        if (l == nullptr) return false;
        LambdaCmdId id = {};
        std::snprintf(id, sizeof id, "%s", name);
        bool_t* started = l_startserver_1(id, l);
        bool ok = started != nullptr && *started;
        qx_clnt_destroy(l);
        return ok;
    }

    // Whether a process of the group still lives (a zombie does not).
    static bool GroupAlive(pid_t group) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            std::string st = sim::read_file(e.path().string() + "/stat");
            size_t at = st.rfind(')');
            char state = 0;
            int parent = 0, pgrp = 0;
            if (at != std::string::npos &&
                std::sscanf(st.c_str() + at + 1, " %c %d %d", &state, &parent, &pgrp) == 3 &&
                pgrp == group && state != 'Z')
                return true;
        }
        return false;
    }

    // The process id of a lambda entry and a kill -9 of it.
    int Kill9(const std::string& dir) {
        int pid = r->pid_of(dir);
        EXPECT_GT(pid, 0) << dir;
        if (pid > 0) kill(pid, SIGKILL);
        return pid;
    }
};

// Three jobs to one number submitted at once go out one after the other,
// the highest priority first; all three arrive.
TEST_F(RoadTest, ThreeJobsToOneNumberInOrderOfPriority) {
    Up();
    long pool = Pool();
    ASSERT_GT(pool, 0);
    long calls0 = Calls();
    // Queued while the line is stopped: an idle line would take the first
    // one before the others are there.
    ASSERT_TRUE(r->line_switch("L1", false));
    long low = r->resubmit(pool, kNumberRemote, 10);
    long high = r->resubmit(pool, kNumberRemote, 90);
    long mid = r->resubmit(pool, kNumberRemote, 50);
    ASSERT_GT(low, 0);
    ASSERT_GT(high, 0);
    ASSERT_GT(mid, 0);
    ASSERT_TRUE(r->line_switch("L1", true));
    // Never two of them in transmission at once.
    int most = 0;
    bool done = sim::wait_for(
        [&] {
            int busy = 0, finished = 0;
            for (long id : {low, high, mid}) {
                a_s_rec_v1 s{};
                if (!r->send_record(id, &s)) return false;
                busy += s.errstat == 2;
                finished += final_state(s.errstat);
            }
            most = std::max(most, busy);
            return finished == 3;
        },
        240);
    ASSERT_TRUE(done);
    EXPECT_EQ(most, 1);
    a_s_rec_v1 h = Job(high), m = Job(mid), l = Job(low);
    for (const auto* s : {&h, &m, &l})
        EXPECT_EQ(s->errstat, 5) << s->faxid << " " << s->error_string;
    // istzeit: when the job went into transmission (each after the last
    // one's call ended).
    EXPECT_LT(h.istzeit, m.istzeit);
    EXPECT_LT(m.istzeit, l.istzeit);
    EXPECT_EQ(Calls() - calls0, 3);
}

// alpha killed while a job is in transmission: once it is started again
// (through lambda, as the administrator does), the job is booked or sent
// again, never lost, and never sent twice without a reason in its journal.
TEST_F(RoadTest, AlphaKilledWhileAJobIsInTransmission) {
    Up();
    long pool = Pool();
    ASSERT_GT(pool, 0);
    long calls0 = Calls();
    long id = JobOnTheLine(pool);
    ASSERT_FALSE(HasFailure());
    long unreported = ReportsWithoutAlpha();
    Kill9("alpha");
    // The line goes on with the call; its report finds no alpha.
    ASSERT_TRUE(sim::wait_for([&] { return Calls() > calls0; }, 60));
    ASSERT_TRUE(sim::wait_for([&] { return ReportsWithoutAlpha() > unreported; }, 60))
        << "the line reported nothing after the call";
    ASSERT_TRUE(StartServer("alpha"));
    qx_clnt_destroy(r->alpha_);
    r->alpha_ = qx_clnt_create("localhost", ALPHA_PROG_BASE, 1);
    ASSERT_NE(r->alpha_, nullptr);
    a_s_rec_v1 s{};
    ASSERT_TRUE(WaitState(
        id,
        [&](const a_s_rec_v1& j) {
            s = j;
            return final_state(j.errstat);
        },
        300))
        << "still " << state_name(s.errstat);
    EXPECT_EQ(s.errstat, 5) << s.error_string;
    long calls = Calls() - calls0;
    EXPECT_GE(calls, 1);
    if (calls > 1) {
        std::string journal = sim::read_file(r->path(fmt("alpha/s/%lx.log", id)));
        EXPECT_NE(journal, "") << "sent " << calls << " times without a journal";
    }
}

// The line program killed in the middle of a page: the line, started
// again through lambda, gives the job back to alpha with the try counted,
// sends it again and serves the next job.
TEST_F(RoadTest, LineKilledInTheMiddleOfAPage) {
    Up();
    RetryAtOnce();
    long pool = Pool();
    ASSERT_GT(pool, 0);
    long id = JobOnTheLine(pool);
    ASSERT_FALSE(HasFailure());
    pid_t group = getpgid(r->pid_of("theta/L1"));
    ASSERT_GT(group, 0);
    ASSERT_TRUE(GroupAlive(group));
    Kill9("theta/L1");
    ASSERT_TRUE(sim::wait_for([&] { return r->pid_of("theta/L1") <= 0; }, 30));
    // The modem goes on with what the program had handed it before it
    // ended; the line is started again once that is through.
    ASSERT_TRUE(sim::wait_for(
        [&] {
            std::string log = sim::read_file(r->path("sim/modemsim.log"));
            size_t dial = log.rfind("ttyM1: <dial");
            return log.find("ttyM1: <DLE><ETX>", dial) != std::string::npos ||
                   log.find("ttyM1: <silence>", dial) != std::string::npos;
        },
        60));
    // Once lambda has the line's end, its watcher ends what is left of the
    // line's process group: with none of it alive, no one can report the
    // call any more.
    ASSERT_TRUE(sim::wait_for([&] { return !GroupAlive(group); }, 30));
    a_s_rec_v1 s = Job(id);
    EXPECT_EQ(s.errstat, 2) << "nothing but the line knows the call ended";
    ASSERT_TRUE(r->line_switch("L1", true));
    ASSERT_TRUE(WaitState(
        id,
        [&](const a_s_rec_v1& j) {
            s = j;
            return final_state(j.errstat);
        },
        300));
    EXPECT_EQ(s.errstat, 5) << s.error_string;
    EXPECT_EQ(s.istrepc, 1) << "the try the kill ended is counted";
    EXPECT_TRUE(sim::read_file(r->path("theta/L1/trace/trace.gd"))
                    .find(fmt("job %ld left in transmission: given back (booked", id)) !=
                std::string::npos);
    long next = r->resubmit(pool, "5550001", 50);
    a_s_rec_v1 n{};
    EXPECT_TRUE(r->step("the next job", [&] { return r->follow_job(next, &n); }));
}

// The receiving line busy with a caller from outside (efax on the phone
// line's third modem): the job's call finds it busy, the try is counted,
// and the job goes out once the line is free.
TEST_F(RoadTest, BusyReceivingLineDefersAndSendsLater) {
    Up();
    RetryAtOnce();
    long pool = Pool();
    ASSERT_GT(pool, 0);
    // A page of noise keeps the call going for half a minute at the
    // simulated line's pace.
    std::string pbm = r->path("spool/noise.pbm");
    {
        FILE* f = std::fopen(pbm.c_str(), "wb");
        std::fprintf(f, "P4\n1728 600\n");
        unsigned x = 12345;
        for (int i = 0; i < 1728 / 8 * 600; ++i) {
            x = x * 1103515245u + 12345u;
            std::fputc(static_cast<int>((x >> 16) & 0xFF), f);
        }
        std::fclose(f);
    }
    sim::Proc efax = sim::start({"/usr/bin/efax", "-d", r->path("dev/ttyM3"), "-o2", "-l",
                                 "+1 555 1003", "-t", kNumberL2, pbm},
                                {}, r->path("spool"), "efax");
    ASSERT_TRUE(sim::wait_for(
        [&] {
            std::string log = sim::read_file(r->path("sim/modemsim.log"));
            size_t dial = log.find("ttyM3: <dial");
            return dial != std::string::npos && log.find("ttyM2: ATA", dial) != std::string::npos;
        },
        60))
        << efax.err();
    // The line's tries come quickly on the scaled clock: enough of them
    // to outlast the outside caller's call.
    long id = r->resubmit(pool, kNumberL2, 50, 30);
    ASSERT_GT(id, 0);
    bool busy_seen = false;
    a_s_rec_v1 s{};
    ASSERT_TRUE(WaitState(
        id,
        [&](const a_s_rec_v1& j) {
            s = j;
            busy_seen = busy_seen || j.errstat == 1;
            return final_state(j.errstat);
        },
        240));
    efax.wait_exit(120);
    EXPECT_TRUE(busy_seen) << "the call never found the line busy";
    EXPECT_EQ(s.errstat, 5) << s.error_string;
    EXPECT_GE(s.istrepc, 1);
}

// On the real clock (scale 1 for drivers and simulators alike): a page
// of text from L1 to L2 over the two modems and the same page over the
// ISDN line to the CAPI board's remote station.  Each call takes its real
// time on the line, and the job records say so.
class RoadRealPace : public RoadTest {};

TEST_F(RoadRealPace, OnePageOverTheModemsAndOverIsdn) {
    Up(1);
    size_t known = r->in_tray().size();
    long modem = 0;
    ASSERT_TRUE(r->step("a page of text to L2", [&] { return r->submit_text(kNumberL2, &modem); }));
    a_s_rec_v1 s{};
    ASSERT_TRUE(r->step("sent from L1", [&] { return r->follow_job(modem, &s, 300); }));
    EXPECT_EQ(s.seiten, 1);
    // Dial, answer tone, training, the page at 14400 bit/s, the post-page
    // exchange and the release: more than ten seconds, far less than a
    // minute.
    EXPECT_GE(s.dauer, 10) << "the call took no real time";
    EXPECT_LE(s.dauer, 40);
    a_e_rec_v1 got{};
    EXPECT_TRUE(r->step("in the in-tray", [&] { return r->wait_received(known, 1, &got); }));

    ASSERT_TRUE(r->line_switch("L1", false));
    ASSERT_TRUE(r->line_switch("L3", true));
    long isdn = 0;
    ASSERT_TRUE(r->step("the page to a number on ISDN",
                        [&] { return r->submit_text(kNumberIsdnRemote, &isdn); }));
    a_s_rec_v1 i{};
    ASSERT_TRUE(r->step("sent over L3", [&] { return r->follow_job(isdn, &i, 300); }));
    EXPECT_EQ(i.seiten, 1);
    // G3 at 14400 bit/s over the B channel, paced by the board's window.
    EXPECT_GE(i.dauer, 2) << "the ISDN call took no real time";
    EXPECT_LE(i.dauer, 40);
}

// theta killed and started again while the lines run: the new theta takes
// the lines lambda runs for the host in, so their polls find them running
// and they stay, serve the next job, and still end in an orderly shut-down.
TEST_F(RoadTest, ThetaKilledAndStartedAgainKeepsTheLines) {
    Up(1); // a line polls theta every 5 s and ends after two failed polls
    int l1 = r->pid_of("theta/L1"), l2 = r->pid_of("theta/L2");
    ASSERT_GT(l1, 0);
    ASSERT_GT(l2, 0);
    int old = Kill9("theta");
    ASSERT_TRUE(sim::wait_for([&] { return r->pid_of("theta") != old; }, 10));
    ASSERT_TRUE(StartServer("theta"));
    CLIENT* t = nullptr;
    // Three polls of each line answered "running" by the new theta, as its
    // log ring records them (nothing else asks theta for a line's status
    // here), read on from where the last look ended.
    std::map<std::string, int> polls;
    int next = 0;
    auto three_polls_each = [&] {
        if (t == nullptr) t = qx_clnt_create("localhost", THETA_PROG_BASE, 1);
        if (t == nullptr) return false;
        int wanted = next;
        t_get_kzg_o* o = t_get_kzg_1(&wanted, t);
        if (o == nullptr) {
            qx_clnt_destroy(t); // the killed theta's entry may still stand
            t = nullptr;
            return false;
        }
        for (const text_ll* n = o->list; n != nullptr; n = n->next) {
            std::string line(n->text, strnlen(n->text, sizeof n->text));
            for (const char* id : {"L1", "L2"})
                if (line.find(fmt("t_get_trstat (%s) : 80000000", id)) != std::string::npos)
                    ++polls[id];
        }
        next = o->next;
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_t_get_kzg_o), reinterpret_cast<char*>(o));
        return polls["L1"] >= 3 && polls["L2"] >= 3;
    };
    EXPECT_TRUE(sim::wait_for(three_polls_each, 120))
        << "polls answered: L1 " << polls["L1"] << ", L2 " << polls["L2"];
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(r->pid_of("theta/L1"), l1) << "L1 ended or was started again";
    EXPECT_EQ(r->pid_of("theta/L2"), l2) << "L2 ended or was started again";
    EXPECT_TRUE(sim::wait_for([&] { return r->line_status("L1") == 0x80000000UL; }, 5));
    long pool = Pool();
    EXPECT_GT(pool, 0) << "no job sent after theta's restart";
    // The orderly end: every line's poll gets 0, the lines sign off, the
    // last one's report stops theta.
    EXPECT_NE(t_shutdown_1(nullptr, t), nullptr);
    qx_clnt_destroy(t);
    EXPECT_TRUE(sim::wait_for(
        [&] { return r->pid_of("theta/L1") <= 0 && r->pid_of("theta/L2") <= 0; }, 60));
    EXPECT_TRUE(sim::wait_for([&] { return r->pid_of("theta") <= 0; }, 30))
        << "theta did not stop after every line signed off";
}

} // namespace
