// linekernel on the loopback driver against a real theta and nue, a test
// lambda and an alpha double.
#include <chrono>
#include <regex>

#include "line_fixture.h"

using namespace lktest;

namespace {

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The positions of the parts in order, or false.
bool in_order(const std::string& text, const std::vector<std::string>& parts) {
    size_t at = 0;
    for (const auto& p : parts) {
        at = text.find(p, at);
        if (at == std::string::npos) return false;
        ++at;
    }
    return true;
}

} // namespace

// A line comes up, reports to theta, takes console events and ends in order
// on SIGTERM; a second start keeps the first run's traces as trace.old.
TEST_F(Line, StartsReportsAndEndsInOrder) {
    StartServers({"config=COUNTRY=49", "config=GD_SCRIPT=line.vdl"});
    o_faxl_new rec = default_line();
    rec.o_faxl_new_u.v1.linenr = 2;
    WriteLine(rec);
    WriteDriver("channels=2\n");
    // An incoming call waits; the line ends it with a rejection.
    fs::create_directory(dir + "/calls");
    FILE* call = std::fopen((dir + "/calls/1.call").c_str(), "w");
    std::fputs("number 4711\n", call);
    std::fclose(call);
    StartLine();
    ASSERT_TRUE(WaitUp()) << Gd() << lk.err();
    std::string gd = Gd();
    EXPECT_TRUE(contains(gd, "[--]0 [lkmain.cpp,")) << gd;
    EXPECT_TRUE(contains(gd, "] BUILD: 5.6.0.0; DATE: 2009-10-13 15:52:17\n")) << gd;
    EXPECT_TRUE(contains(gd, "linekernel 5.6.0.0 started ")) << gd;
    EXPECT_EQ(Status(), 0x80000000UL);
    for (const char* f : {"trace.gd", "trace.dr", "trace.00", "trace.01", "nohup.out"})
        EXPECT_TRUE(fs::exists(dir + "/trace/" + f)) << f;
    EXPECT_TRUE(fs::is_directory(dir + "/receive"));
    // The station identity reaches every channel without its leading blanks
    // (the waiting call's receive job may set it once more on its channel).
    std::string log = LoopLog();
    EXPECT_GE(count_of(log, "ch0 SetLocalID \"+49 711 1234\""), 1u) << log;
    EXPECT_GE(count_of(log, "ch1 SetLocalID \"+49 711 1234\""), 1u) << log;
    EXPECT_EQ(count_of(log, "SetLocalID \"") , count_of(log, "SetLocalID \"+49 711 1234\""))
        << log;
    EXPECT_TRUE(
        contains(log, "InitDriverInfo devices=\"loop0\" channels=2 special=\"ecm=0 bs=h400\""))
        << log;
    EXPECT_TRUE(contains(gd, "default script: line.vdl\n")) << gd;
    EXPECT_TRUE(in_order(sim::read_file(root + "/alpha.rec"),
                         {"config|BARCODE|0", "config|COUNTRY|0", "config|GD_SCRIPT|0"}));
    // The channels went from born to idle: the poll after the start
    // reports them.
    ASSERT_TRUE(WaitGd("2 free channels.\n")) << Gd();
    ASSERT_TRUE(WaitGd("01 : idle\n")) << Gd();
    ASSERT_TRUE(WaitGd("no voice support.\n")) << Gd();
    EXPECT_TRUE(sim::wait_for([&] { return contains(LoopLog(), "RejectCall"); }, 10)) << LoopLog();

    kill(lk.pid, SIGINT);
    ASSERT_TRUE(WaitGd("Ctrl-C event\n\n", 10)) << Gd();
    kill(lk.pid, SIGHUP);
    ASSERT_TRUE(WaitGd("Ctrl-Close event\n\n", 10)) << Gd();
    EXPECT_TRUE(lk.running());
    EXPECT_EQ(Status(), 0x80000000UL);

    auto t0 = std::chrono::steady_clock::now();
    kill(lk.pid, SIGTERM);
    EXPECT_EQ(RunToEnd(15), 0) << Gd();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_EQ(Status(), 0UL);
    gd = Gd();
    EXPECT_TRUE(
        in_order(gd, {"Ctrl-Shutdown event", "stopping channels...", "shutdown: t_put_trstat 0"}))
        << gd;
    EXPECT_FALSE(contains(gd, "exit code")) << gd;
    EXPECT_TRUE(in_order(LoopLog(), {"NotifyExit", "ch0 Stop", "ch1 Stop", "ExitDriver"}))
        << LoopLog();

    StartLine({}, false);
    ASSERT_TRUE(sim::wait_for([&] { return fs::exists(dir + "/trace.old/trace.gd"); }, 10));
    ASSERT_TRUE(WaitUp()) << Gd();
    EXPECT_TRUE(contains(sim::read_file(dir + "/trace.old/trace.gd"), "shutdown: t_put_trstat 0"));
    EXPECT_FALSE(contains(Gd(), "shutdown: t_put_trstat 0"));
}

