// Transport registration on fixed ports and the servers' logging switch.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/simproc.h"
#include "stdenv/srvreg.h"

namespace {

void no_dispatch(struct svc_req*, SVCXPRT* transp) { svcerr_noproc(transp); }

bool port_taken(int type, int port) {
    return !sim::port_free(type, port);
}

// Fixed ports that no test running beside this one takes.
int free_base() {
    return sim::free_port_base(8);
}

[[noreturn]] void exit_three(int status) {
    std::fprintf(stderr, "server_exit(%d)\n", status);
    std::exit(3);
}

constexpr unsigned long test_prog = 0x20000000 + 4711;

}  // namespace

TEST(RegisterServer, NoFixedPortLeavesItToThePortMapper) {
    unsetenv("QUORIXRPCPORT");
    testing::internal::CaptureStderr();
    EXPECT_EQ(RegisterServer(test_prog, 1, 5, no_dispatch), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A port base the server cannot use ends it with the setting's name: it
// would otherwise serve where no client of the installation looks.
TEST(RegisterServer, UnusableSettingsEndTheServer) {
    struct Case {
        const char* name;
        const char* value;
    } cases[] = {{"QUORIXRPCPORT", "-5"},      {"QUORIXRPCPORT", "abc"},
                 {"QUORIXRPCPORT", "27000x"},  {"QUORIXRPCPORT", "65530"},
                 {"QUORIXRPCOFFSET", "ten"},   {"RPCTRANSPORT", "TCP "}};
    for (const Case& c : cases) {
        unsetenv("QUORIXRPCPORT");
        setenv(c.name, c.value, 1);
        std::string expected = std::string(c.name) + "=" + c.value + ": ";
        EXPECT_EXIT(RegisterServer(test_prog, 1, 5, no_dispatch, exit_three),
                    testing::ExitedWithCode(3), expected)
            << c.value;
        unsetenv(c.name);
    }
}

TEST(RegisterServer, FixedPortPlusOffsetForBothTransports) {
    int base = free_base();
    ASSERT_GT(base, 0);
    setenv("QUORIXRPCPORT", std::to_string(base).c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_NE(RegisterServer(test_prog, 1, 5, no_dispatch), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Port = " + std::to_string(base + 5) + "\n", 0), 0u) << err;
    EXPECT_TRUE(port_taken(SOCK_STREAM, base + 5));
    EXPECT_TRUE(port_taken(SOCK_DGRAM, base + 5));
    EXPECT_FALSE(port_taken(SOCK_STREAM, base + 4));

    // The same port again: "bind" and the server's exit function with 1.
    EXPECT_EXIT(RegisterServer(test_prog, 1, 5, no_dispatch, exit_three),
                testing::ExitedWithCode(3),
                "bind: port " + std::to_string(base + 5) + "/tcp in use\nserver_exit\\(1\\)");
    EXPECT_EXIT(RegisterServer(test_prog, 1, 5, no_dispatch), testing::ExitedWithCode(1),
                "bind: port " + std::to_string(base + 5) + "/tcp in use");
}

TEST(RegisterServer, UdpPortInUseRefusesTheWholeServer) {
    int base = free_base();
    ASSERT_GT(base, 0);
    setenv("QUORIXRPCPORT", std::to_string(base).c_str(), 1);
    int blocker = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(base));
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    // A server never runs with only one of its two transports.
    EXPECT_EXIT(RegisterServer(test_prog, 1, 0, no_dispatch), testing::ExitedWithCode(1),
                "bind: port " + std::to_string(base) + "/udp in use");
    close(blocker);
}

TEST(LoggingSwitch, FileOrEnvironment) {
    char tmpl[] = "/tmp/qxlogsw.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    ASSERT_EQ(chdir(tmpl), 0);

    struct Case {
        const char* value;
        int on;
    };
    for (Case c : {Case{nullptr, 0}, Case{"on", 1}, Case{"ON", 1}, Case{"ein", 1}, Case{"EIN", 1},
                   Case{"off", 0}, Case{"", 0}, Case{"onxx", 0}, Case{"yes", 0}}) {
        if (c.value == nullptr)
            unsetenv("QUORIXLOG");
        else
            setenv("QUORIXLOG", c.value, 1);
        EXPECT_EQ(srvLogCheckLogging(), c.on) << (c.value ? c.value : "unset");
    }

    unsetenv("QUORIXLOG");
    EXPECT_EQ(check_logging(), 0);
    write_logging(1);
    EXPECT_EQ(check_logging(), 1);
    EXPECT_EQ(srvLogCheckLogging(), 1);
    EXPECT_EQ(access("logging.on", R_OK | W_OK), 0);
    write_logging(0);
    EXPECT_EQ(check_logging(), 0);
    EXPECT_EQ(srvLogCheckLogging(), 0);

    ASSERT_EQ(chdir("/"), 0);
    rmdir(tmpl);
}
