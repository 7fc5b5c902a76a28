// The log client against no lambda at all and against the test lambda.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>

#include "proto/logclient.h"
#include "sim/simproc.h"

namespace {

// The text form of a record on the standard error stream.
std::string text_form(const std::string& origin, const char* oc, const char* mc, const char* se,
                      const std::string& message) {
    return "TS:[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n"
           "OI:" +
           origin + "\nOC:" + oc + "\nMC:" + mc + "\nSE:" + se + "\nMS:" + message + "\n";
}

const char* const down_line =
    "init_log: logdaemon \\(lambda\\) is down!!: RPC: Remote system error - Connection refused\n";

class LogClient : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = sim::make_temp_dir();
        ASSERT_FALSE(dir.empty());
        base = sim::free_port_base();
        ASSERT_GT(base, 0);
        setenv("FAXROOT", dir.c_str(), 1);
        setenv("QUORIXRPCPORT", std::to_string(base).c_str(), 1);
        setenv("QUORIXRPCOFFSET", std::to_string(sim::private_offset()).c_str(), 1);
        setenv("LAMBDAHOST", "127.0.0.1", 1);
        unsetenv("RPCTRANSPORT");
    }
    void TearDown() override {
        lambda.stop();
        sim::remove_tree(dir);
    }
    void start_lambda() {
        lambda = sim::start({QX_TESTLAMBDA, dir + "/records"}, {}, dir, "testlambda");
        ASSERT_TRUE(sim::wait_for_tcp(base + 3, 10)) << lambda.err();
    }
    std::string records() { return sim::read_file(dir + "/records"); }

    std::string dir;
    int base = -1;
    sim::Proc lambda;
};

} // namespace

TEST_F(LogClient, WithoutLambdaEveryLineFallsBackToStandardError) {
    testing::internal::CaptureStderr();
    init_log("omega", 5);
    int first = write_log(3, 0x1a, "first line");
    int second = write_log(3, 0x1a, "second line");
    exit_log();
    std::string err = testing::internal::GetCapturedStderr();

    std::string want = std::string(down_line) +
                       text_form("omega", "       5", "       2", "       1", "\\$log_begin_log:");
    want += std::string(down_line) +
            text_form("omega", "       5", "      1a", "       3", "first line");
    want += std::string(down_line) +
            text_form("omega", "       5", "      1a", "       3", "second line");
    want += std::string(down_line) +
            text_form("omega", "       5", "       2", "       1", "\\$log_end_log:");
    EXPECT_TRUE(std::regex_match(err, std::regex(want))) << err;
    // Without lambda the result is the number of characters printed.
    EXPECT_GT(first, 60);
    EXPECT_GT(second, first);
}

TEST(LogRecordText, ExactForm) {
    setenv("TZ", "UTC", 1);
    tzset();
    l_log_rec rec{};
    std::strcpy(rec.origin_id, "theta");
    rec.ogigin_class = 3;
    rec.time_stamp = 86400 * 365 + 3661;
    rec.message_class = 0x2b;
    rec.severity = 3;
    // A text of the full 121 characters has no terminator on the wire.
    std::memset(rec.data, 'z', sizeof(rec.data));
    EXPECT_EQ(std::string(l_log_rec_2_str(&rec)),
              "TS:Fri Jan  1 01:01:01 1971\nOI:theta\nOC:       3\n"
              "MC:      2b\nSE:       3\nMS:" +
                  std::string(121, 'z') + "\n");
}

TEST_F(LogClient, RecordIsZeroedAndCut) {
    // What write_log sends: zeroed, the text cut to 120 and terminated.
    testing::internal::CaptureStderr();
    init_log("averylongorigin", -1);
    testing::internal::GetCapturedStderr();
    l_log_rec rec;
    std::memset(&rec, 0x55, sizeof(rec));
    std::string text(300, 'q');
    fill_log_rec(&rec, 4, 7, text.c_str());
    EXPECT_STREQ(rec.origin_id, "averylongo");
    EXPECT_EQ(rec.ogigin_class, -1);
    EXPECT_EQ(rec.message_class, 7);
    EXPECT_EQ(rec.severity, 4);
    EXPECT_EQ(std::strlen(rec.data), 120u);
    EXPECT_EQ(rec.data[120], '\0');
    EXPECT_EQ(rec.reserved[0] | rec.reserved[1] | rec.reserved[2] | rec.reserved[3], 0);
    EXPECT_LE(std::labs(rec.time_stamp - static_cast<long>(std::time(nullptr))), 2);
}