// Channel counts, voice limits, digit limits and trace levels as the line,
// the driver and the environment set them.
TEST_F(Line, ChannelsLimitsAndTraceLevels) {
    StartServers();
    struct Case {
        short linenr;
        const char* driver;
        int hwallow;
        int postconf;
        short mindigits;
        const char* env;
        std::vector<std::string> expected;
        size_t channel_files;
    } cases[] = {
        {-4, "channels=2\n", 0x83, 0x80, 2, "", {"Channels reduced from 4 to 2.\n"}, 2},
        {2, "channels=4\n", 0x83, 0x80, 2, "", {"Only 2 of 4 possible channels used.\n"}, 2},
        {1,
         "services=fax,voice\n",
         0x883,
         0x80,
         2,
         "",
         {"Fixing faxl.sys for voice.\n", "Max. record time set to 300000 ms.\n",
          "Silence timeout set to 2500 ms.\n"},
         1},
        {1, "", 0x83, 0x80, 9, "", {"MaxDigits fixed to 9\n"}, 1},
        {5, "channels=5\n", 0x83, 0x180, 2, "", {"TraceLevel fixed to _TRACE_CALL (5 lines)\n"}, 5},
        {1,
         "",
         0x83,
         0x80,
         2,
         "QX_GD_FULLTRACE=1",
         {"TraceLevel set to _TRACE_OBJ (QX_GD_FULLTRACE)\n", "-->StartChannels()\n"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.linenr);
        o_faxl_new rec = default_line();
        rec.o_faxl_new_u.v1.linenr = c.linenr;
        rec.o_faxl_new_u.v1.hwallow = c.hwallow;
        rec.o_faxl_new_u.v1.postconf = c.postconf;
        rec.o_faxl_new_u.v1.mindigits = c.mindigits;
        WriteLine(rec);
        WriteDriver(c.driver);
        StartLine(*c.env ? std::vector<std::string>{c.env} : std::vector<std::string>{});
        ASSERT_TRUE(WaitUp()) << Gd();
        std::string gd = Gd();
        for (const auto& e : c.expected)
            EXPECT_TRUE(contains(gd, e)) << e << "\n" << gd;
        EXPECT_EQ(count_of(LoopLog(), " Start\n"), c.channel_files) << LoopLog();
        EXPECT_TRUE(fs::exists(dir + "/trace/trace.0" + std::to_string(c.channel_files - 1)));
        EXPECT_FALSE(fs::exists(dir + "/trace/trace.0" + std::to_string(c.channel_files)));
        kill(lk.pid, SIGTERM);
        EXPECT_EQ(RunToEnd(15), 0);
    }
}

// Lines that cannot start: the trace line, ExitDriver when it was resolved,
// a non-zero exit status.
TEST_F(Line, RefusedStarts) {
    StartServers();
    struct Case {
        const char* name;
        const char* faxl; // null: a good faxl.sys
        int hwallow;
        const char* driver;
        const char* dll;
        int status;
        const char* expected;
        bool exit_driver;
    } cases[] = {
        {"version", nullptr, 0x83, "version=16\n", "loopline", 3,
         "/driver/linekernel/bin/loopline.dll is ver. 16, expected ver. 17: QX3: DLL version "
         "mismatch.\n",
         true},
        // A panic ends the process at once.
        {"sms", nullptr, 0x2083, "", "loopline", 1, "SMS requested but not supported.\n", false},
        {"export", nullptr, 0x83, "", "loopline-short", 2,
         "loopline-short:ConvertVideoRcvToQXStream) failed: SY2: ", true},
        {"no library", nullptr, 0x83, "", "nosuch", 2, "nosuch.so) failed: SY2: ", false},
        {"no faxl.sys", "", 0x83, "", "loopline", 2, "fopen(faxl.sys) failed: SY2: ", false},
        {"short faxl.sys", "1\nL1\n127.0.0.1\n", 0x83, "", "loopline", 1,
         "frd_o_faxl_new() failed: QX1: Failed.\n", false},
        {"bad version", "7\nL1\n", 0x83, "", "loopline", 1, "frd_o_faxl_new() failed: ", false},
        {"no FAXROOT", nullptr, 0x83, "", "loopline", 1, "FAXROOT undefined!\n", false},
        {"no driver name", nullptr, 0x83, "", "", 2, "no QX_GD_DLL - defaulting to capiline.\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir + "/faxl.sys");
        o_faxl_new rec = default_line();
        rec.o_faxl_new_u.v1.hwallow = c.hwallow;
        if (c.faxl == nullptr) {
            WriteLine(rec);
        } else if (*c.faxl != '\0') {
            FILE* f = std::fopen((dir + "/faxl.sys").c_str(), "w");
            std::fputs(c.faxl, f);
            std::fclose(f);
        }
        WriteDriver(c.driver);
        std::vector<std::string> extra = {std::string("QX_GD_DLL=") + c.dll};
        if (std::string(c.name) == "no FAXROOT") extra.push_back("FAXROOT=");
        StartLine(extra);
        EXPECT_EQ(RunToEnd(30), c.status) << Gd();
        std::string gd = Gd();
        EXPECT_TRUE(contains(gd, c.expected)) << gd;
        EXPECT_EQ(contains(LoopLog(), "ExitDriver"), c.exit_driver) << LoopLog();
        EXPECT_FALSE(contains(gd, "startup: t_put_trstat")) << gd;
    }
    EXPECT_EQ(Status(), 0UL) << "no refused line ever reported itself up";
}

// theta killed: one failed poll is traced, the second ends the line.
TEST_F(Line, ThetaGoneEndsTheLine) {
    StartServers();
    WriteLine(default_line());
    WriteDriver("");
    StartLine();
    ASSERT_TRUE(WaitUp()) << Gd();
    kill(theta.pid, SIGKILL);
    theta.stop();
    EXPECT_EQ(RunToEnd(40), 0) << Gd();
    std::string gd = Gd();
    EXPECT_TRUE(in_order(gd, {"t_get_trstat failed: t_get_trstat_r1",
                              "theta unreachable, shutdown\n", "stopping channels..."}))
        << gd;
    EXPECT_TRUE(in_order(LoopLog(), {"NotifyExit", "ch0 Stop", "ExitDriver"})) << LoopLog();
}

// theta's shut-down answers 0 for the line: the line signs off and theta,
// which waited for it, ends after it.
TEST_F(Line, ThetaShutdownEndsLineThenTheta) {
    StartServers();
    WriteLine(default_line());
    WriteDriver("");
    StartLine();
    ASSERT_TRUE(WaitUp()) << Gd();
    ASSERT_NE(t_shutdown_1(nullptr, clnt), nullptr);
    EXPECT_EQ(RunToEnd(20), 0) << Gd();
    EXPECT_EQ(theta.wait_exit(10), 0);
    EXPECT_TRUE(contains(Gd(), "shutdown: t_put_trstat 0\n"));
}

// Without theta the line tries twice, a second apart, and gives up with
// "RPC Error.".
TEST_F(Line, ThetaDownAtStart) {
    StartAlpha();
    StartNue();
    WriteLine(default_line());
    WriteDriver("");
    auto t0 = std::chrono::steady_clock::now();
    StartLine();
    EXPECT_EQ(RunToEnd(30), 5) << Gd();
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    std::string gd = Gd();
    EXPECT_TRUE(contains(gd, "Connection refused\n")) << gd;
    EXPECT_TRUE(contains(gd, "Create() failed: QX5: RPC Error.\n")) << gd;
    EXPECT_TRUE(contains(gd, "exit code 10000005\n")) << gd;
    EXPECT_FALSE(fs::exists(dir + "/loopline.log"));
}

// A driver panic with restart builds the line anew in the same process and
// tells the central log; without restart the process ends with the code.
// The driver here panics as soon as each start is up, so the stop below
// meets a restart under way and must still end the line.
TEST_F(Line, PanicRestartAndAllChannelsDead) {
    StartServers();
    WriteLine(default_line());
    WriteDriver("panic=0,0x20000006,1\n");
    StartLine();
    ASSERT_TRUE(WaitGd("RESTARTING to re-intialize hardware\n")) << Gd();
    ASSERT_TRUE(
        sim::wait_for([&] { return count_of(Gd(), "startup: t_put_trstat 80000000") >= 2; }, 30))
        << Gd();
    EXPECT_TRUE(lk.running());
    EXPECT_TRUE(contains(Gd(), "DRIVER PANIC! (DR6: Re-Initialize drivers)\n"));
    EXPECT_EQ(count_of(Gd(), "linekernel 5.6.0.0 started"), 1u) << "one process, one trace";
    std::string records = Records();
    EXPECT_TRUE(contains(records, "log|L1|7|16|5|8|RESTART!\n")) << records;
    const std::string panic = "DRIVER PANIC! (DR6: Re-Initialize drivers)";
    EXPECT_TRUE(contains(records, "log|L1|7|16|5|" + std::to_string(panic.size()) + "|" + panic))
        << records;
    EXPECT_GE(count_of(LoopLog(), "InitDriverInfo"), 2u);
    kill(lk.pid, SIGTERM);
    EXPECT_EQ(RunToEnd(15), 0);

    WriteDriver("dead=all\n");
    StartLine();
    EXPECT_EQ(RunToEnd(30), 2) << Gd();
    std::string gd = Gd();
    EXPECT_TRUE(in_order(gd, {"0 free channels.\n", "00 : dead\n", "all lines dead\n",
                              "DRIVER PANIC! (DR2: The (remote) line is not connected.)"}))
        << gd;
}

// Send-job requests as theta receives them: at most half the idle channels
// (at least one), job kinds 24 for fax; none when the line does not send.
TEST_F(Line, SendJobRequests) {
    StartServers();
    struct Case {
        short channels;
        int hwallow;
        const char* request; // null: no request at all
    } cases[] = {
        {5, 0x0183, "t_get_sendjob_ll (0,1,2,1,24,L1)"},
        {1, 0x0183, "t_get_sendjob_ll (0,1,1,1,24,L1)"},
        {2, 0x0083, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        o_faxl_new rec = default_line();
        rec.o_faxl_new_u.v1.linenr = c.channels;
        rec.o_faxl_new_u.v1.hwallow = c.hwallow;
        WriteLine(rec);
        WriteDriver("channels=" + std::to_string(c.channels) + "\n");
        std::string logbuch = root + "/theta/logbuch";
        size_t before = count_of(sim::read_file(logbuch), "t_get_sendjob_ll (");
        StartLine();
        ASSERT_TRUE(WaitUp()) << Gd();
        ASSERT_TRUE(WaitGd(std::to_string(c.channels) + " free channels.\n")) << Gd();
        if (c.request != nullptr) {
            EXPECT_TRUE(
                sim::wait_for([&] { return contains(sim::read_file(logbuch), c.request); }, 15))
                << sim::read_file(logbuch);
        } else {
            // Two polls after the channels became idle.
            std::this_thread::sleep_for(std::chrono::seconds(6));
            EXPECT_EQ(count_of(sim::read_file(logbuch), "t_get_sendjob_ll ("), before);
        }
        kill(lk.pid, SIGTERM);
        EXPECT_EQ(RunToEnd(15), 0);
    }
}

// An incoming call on a voice line without its call script: the script is
// looked for, and the call is rejected while no receive job exists.
TEST_F(Line, IncomingCallOnAVoiceLine) {
    StartServers();
    o_faxl_new rec = default_line();
    rec.o_faxl_new_u.v1.hwallow = 0x883;
    WriteLine(rec);
    WriteDriver("services=fax,voice\n");
    fs::create_directory(dir + "/calls");
    FILE* call = std::fopen((dir + "/calls/1.call").c_str(), "w");
    std::fputs("number 12\n", call);
    std::fclose(call);
    StartLine();
    ASSERT_TRUE(WaitUp()) << Gd();
    ASSERT_TRUE(WaitGd("script '" + root + "/driver/linekernel/data/dlg.vdl' not found\n")) << Gd();
    EXPECT_TRUE(sim::wait_for([&] { return contains(LoopLog(), "ch0 RejectCall"); }, 10))
        << LoopLog();
    // No call script: the receive job takes the call, and alpha knows no
    // route for the number.
    EXPECT_TRUE(contains(sim::read_file(dir + "/trace/trace.00"),
                         "no mapping for 12 - call rejected.\n"));
    EXPECT_FALSE(contains(Gd(), "no voice support."));
}
