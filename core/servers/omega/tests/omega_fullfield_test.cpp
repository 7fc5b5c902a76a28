// Every procedure of omega with every fixed text field full to its last
// unit: omega answers each and stays up, and its log lines stay whole.
#include "omega_fixture.h"

#include "sim/fullfields.h"

using omega_test::Omega;

TEST_F(Omega, EveryProcedureTakesFullTextFields) {
    start_omega();
    // All but o_exit, which would end the server.
    std::vector<unsigned long> numbers = sim::procedure_numbers(2, 112, {});
    EXPECT_TRUE(sim::call_with_full_fields(clnt, numbers).empty()) << omega.err();
    // A user record of full fields is logged within its fields.
    std::string log = logbuch();
    EXPECT_NE(log.find("o_put_user (AAAAAAAAAA@" + std::string(35, 'A') + ")"), std::string::npos)
        << log.substr(0, 2000);
}