TEST_F(LogClient, RegisterServerWithoutLambdaEndsTheProcess) {
    EXPECT_EXIT(register_server("alpha"), testing::ExitedWithCode(1), "cannot contact lambda!!!\n");
    EXPECT_EXIT(register_server_fail("alpha"), testing::ExitedWithCode(1),
                "cannot contact lambda!!!\n");
}

TEST_F(LogClient, RecordsArriveCutAndLinesAreNotReplayed) {
    testing::internal::CaptureStderr();
    init_log("originid-of-12", 18);
    write_log(2, 3, "lost while lambda is down");
    start_lambda();

    std::string long_text(200, 'y');
    long_text.replace(0, 5, "start");
    EXPECT_NE(write_log(4, 9, long_text.c_str()), 0);
    EXPECT_NE(writef_log(0, 14, "$a_server_connect_ok:: %s", "nue"), 0);
    bool_t* ok = register_server("sigma");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(*ok);
    ASSERT_NE(register_server_fail("theta"), nullptr);
    exit_log();
    std::string err = testing::internal::GetCapturedStderr();

    // The line written while lambda was down exists only on standard error.
    EXPECT_NE(err.find("MS:lost while lambda is down\n"), std::string::npos) << err;
    std::string want = "log|originid-o|18|9|4|120|" + long_text.substr(0, 120) + "\n" +
                       "log|originid-o|18|14|0|26|$a_server_connect_ok:: nue\n" +
                       "regserver|sigma|1\n" + "regserver|theta|0\n" +
                       "log|originid-o|18|2|1|13|$log_end_log:\n";
    EXPECT_EQ(records(), want);
}

TEST_F(LogClient, DeliversOverUdpToo) {
    setenv("RPCTRANSPORT", "udp", 1);
    start_lambda();
    init_log("gamma", 2);
    EXPECT_NE(write_log(0, 5, "over udp"), 0);
    exit_log();
    EXPECT_EQ(records(), "log|gamma|2|2|1|15|$log_begin_log:\n"
                         "log|gamma|2|5|0|8|over udp\n"
                         "log|gamma|2|2|1|13|$log_end_log:\n");
}

TEST_F(LogClient, LambdaGoneMidwayDropsTheHandleAndFallsBack) {
    start_lambda();
    init_log("nue", 4);
    lambda.stop();
    testing::internal::CaptureStderr();
    write_log(1, 1, "after the end");
    std::string err = testing::internal::GetCapturedStderr();
    // Either the old handle's call fails or a new one cannot be made; the
    // line is on standard error in both cases.
    EXPECT_TRUE(err.find("l_log_1: RPC:") != std::string::npos ||
                err.find("init_log: logdaemon (lambda) is down!!") != std::string::npos)
        << err;
    EXPECT_NE(err.find("MS:after the end\n"), std::string::npos) << err;
    EXPECT_EQ(records(), "log|nue|4|2|1|15|$log_begin_log:\n");
}

// A connection lambda has closed (a restart, or silence past its idle
// limit): the line goes over a fresh connection, not to standard error.
TEST_F(LogClient, ClosedConnectionIsMadeAfreshForTheLine) {
    start_lambda();
    init_log("nue", 4);
    lambda.stop();
    start_lambda();
    testing::internal::CaptureStderr();
    write_log(1, 1, "after the restart");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("MS:after the restart"), std::string::npos) << err;
    EXPECT_NE(records().find("log|nue|4|1|1|17|after the restart\n"), std::string::npos)
        << records();
}
