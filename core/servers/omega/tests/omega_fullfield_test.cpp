// Every procedure of omega with every fixed text field full to its last
// unit: omega answers each and stays up, and its log lines stay whole.
#include "omega_fixture.h"

#include <chrono>

#include "sim/badpeers.h"
#include "sim/fullfields.h"

using omega_test::Omega;

TEST_F(Omega, EveryProcedureTakesFullTextFields) {
    ASSERT_NO_FATAL_FAILURE(start_omega());
    // All but o_exit, which would end the server.
    std::vector<unsigned long> numbers = sim::procedure_numbers(2, 112, {});
    EXPECT_TRUE(sim::call_with_full_fields(clnt, numbers).empty()) << omega.err();
    // A user record of full fields is logged within its fields.
    std::string log = logbuch();
    EXPECT_NE(log.find("o_put_user (AAAAAAAAAA@" + std::string(35, 'A') + ")"), std::string::npos)
        << log.substr(0, 2000);
}

// Half requests and 1,100 silent connections do not hold omega: a normal
// client is served at once beside them, and once they close no socket is
// left in CLOSE-WAIT.
TEST_F(Omega, HalfRequestsAndManyIdleConnectionsDoNotHoldIt) {
    ASSERT_NO_FATAL_FAILURE(start_omega());
    sim::BadPeers half, idle;
    ASSERT_TRUE(half.open(base + 5, 50, 16));
    ASSERT_TRUE(idle.open(base + 5, 1100, 0));
    char name[11] = "LINE";
    for (int i = 0; i < 200; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        ASSERT_NE(o_get_config_1(name, clnt), nullptr) << i;
        // A server held by one of the others would keep this call for its 30-second
        // request limit; a loaded machine alone stays well below 3 s.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                  3.0);
    }
    half.close_all();
    idle.close_all();
    EXPECT_TRUE(sim::wait_for([&] { return sim::close_wait_on(base + 5) == 0; }, 10))
        << sim::close_wait_on(base + 5) << " sockets in CLOSE-WAIT";
    EXPECT_NE(o_get_config_1(name, clnt), nullptr);
}
