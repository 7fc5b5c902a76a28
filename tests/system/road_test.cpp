// The road under stress: several jobs to one number, a server or a line
// killed in the middle of a transmission.  Each test runs a whole
// installation of its own (FAXROOT, ports, program numbers) on the modem
// simulator; the jobs go to a number that the simulator's remote station
// answers, and every call that carried pages is counted from the
// simulator's captures.
#include <gtest/gtest.h>

#include <set>

#include "road.h"

using namespace road;

namespace {

class RoadTest : public ::testing::Test {
  protected:
    std::unique_ptr<Road> r;

    void Up(int scale = 10, int sim_scale = 100) {
        r = test_road(QX_SOURCE_DIR, QX_BINARY_DIR, scale, sim_scale);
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
    long low = r->resubmit(pool, kNumberRemote, 10);
    long high = r->resubmit(pool, kNumberRemote, 90);
    long mid = r->resubmit(pool, kNumberRemote, 50);
    ASSERT_GT(low, 0);
    ASSERT_GT(high, 0);
    ASSERT_GT(mid, 0);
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
    Up(1, 4); // a page takes about two seconds on the line
    long pool = Pool();
    ASSERT_GT(pool, 0);
    long calls0 = Calls();
    long id = JobOnTheLine(pool);
    ASSERT_FALSE(HasFailure());
    Kill9("alpha");
    // The line goes on with the call; its report finds no alpha.
    ASSERT_TRUE(sim::wait_for([&] { return Calls() > calls0; }, 60));
    sleep(2);
    CLIENT* l = qx_clnt_create("localhost", LAMBDA_PROG_BASE, 1);
    ASSERT_NE(l, nullptr);
    LambdaCmdId alpha = "alpha";
    bool_t* started = l_startserver_1(alpha, l);
    qx_clnt_destroy(l);
    ASSERT_TRUE(started != nullptr && *started);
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
    Up(1, 4);
    RetryAtOnce();
    long pool = Pool();
    ASSERT_GT(pool, 0);
    long id = JobOnTheLine(pool);
    ASSERT_FALSE(HasFailure());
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
    sleep(1);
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
    Up(1, 4);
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
    long id = r->resubmit(pool, kNumberL2, 50);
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

} // namespace
