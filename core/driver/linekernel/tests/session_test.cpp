// Session services of the jobs: station identities and the route of a
// called line id against an alpha double.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lktrace.h"
#include "rcvjob.h"
#include "session.h"
#include "sim/simproc.h"

namespace fs = std::filesystem;

namespace {

// A channel with only the operations a driver must supply.
class IdChannel : public QXChannel {
  public:
    tagQXTELID local{};
    tagQXTELID remote{};
    uint32_t Init(uint16_t) override { return 0; }
    uint16_t GetNr() override { return 0; }
    uint32_t Run() override { return 0; }
    uint32_t Start() override { return 0; }
    uint32_t Stop() override { return 0; }
    uint32_t Dial(const char*, QXCONNREQUEST, int) override { return 0; }
    uint32_t SetLocalID(tagQXTELID* id) override {
        local = *id;
        return 0;
    }
    uint32_t GetRemoteID(tagQXTELID* id) override {
        std::memcpy(id->szStationID, remote.szStationID, sizeof(id->szStationID));
        std::memcpy(id->szNumber, remote.szNumber, sizeof(id->szNumber));
        std::memcpy(id->szSubAddress, remote.szSubAddress, sizeof(id->szSubAddress));
        std::memcpy(id->szRedirNumber, remote.szRedirNumber, sizeof(id->szRedirNumber));
        return 0x20000003;
    }
    uint32_t AcceptCall() override { return 0; }
    uint32_t RejectCall() override { return 0; }
    uint32_t Hangup() override { return 0; }
    uint32_t GetEvent(uint32_t, tagQXEVENT*) override { return 0; }
    QXCHANSTATE GetState() override { return QXCS_IDLE; }
    uint32_t TrySend(QXJob*) override { return 0; }
    uint32_t TryReceive(QXJob*) override { return 0; }
    uint32_t GetConnectionTime(uint32_t*) override { return 0; }
    uint32_t GetConnectionCharge(tagQXCHARGE*) override { return 0; }
};

TEST(SessionIds, LeadingBlanksGoFromIdNumberAndSubaddressOnly) {
    Session s;
    IdChannel c;
    tagQXTELID id{};
    std::snprintf(id.szStationID, sizeof(id.szStationID), "   +49 711");
    std::snprintf(id.szHeadline, sizeof(id.szHeadline), "  Head text");
    std::snprintf(id.szNumber, sizeof(id.szNumber), " 1234 ");
    std::snprintf(id.szSubAddress, sizeof(id.szSubAddress), "      ");
    EXPECT_EQ(s.SetLocalID(&c, &id), 0u);
    EXPECT_STREQ(c.local.szStationID, "+49 711");
    EXPECT_STREQ(c.local.szHeadline, "  Head text");
    EXPECT_STREQ(c.local.szNumber, "1234 ");
    EXPECT_STREQ(c.local.szSubAddress, "");

    std::snprintf(c.remote.szStationID, sizeof(c.remote.szStationID), "   REMOTE");
    std::snprintf(c.remote.szNumber, sizeof(c.remote.szNumber), "  555");
    std::snprintf(c.remote.szRedirNumber, sizeof(c.remote.szRedirNumber), " 9");
    tagQXTELID got;
    std::memset(&got, 'x', sizeof(got));
    EXPECT_EQ(s.GetRemoteID(&c, &got), 0x20000003u) << "the channel's code";
    EXPECT_STREQ(got.szStationID, "REMOTE");
    EXPECT_STREQ(got.szNumber, "555");
    EXPECT_STREQ(got.szHeadline, "") << "cleared before the channel fills it";
    EXPECT_STREQ(got.szRedirNumber, " 9");

    // Control characters of the far end (a driver that passes them on)
    // reach no call log, record or terminal; a field without its end ends.
    std::memcpy(c.remote.szStationID,
                "A\r\n+FHNG:0\x1b[2J\x07\x9b"
                "1\x7f",
                18);
    std::memcpy(c.remote.szNumber,
                "\x1b]0;x\x07"
                "0171",
                11);
    std::memset(c.remote.szSubAddress, '7', sizeof(c.remote.szSubAddress));
    s.GetRemoteID(&c, &got);
    EXPECT_STREQ(got.szStationID, "A  +FHNG:0 [2J  1 ");
    EXPECT_STREQ(got.szNumber, "]0;x 0171") << "leading blanks trimmed as before";
    EXPECT_EQ(std::string(got.szSubAddress), std::string(20, '7'));
}

// A failure never ends the process as 0: the low byte, else 255.
TEST(SessionExit, StatusOfTheResult) {
    const struct {
        uint32_t code;
        int status;
    } cases[] = {{0, 0},          {0x10000001, 1},   {0x10000003, 3},   {0x10000005, 5},
                 {0x20000002, 2}, {0x20001000, 255}, {0x40000100, 255}, {0x300000ff, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(ExitStatus(c.code), c.status) << std::hex << c.code;
}

// A channel on a clock of its own: each wait for an event takes the
// milliseconds the job asks for, unless an event comes first.  The events
// come at the given times after the call began.
class ClockChannel : public IdChannel {
  public:
    struct Event {
        uint32_t at_ms;
        uint32_t type;
        char ch;
    };
    std::vector<Event> events;
    uint32_t now_ms = 0;
    std::string shown; // the station id the job showed

    uint32_t GetEvent(uint32_t timeout_ms, tagQXEVENT* ev) override {
        if (!events.empty() && events.front().at_ms <= now_ms + timeout_ms) {
            now_ms = std::max(now_ms, events.front().at_ms);
            *ev = tagQXEVENT{events.front().type, static_cast<uint32_t>(events.front().ch)};
            events.erase(events.begin());
            return 0;
        }
        now_ms += timeout_ms;
        *ev = tagQXEVENT{QXEV_TIMEOUT, '?'};
        return 0;
    }
    // The job shows the called number in its station id.
    uint32_t SetLocalID(tagQXTELID* id) override {
        shown = id->szStationID;
        return 0;
    }
};

class Route : public ::testing::Test {
  protected:
    std::string dir, cwd;
    int base = 0;
    sim::Proc alpha;
    void SetUp() override {
        dir = sim::make_temp_dir();
        cwd = fs::current_path();
        fs::current_path(dir);
        ASSERT_EQ(InitTR(-1), 0u);
        SetTraceLevel(2);
        base = sim::free_port_base();
        ASSERT_GT(base, 0);
        setenv("QUORIXRPCPORT", std::to_string(base).c_str(), 1);
        setenv("QUORIXRPCOFFSET", std::to_string(sim::private_offset()).c_str(), 1);
        unsetenv("RPCTRANSPORT");
    }
    void TearDown() override {
        alpha.stop();
        ExitTR();
        fs::current_path(cwd);
        sim::remove_tree(dir);
    }
    void StartAlpha(const std::string& route) {
        alpha =
            sim::start({QX_ALPHADOUBLE, "127.0.0.1", dir + "/alpha.rec", route}, {}, dir, "alpha");
        ASSERT_TRUE(sim::wait_for_tcp(base, 10)) << alpha.err();
    }
    void Connect(Session& s) {
        std::snprintf(s.Line().lineid, sizeof(str10), "L1");
        std::snprintf(s.Line().alphaid, sizeof(str35), "127.0.0.1");
        ASSERT_EQ(s.ConnectAlpha(), 0u);
    }
    std::string Gd() { return sim::read_file(dir + "/trace/trace.gd"); }
    std::string Calls() { return sim::read_file(dir + "/alpha.rec"); }
};

TEST_F(Route, AnswersOfACurrentServer) {
    struct Case {
        const char* route;
        const char* called;
        uint32_t rc;
        LineIDInfo info;
        const char* request;
    } cases[] = {
        {"route=A2,user1,,PA,77,0",
         "0711123456789012",
         0,
         {1, 1, "A2", "PA", 77},
         "route|1|0711123456789012\n"},
        {"route=A3,,grp,,77,0", "", 0, {0, 1, "A3", "", 77}, "route|1|L1\n"},
        {"route=A3,,,PA,0,0", "12", 0, {0, 0, "A3", "PA", 0}, "route|1|12\n"},
        {"route=A4,u,g,PA,5,25", "12", 0, {0, 0, "", "", 0}, "route|1|12\n"},
        {"route=A4,u,g,PA,5,3", "12", QXERR_FAILED, {0, 0, "", "", 0}, "route|1|12\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        StartAlpha(c.route);
        Session s;
        Connect(s);
        LineIDInfo info;
        std::memset(&info, 0x55, sizeof(info));
        EXPECT_EQ(s.GetLineIDInfo(c.called, &info), c.rc);
        EXPECT_EQ(info.poll, c.info.poll);
        EXPECT_EQ(info.routed, c.info.routed);
        EXPECT_STREQ(info.alphaid, c.info.alphaid);
        EXPECT_STREQ(info.pollalphaid, c.info.pollalphaid);
        EXPECT_EQ(info.pollfaxid, c.info.pollfaxid);
        EXPECT_TRUE(Calls().find(c.request) != std::string::npos) << Calls();
        alpha.stop();
        fs::remove(dir + "/alpha.rec");
    }
    EXPECT_NE(Gd().find("a_apply_route_new() returned EC_3\n"), std::string::npos) << Gd();
}

// The waits of an incoming call: for each digit of the called number the
// line's delay in seconds, then 5 seconds for the kind of call.  What comes
// within a wait is taken; what comes after it is not.
TEST_F(Route, AnIncomingCallWaitsSecondsForItsDigitsAndItsKind) {
    using E = ClockChannel::Event;
    const struct {
        short delay; // seconds
        std::vector<E> events;
        const char* called;
        const char* kind; // the trace of the kind wait
    } cases[] = {
        {5, {{0, QXEV_DIGIT, '1'}, {2000, QXEV_DIGIT, '2'}}, "12", "timeout detected\n"},
        {5, {{0, QXEV_DIGIT, '1'}, {6000, QXEV_DIGIT, '2'}}, "1", "timeout detected\n"},
        {5,
         {{0, QXEV_DIGIT, '1'}, {4900, QXEV_DIGIT, '2'}, {9800, QXEV_DIGIT, '3'}},
         "123",
         "timeout detected\n"},
        {5, {{6000, QXEV_DIGIT, '1'}}, "", "timeout detected\n"},
        {2, {{0, QXEV_DIGIT, '1'}, {3000, QXEV_DIGIT, '2'}}, "1", "timeout detected\n"},
        {10, {{0, QXEV_DIGIT, '1'}, {6000, QXEV_DIGIT, '2'}}, "12", "timeout detected\n"},
        // The number ends 5 s after its last digit; the kind comes 4 s or
        // 6 s after that.
        {5, {{0, QXEV_DIGIT, '7'}, {9000, QXEV_TELEX, '?'}}, "7", "telex detected\n"},
        {5, {{0, QXEV_DIGIT, '7'}, {11000, QXEV_TELEX, '?'}}, "7", "timeout detected\n"},
    };
    StartAlpha("route=A2,user1,,,0,0");
    Session s;
    Connect(s);
    s.Line().csi_prefix[0] = '+';
    s.Line().csi_prefix[1] = '\0';
    ASSERT_EQ(InitTR(1), 0u); // the channel's trace file
    std::string trace = dir + "/trace/trace.00";
    for (const auto& c : cases) {
        std::string what = "delay " + std::to_string(c.delay) + ", called " + c.called;
        s.Line().delay = c.delay;
        size_t before = sim::read_file(trace).size();
        ClockChannel ch;
        ch.events = c.events;
        (new RcvJob(&s))->DoRun(&ch); // the job ends itself
        EXPECT_EQ(ch.shown, std::string("+") + c.called) << what;
        std::string traced = sim::read_file(trace).substr(before);
        EXPECT_NE(traced.find(c.kind), std::string::npos) << what << "\n" << traced;
    }
}

TEST_F(Route, OlderServerGetsTheOlderRequest) {
    StartAlpha("route=v0only");
    Session s;
    Connect(s);
    LineIDInfo info;
    EXPECT_EQ(s.GetLineIDInfo("0123456789", &info), 0u) << Gd();
    EXPECT_NE(Calls().find("route|0|0123456789\n"), std::string::npos) << Calls();
    EXPECT_EQ(s.GetLineIDInfo("01234567890", &info), QXERR_RPC);
    EXPECT_NE(Gd().find("a_apply_route_new(): unsupported long lineid 01234567890 (old server)\n"),
              std::string::npos)
        << Gd();
    EXPECT_EQ(Calls().find("route|0|0123456789\nroute|0|"), std::string::npos)
        << "the long id never went out cut";
    EXPECT_NE(Gd().find("alpha reconnected.\n"), std::string::npos);
}

} // namespace

namespace {

class Numbers : public Route {
  protected:
    sim::Proc nue, lambda;
    std::string root;
    void StartNue() {
        lambda = sim::start({QX_TESTLAMBDA, dir + "/records"}, {}, dir, "testlambda");
        ASSERT_TRUE(sim::wait_for_tcp(base + 3, 10)) << lambda.err();
        root = dir + "/root";
        fs::create_directories(root + "/nue");
        fs::create_directories(root + "/etc");
        fs::create_directories(root + "/logging");
        FILE* f = std::fopen((root + "/etc/config").c_str(), "w");
        std::fprintf(f, "FAXROOT=%s\n", root.c_str());
        std::fclose(f);
        f = std::fopen((root + "/nue/nue.dat").c_str(), "w");
        std::fputs("3\n", f);
        std::fclose(f);
        fs::create_symlink(QX_NUE, root + "/nue/nue");
        nue = sim::start({root + "/nue/nue"}, {"FAXROOT=" + root, "LAMBDAHOST=127.0.0.1"},
                         root + "/nue", "nue");
        ASSERT_TRUE(sim::wait_for_tcp(base + 4, 10)) << nue.err();
    }
    void TearDown() override {
        nue.stop();
        lambda.stop();
        Route::TearDown();
    }
};

// Unique numbers from nue; a nue that went away is the RPC error, traced.
TEST_F(Numbers, UniqueNumbersFromNue) {
    StartNue();
    Session s;
    ASSERT_EQ(s.ConnectNue(), 0u);
    uint32_t a = 0, b = 0;
    ASSERT_EQ(s.uniquenr(&a), 0u);
    ASSERT_EQ(s.uniquenr(&b), 0u);
    EXPECT_NE(a, b);
    nue.stop();
    uint32_t c = 77;
    EXPECT_EQ(s.uniquenr(&c), QXERR_RPC);
    EXPECT_EQ(c, 77u) << "nothing stored on failure";
    EXPECT_NE(Gd().find("n_get_nr_r1: "), std::string::npos) << Gd();
}

// Without a lambda client the driver's log lines go to the general trace;
// the post-processor count is traced as it changes.
TEST_F(Route, LogWithoutLambdaAndPostProcessors) {
    Session s;
    s.Log(3, "line %s %d", "fault", 7);
    s.IncPostProcessors();
    s.IncPostProcessors();
    s.DecPostProcessors();
    std::string gd = Gd();
    EXPECT_NE(gd.find("\nLAMBDA[3]: line fault 7\n"), std::string::npos) << gd;
    size_t two = gd.find("2 postprocessors.\n");
    ASSERT_NE(two, std::string::npos) << gd;
    EXPECT_NE(gd.find("1 postprocessors.\n", two), std::string::npos) << gd;
}

} // namespace
